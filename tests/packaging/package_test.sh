#!/usr/bin/env bash
# The installed program and its .deb: what `cmake --install` puts where, the
# desktop entry and the AppStream file as the desktop's validators see them,
# the package's contents, rights and declared dependencies, the binaries'
# hardening, and lintian's verdict on the package.
# Usage: package_test.sh <build folder> <application id> <version> "<icon sizes>" <fortified>
#   fortified is 1 for a build with fortified C library calls (an optimised
#   build without sanitizers), 0 for one that goes without them on purpose.
set -uo pipefail

build=$1
app_id=$2
version=$3
read -r -a sizes <<<"$4"
fortified=$5

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

# Width and height from a PNG's header, as "WxH".
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}

is_executable_file() { [ -f "$1" ] && [ -x "$1" ]; }
has_size() { [ "$(png_size "$1")" = "$2" ]; }
contains() { grep -Eq -- "$2" "$1"; }
lacks() { ! grep -Eq -- "$2" "$1"; }

# ---- cmake --install ----
root=$work/installed
check "cmake --install" cmake --install "$build" --prefix "$root/usr"
programs=(lumiforge lumiforge-sim lumiforge-cli)
for program in "${programs[@]}"; do
  check "bin/$program installed" is_executable_file "$root/usr/bin/$program"
  check "man page of $program installed" test -s "$root/usr/share/man/man1/$program.1.gz"
done
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
for size in "${sizes[@]}"; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  check "icon of ${size}x${size} drawn at that size" has_size "$icon" "${size}x${size}"
done
check "desktop entry passes desktop-file-validate" desktop-file-validate "$desktop"
check "desktop entry names the icon" contains "$desktop" "^Icon=$app_id$"
check "metainfo passes appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "metainfo carries the version" contains "$metainfo" "version=\"$version\""
for program in "${programs[@]}"; do
  check "metainfo says it provides $program" contains "$metainfo" "<binary>$program</binary>"
done
check "the program asks for no other rights" lacks "$desktop" "pkexec|sudo|gksu"

# The menu starts the installed program by its absolute path, whether or not
# the prefix's bin folder is on PATH; a prefix with a blank needs the Exec
# key's quoting.
exec_line() { grep -E '^Exec=' "$1"; }
starts() { [ "$(exec_line "$1")" = "Exec=$2" ] || { exec_line "$1"; return 1; }; }
check "desktop entry starts the installed program" starts "$desktop" "$root/usr/bin/lumiforge"
spaced="$work/with blank/usr"
check "cmake --install into a prefix with a blank" cmake --install "$build" --prefix "$spaced"
spaced_desktop=$spaced/share/applications/$app_id.desktop
check "desktop entry under a prefix with a blank passes desktop-file-validate" \
  desktop-file-validate "$spaced_desktop"
check "desktop entry quotes a path with a blank" starts "$spaced_desktop" "\"$spaced/bin/lumiforge\""

# ---- the .deb ----
check "cpack makes a .deb" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package"
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
dpkg-deb -I "$deb" >"$work/info.txt" 2>&1
dpkg-deb -c "$deb" >"$work/contents.txt" 2>&1
check "package name and version" contains "$work/info.txt" "^ Version: $version$"
check "package declares the Qt libraries it links" contains "$work/info.txt" \
  "^ Depends: .*libqt6widgets6"
# The X11 platform plugin is loaded at run time, not linked: the package that
# holds it on this system must be among the dependencies all the same.
xcb_package=$(dpkg-query -S '*/platforms/libqxcb.so' 2>/dev/null | head -n 1 | cut -d: -f1)
check "the X11 platform plugin's package is known" test -n "$xcb_package"
check "package declares the X11 platform plugin ($xcb_package)" contains "$work/info.txt" \
  "^ Depends: (.*[ ,])?$xcb_package([ ,(]|$)"
check "package has a maintainer with an address" contains "$work/info.txt" \
  "^ Maintainer: [^<]+ <[^@ ]+@[^> ]+>$"
check "package declares the fonts" contains "$work/info.txt" "^ Depends: .*fonts-liberation2"
check "package recommends a CJK face" contains "$work/info.txt" "^ Recommends: .*fonts-wqy-microhei"
for path in usr/bin/lumiforge usr/bin/lumiforge-sim usr/bin/lumiforge-cli \
  usr/share/man/man1/lumiforge.1.gz usr/share/man/man1/lumiforge-sim.1.gz \
  usr/share/man/man1/lumiforge-cli.1.gz \
  usr/share/doc/lumiforge/copyright usr/share/doc/lumiforge/changelog.gz \
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/48x48/apps/$app_id.png"; do
  check "package holds /$path" contains "$work/contents.txt" " \./$path$"
done
check "nothing in the package is setuid or setgid" lacks "$work/contents.txt" "^[^ ]{3}[sS]|^[^ ]{6}[sS]"
check "package has no maintainer scripts" lacks "$work/info.txt" "postinst|preinst|prerm|postrm"

# ---- unpacked, it runs on this system's libraries ----
dpkg-deb -x "$deb" "$work/unpacked"
check "packaged simulator runs" "$work/unpacked/usr/bin/lumiforge-sim" --help
check "packaged desktop entry starts /usr/bin/lumiforge" \
  starts "$work/unpacked/usr/share/applications/$app_id.desktop" /usr/bin/lumiforge
check "packaged program finds every library" \
  bash -c "ldd '$work/unpacked/usr/bin/lumiforge' | { ! grep -q 'not found'; }"

# ---- hardened as Debian's own packages ----
# lintian reports missing read-only relocations, immediate binding, PIE and
# fortified calls; the stack protector it does not look for.
protected() { readelf --dyn-syms --wide "$1" | grep ' __stack_chk_fail' >/dev/null; }
for program in "${programs[@]}"; do
  check "$program is built with the stack protector" protected "$work/unpacked/usr/bin/$program"
done

# ---- lintian ----
# Every error and warning fails, and so does a hardening tag, which lintian
# shows only as information; a sanitizer or debug build lacks the fortified
# calls on purpose, and only that tag is then expected.
lintian_clean() {
  if ! lintian --fail-on none --display-info "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"; then
    cat "$work/lintian.err"
    return 1
  fi
  local expected='^$'
  [ "$fortified" = 1 ] || expected='^I: [^ ]+ hardening-no-fortify-functions '
  if grep -E '^[EW]: |^I: [^ ]+ hardening-' "$work/lintian.txt" | grep -Ev "$expected"; then
    return 1
  fi
}
check "lintian finds no error, warning or hardening tag" lintian_clean

summary package_test
