// Where a Windows test program finds a file the build names: the build gives
// Unix paths, and Wine reaches the Unix side through drive Z:.
#pragma once

#include <string>
#include <string_view>

namespace win32_test {

// "/work/build/x.exe" as "Z:\work\build\x.exe"; a relative path keeps its
// place and takes backslashes.
inline std::wstring WindowsPath(std::wstring_view unixPath) {
    std::wstring path(unixPath);
    if (!path.empty() && path.front() == L'/') {
        path = L"Z:" + path;
    }
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    return path;
}

// Build paths are ASCII, so each byte is a character.
inline std::wstring WindowsPath(std::string_view unixPath) {
    return WindowsPath(std::wstring(unixPath.begin(), unixPath.end()));
}

}  // namespace win32_test
