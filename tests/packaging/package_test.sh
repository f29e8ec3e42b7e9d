#!/usr/bin/env bash
# The installed program and its .deb: what `cmake --install` puts where, the
# desktop entry and the AppStream file as the desktop's validators see them,
# and the package's contents, rights and declared dependencies.
# Usage: package_test.sh <build folder> <application id> <version> "<icon sizes>"
set -uo pipefail

build=$1
app_id=$2
version=$3
read -r -a sizes <<<"$4"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {
  local what=$1
  shift
  if "$@" >"$work/last.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
    sed 's/^/    /' "$work/last.log"
  fi
}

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
for program in lumiforge lumiforge-sim lumiforge-cli; do
  check "bin/$program installed" is_executable_file "$root/usr/bin/$program"
done
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
for size in "${sizes[@]}"; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  check "icon of ${size}x${size} drawn at that size" has_size "$icon" "${size}x${size}"
done
check "desktop entry passes desktop-file-validate" desktop-file-validate "$desktop"
check "desktop entry starts the program with the icon" \
  contains "$desktop" "^Exec=lumiforge$"
check "desktop entry names the icon" contains "$desktop" "^Icon=$app_id$"
check "metainfo passes appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "metainfo carries the version" contains "$metainfo" "version=\"$version\""
check "the program asks for no other rights" lacks "$desktop" "pkexec|sudo|gksu"

# ---- the .deb ----
check "cpack makes a .deb" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package"
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
dpkg-deb -I "$deb" >"$work/info.txt" 2>&1
dpkg-deb -c "$deb" >"$work/contents.txt" 2>&1
check "package name and version" contains "$work/info.txt" "^ Version: $version$"
check "package declares the Qt libraries it links" contains "$work/info.txt" \
  "^ Depends: .*libqt6widgets6"
check "package declares the window system plugins" contains "$work/info.txt" \
  "^ Depends: .*qt6-qpa-plugins"
check "package declares the fonts" contains "$work/info.txt" "^ Depends: .*fonts-liberation2"
check "package recommends a CJK face" contains "$work/info.txt" "^ Recommends: .*fonts-wqy-microhei"
for path in usr/bin/lumiforge usr/bin/lumiforge-sim usr/bin/lumiforge-cli \
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/48x48/apps/$app_id.png"; do
  check "package holds /$path" contains "$work/contents.txt" " \./$path$"
done
check "nothing in the package is setuid or setgid" lacks "$work/contents.txt" "^[^ ]{3}[sS]|^[^ ]{6}[sS]"
check "package has no maintainer scripts" lacks "$work/info.txt" "postinst|preinst|prerm|postrm"

# ---- unpacked, it runs on this system's libraries ----
dpkg-deb -x "$deb" "$work/unpacked"
check "packaged simulator runs" "$work/unpacked/usr/bin/lumiforge-sim" --help
check "packaged program finds every library" \
  bash -c "ldd '$work/unpacked/usr/bin/lumiforge' | { ! grep -q 'not found'; }"

echo "package_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
