// A Windows program's resources as the resource compiler prints them back
// (`windres PROGRAM -O rc`): the dialogs and their controls, the string tables,
// the version block, the icon groups and every other resource as bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace res_test {

using LanguageId = std::uint16_t;

// A control's text: a number (a picture's resource) or a text.
struct TextOrNumber {
    bool isNumber = false;
    unsigned number = 0;
    std::u16string text;
};

struct DecompiledControl {
    TextOrNumber text;
    int id = 0;
    std::u16string className;  // a predefined class given by number is named
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DecompiledDialog {
    unsigned id = 0;
    LanguageId language = 0;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    bool hasFont = false;
    int pointSize = 0;
    std::u16string face;
    int weight = 0;
    int italic = 0;
    int charset = 0;
    std::vector<DecompiledControl> controls;
};

// One VALUE of a version block, with the BLOCK names it lies in.
struct VersionValue {
    std::vector<std::u16string> blocks;
    std::u16string key;
    std::vector<std::u16string> texts;
    std::vector<std::uint32_t> numbers;
};

struct DecompiledVersion {
    unsigned id = 0;
    LanguageId language = 0;
    std::vector<std::uint32_t> fileVersion;
    std::vector<std::uint32_t> productVersion;
    // Fields the compiler leaves out when they are zero stay zero.
    std::uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0;
    std::vector<VersionValue> values;
};

struct GroupIconEntry {
    unsigned width = 0, height = 0, colours = 0, planes = 0, bits = 0, bytes = 0, iconId = 0;
};

struct BinaryResource {
    unsigned type = 0;
    unsigned id = 0;
    LanguageId language = 0;
    std::vector<unsigned char> bytes;
};

struct DecompiledResources {
    std::vector<DecompiledDialog> dialogs;
    std::map<std::pair<LanguageId, unsigned>, std::u16string> strings;
    std::vector<DecompiledVersion> versions;
    std::map<unsigned, std::vector<GroupIconEntry>> groupIcons;
    std::vector<BinaryResource> binaries;  // icon images, bitmaps, manifests, ...

    // Null when there is none.
    const BinaryResource* Find(unsigned type, unsigned id) const;
};

// Reads the compiler's printed script; on anything it does not know, false
// and error names the line.
bool ParseDecompiled(std::string_view script, DecompiledResources& resources, std::string& error);

// mingw-w64's resource compiler: LUMIFORGE_WINDRES when set, else the one
// found when the tests were built; empty when there is none.
std::string Windres();

// Runs windres on file (a program, an object or a .res) and reads what it
// prints; false with error when it cannot run, fails, or prints what the
// reader does not know.
bool Decompile(const std::string& windres, const std::string& file, DecompiledResources& resources,
               std::string& error);

}  // namespace res_test
