// A stand-in Windows program that carries the resource script and nothing
// else, built with mingw-w64 by the Linux build. The resource test reads its
// resources back until the real program is built; under Wine it shows what
// the system's loaders make of them.
//   resource_probe.exe                   prints the icon's, logo's and strings' loads
//   resource_probe.exe <dialog> <ms>     shows the dialog for ms milliseconds
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

INT_PTR CALLBACK EndLater(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(window, 1, static_cast<UINT>(lParam), nullptr);
            return TRUE;
        case WM_TIMER:
            EndDialog(window, 0);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(window, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

void PrintUtf8(const wchar_t* text) {
    char narrow[512];
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    std::printf("%s", size > 0 ? narrow : "?");
}

// The string as the system's resource loader finds it in one language: the
// block of sixteen that holds it, each entry a length and its characters.
void PrintString(HINSTANCE instance, UINT id, LANGID language) {
    std::wstring text;
    HRSRC found = FindResourceExW(instance, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1),
                                  language);  // RT_STRING
    const auto* entry =
        found ? static_cast<const WCHAR*>(LockResource(LoadResource(instance, found))) : nullptr;
    for (UINT index = 0; entry != nullptr && index <= id % 16; ++index) {
        const WORD length = *entry++;
        if (index == id % 16) {
            text.assign(entry, length);
        }
        entry += length;
    }
    std::printf("string %u in %u: %s ", id, language, found ? "found" : "missing");
    PrintUtf8(text.c_str());
    std::printf("\n");
}

int Report(HINSTANCE instance) {
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(133));
    ICONINFO info{};
    BITMAP colour{};
    if (icon != nullptr && GetIconInfo(icon, &info) && info.hbmColor != nullptr) {
        GetObjectW(info.hbmColor, sizeof colour, &colour);
    }
    std::printf("icon 133: %s %ldx%ld, %u bits\n", icon ? "loaded" : "missing", colour.bmWidth,
                colour.bmHeight, colour.bmBitsPixel);
    HBITMAP logo = LoadBitmapW(instance, MAKEINTRESOURCEW(130));
    BITMAP bitmap{};
    if (logo != nullptr) {
        GetObjectW(logo, sizeof bitmap, &bitmap);
    }
    std::printf("bitmap 130: %s %ldx%ld\n", logo ? "loaded" : "missing", bitmap.bmWidth,
                bitmap.bmHeight);
    for (UINT id = 101; id <= 106; ++id) {
        PrintString(instance, id, 1033);
        PrintString(instance, id, 2052);
    }
    return icon != nullptr && logo != nullptr ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    unsigned dialog = 0;
    unsigned milliseconds = 0;
    if (std::swscanf(commandLine, L"%u %u", &dialog, &milliseconds) != 2) {
        return Report(instance);
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    const INT_PTR ended = DialogBoxParamW(instance, MAKEINTRESOURCEW(dialog), nullptr, EndLater,
                                          static_cast<LPARAM>(milliseconds));
    std::printf("dialog %u: %s\n", dialog, ended == -1 ? "could not be made" : "shown and ended");
    return ended == -1 ? 1 : 0;
}
