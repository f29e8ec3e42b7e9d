#!/usr/bin/env python3
"""Checks the Windows build's zip and installer package from the Linux side:
the zip holds exactly the built programs, in one folder named after the
version; the package's tables install the same programs for the whole machine
under the expected codes, replace older versions, and start the program from a
plain (not advertised) Start-menu shortcut with an icon.

  check_packages.py --msi FILE --zip FILE --product-code {GUID}
                    --upgrade-code {GUID} --program BUILT.exe [--program ...]

The first --program is the one the shortcut starts. Exits 77 (skipped) when
msiinfo (msitools) is missing.
"""

import argparse
import shutil
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

SKIPPED = 77
options = None


def table(name):
    """The rows of one of the package's tables, as dicts by column name."""
    text = subprocess.run(["msiinfo", "export", str(options.msi), name], check=True,
                          capture_output=True, text=True).stdout
    lines = text.splitlines()
    columns = lines[0].split("\t")
    # After the names: the column types, then the table's name and its keys.
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def built():
    return {Path(p).name: Path(p).read_bytes() for p in options.program}


class ZipContents(unittest.TestCase):
    def setUp(self):
        self.archive = zipfile.ZipFile(options.zip)
        self.addCleanup(self.archive.close)

    def test_holds_the_built_programs_in_one_versioned_folder(self):
        self.assertIsNone(self.archive.testzip())
        files = [i.filename for i in self.archive.infolist() if not i.is_dir()]
        folders = {name.split("/")[0] for name in files}
        self.assertEqual(len(folders), 1, files)
        folder = folders.pop()
        version = {row["Property"]: row["Value"] for row in table("Property")}["ProductVersion"]
        self.assertTrue(folder.endswith("-" + version), folder)
        expected = built()
        self.assertCountEqual(files, [f"{folder}/{name}" for name in expected])
        for name, data in expected.items():
            with self.subTest(program=name):
                self.assertEqual(self.archive.read(f"{folder}/{name}"), data,
                                 "the zipped copy differs from the build's")


class PackageTables(unittest.TestCase):
    def test_names_the_product_and_installs_for_the_whole_machine(self):
        properties = {row["Property"]: row["Value"] for row in table("Property")}
        cases = [("ProductCode", options.product_code), ("UpgradeCode", options.upgrade_code),
                 ("ALLUSERS", "1")]
        for name, expected in cases:
            with self.subTest(property=name):
                self.assertEqual(properties.get(name), expected)

    def test_installs_each_built_program_into_one_folder_under_program_files(self):
        files = table("File")
        expected = built()
        self.assertCountEqual([f["FileName"] for f in files], expected)
        for row in files:
            with self.subTest(file=row["FileName"]):
                self.assertEqual(int(row["FileSize"]), len(expected[row["FileName"]]))
        components = {c["Component"]: c for c in table("Component")}
        folders = {components[f["Component_"]]["Directory_"] for f in files}
        self.assertEqual(len(folders), 1, folders)
        directories = {d["Directory"]: d for d in table("Directory")}
        self.assertEqual(directories[folders.pop()]["Directory_Parent"], "ProgramFilesFolder")

    def test_start_menu_shortcut_is_plain_and_starts_the_first_program_with_an_icon(self):
        shortcuts = table("Shortcut")
        self.assertEqual(len(shortcuts), 1, shortcuts)
        shortcut = shortcuts[0]
        program = Path(options.program[0]).name
        file_id = next(f["File"] for f in table("File") if f["FileName"] == program)
        # A feature's name here would make it advertised: a link into the
        # installer rather than to the program (wixl makes one of a shortcut
        # written inside its File element).
        self.assertEqual(shortcut["Target"], f"[#{file_id}]")
        self.assertEqual(shortcut["Directory_"], "ProgramMenuFolder")
        self.assertIn(shortcut["Icon_"], [i["Name"] for i in table("Icon")])

    def test_removes_an_older_version_before_installing(self):
        actions = [row["Action"] for row in table("InstallExecuteSequence")]
        self.assertIn("RemoveExistingProducts", actions)
        upgrades = table("Upgrade")
        self.assertTrue(upgrades)
        self.assertTrue(all(u["UpgradeCode"] == options.upgrade_code for u in upgrades))


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--msi", required=True, type=Path)
    parser.add_argument("--zip", required=True, type=Path)
    parser.add_argument("--product-code", required=True)
    parser.add_argument("--upgrade-code", required=True)
    parser.add_argument("--program", required=True, action="append")
    options, rest = parser.parse_known_args()
    if shutil.which("msiinfo") is None:
        print("skipped: msiinfo is not installed (package msitools)")
        return SKIPPED
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
