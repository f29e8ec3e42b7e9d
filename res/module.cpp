// The program's resource module: dialogs 102 and 100, the string table in
// English (United States) and Chinese (Simplified), the icon and the logo.
#include <array>

#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "res/art.h"
#include "res/product_info.h"
#include "res/resource.h"

namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::DialogTemplate;
using platform::resources::ImageKind;
using platform::resources::ImageResource;
using platform::resources::StringEntry;

// Both dialogs share this font, and their coordinates are dialog units scaled by it, so another
// face or size resizes every control and both windows.
constexpr platform::resources::DialogFont kDialogFont{u"MS Shell Dlg", 9, FW_NORMAL, 0,
                                                      DEFAULT_CHARSET};

// The product texts are ASCII; the dialogs hold UTF-16.
template <size_t N>
constexpr std::array<WCHAR, N> Widen(const char (&text)[N]) {
    // N counts the terminating zero, which is copied with the rest: "OK" gives N = 3 and data() is
    // a terminated string.
    std::array<WCHAR, N> wide{};
    for (size_t i = 0; i < N; ++i) {
        // Going through unsigned char stops sign extension: where char is signed, byte 0xE9 would
        // otherwise become 0xFFE9 instead of 0x00E9.
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    }
    return wide;
}
// Widen turns each byte into one UTF-16 unit, which is right for ASCII alone; a two-byte UTF-8
// character would come out as two wrong units.
template <size_t N>
constexpr bool IsAscii(const char (&text)[N]) {
    for (char c : text) {
        // Without the cast, bytes from 0x80 up are negative where char is signed and would pass
        // the comparison.
        if (static_cast<unsigned char>(c) > 0x7F) {
            return false;
        }
    }
    return true;
}
static_assert(IsAscii(res::kLegalCopyright) && IsAscii(res::kProductName));
// Named arrays at namespace scope, because the About items take plain pointers into them through
// data().
constexpr auto kNoticeLine = Widen(res::kLegalCopyright);
constexpr auto kProductName = Widen(res::kProductName);

// WS_CHILD and WS_VISIBLE are left out of the item styles; the script writer adds them to every
// control.
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// The order of the rows is the tab order, so Power Down and Power On come after the log. The four
// numbers after the style are x, y, width and height; the log ends at 215 + 160 = 375 of the
// window's 380. A last field other than 0 is an image number, which the script writes in place of
// the text.
constexpr DialogItem kMainItems[] = {
    {IDC_STATIC, ControlClass::kButton, u"Uart", BS_GROUPBOX, 6, 1, 69, 40, 0},
    {IDC_STATIC, ControlClass::kButton, u"LED", BS_GROUPBOX, 6, 43, 208, 109, 0},
    {IDC_STATIC, ControlClass::kButton, u"Others", BS_GROUPBOX, 6, 154, 74, 34, 0},
    {IDC_OPEN_COM, ControlClass::kButton, u"Open COM", kButton, 15, 16, 50, 14, 0},
    {IDC_LED_ON, ControlClass::kButton, u"Led On", kButton, 18, 58, 50, 14, 0},
    {IDC_LED_OFF, ControlClass::kButton, u"Led Off", kButton, 18, 76, 50, 14, 0},
    {IDC_GET_STATUS, ControlClass::kButton, u"Get Status", kButton, 18, 94, 50, 14, 0},
    {IDC_TEMPERATURE, ControlClass::kButton, u"Temperature", kButton, 152, 76, 50, 14, 0},
    {IDC_WORK_TIME, ControlClass::kButton, u"Work Time", kButton, 85, 58, 50, 14, 0},
    {IDC_RESET_TIME, ControlClass::kButton, u"Reset Time", kButton, 85, 76, 50, 14, 0},
    {IDC_GET_VERSION, ControlClass::kButton, u"Get Version", kButton, 18, 166, 50, 14, 0},
    {IDC_STATIC, ControlClass::kButton, u"", BS_GROUPBOX, 12, 48, 63, 65, 0},
    {IDC_STATIC, ControlClass::kButton, u"", BS_GROUPBOX, 79, 48, 63, 65, 0},
    {IDC_STATIC, ControlClass::kButton, u"", BS_GROUPBOX, 146, 48, 63, 65, 0},
    {IDC_REFRESH_HDMI, ControlClass::kButton, u"Refresh HDMI", kButton, 152, 58, 50, 14, 0},
    {IDC_STATIC, ControlClass::kButton, u"LED Current", BS_GROUPBOX, 12, 114, 197, 32, 0},
    {IDC_SET_CURRENT, ControlClass::kButton, u"Set Current", kButton, 155, 125, 50, 14, 0},
    {IDC_CURRENT_SLIDER, ControlClass::kTrackbar, u"", WS_TABSTOP | TBS_AUTOTICKS | TBS_TOP, 13,
     125, 117, 18, 0},
    {IDC_CURRENT_BOX, ControlClass::kEdit, u"",
     WS_BORDER | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL | ES_READONLY, 130, 125, 23, 14, 0},
    {IDC_LOG, ControlClass::kEdit, u"",
     WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 215, 5, 160,
     183, 0},
    {IDC_STATIC, ControlClass::kButton, u"Power", BS_GROUPBOX, 79, 1, 135, 40, 0},
    {IDC_POWER_DOWN, ControlClass::kButton, u"Power Down", kButton, 152, 16, 50, 14, 0},
    {IDC_POWER_ON, ControlClass::kButton, u"Power On", kButton, 85, 16, 50, 14, 0},
    {IDC_LOGO, ControlClass::kStatic, u"", SS_BITMAP, 93, 158, 108, 28, IDB_LOGO},
};

// IDOK with BS_DEFPUSHBUTTON lets Enter close the box. SS_NOPREFIX shows an ampersand in the
// product name as it is instead of underlining the next letter.
constexpr DialogItem kAboutItems[] = {
    {IDC_STATIC, ControlClass::kStatic, u"", SS_ICON, 14, 14, 20, 20, IDR_MAINFRAME},
    {IDC_STATIC, ControlClass::kStatic, kProductName.data(), SS_LEFT | SS_NOPREFIX | WS_GROUP, 42,
     14, 114, 8, 0},
    {IDC_STATIC, ControlClass::kStatic, kNoticeLine.data(), SS_LEFT | WS_GROUP, 42, 26, 114, 8, 0},
    {IDOK, ControlClass::kButton, u"OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 60, 41, 50, 14,
     0},
};

// DS_CENTER overrides the template's 0, 0 position. DS_SETFONT with DS_FIXEDSYS makes the system
// map MS Shell Dlg to its shell font.
constexpr DWORD kMainStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                             DS_SETFONT | DS_FIXEDSYS | DS_CENTER;
// Pins the value the script writes as a bare number: 0x90CA0000 from the window styles, 0x0848
// from the dialog styles.
static_assert(kMainStyle == 0x90CA0848);
constexpr DWORD kAboutStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
static_assert(kAboutStyle == 0x80C800C8);

// The space at the end of the main caption counts: the start-up test compares the title exactly.
constexpr DialogTemplate kDialogs[] = {
    {IDD_LUMIFORGE_DIALOG, kMainStyle, WS_EX_APPWINDOW, 0, 0, 380, 194, u"Tarvesk UV Lumiforge ",
     kDialogFont, kMainItems},
    {IDD_ABOUTBOX, kAboutStyle, 0, 0, 0, 170, 62, u"About Lumiforge", kDialogFont, kAboutItems},
};

// The script writes one table per language found here, so a new string needs a row for each
// language under the same number.
constexpr StringEntry kStrings[] = {
    {IDS_ABOUTBOX, kLangEnglishUs, u"关于 Lumiforge(&A)..."},
    {102, kLangEnglishUs, u"Port opened"},
    {103, kLangEnglishUs, u"Port closed"},
    {104, kLangEnglishUs, u"No serial port found"},
    {105, kLangEnglishUs, u"Serial port plugged in"},
    {106, kLangEnglishUs, u"Serial port removed"},
    {IDS_ABOUTBOX, kLangChineseSimplified, u"关于 Lumiforge(&A)..."},
    {102, kLangChineseSimplified, u"串口已打开"},
    {103, kLangChineseSimplified, u"串口已关闭"},
    {104, kLangChineseSimplified, u"未找到串口"},
    {105, kLangChineseSimplified, u"串口已插入"},
    {106, kLangChineseSimplified, u"串口已移除"},
};

// Written in this order as the VALUE lines of block 040904b0, English (United States) with code
// page 1200.
constexpr platform::resources::VersionEntry kVersionEntries[] = {
    {u"CompanyName", res::u16::kCompanyName},
    {u"FileDescription", res::u16::kFileDescription},
    {u"FileVersion", res::u16::kFileVersion},
    {u"InternalName", res::u16::kInternalName},
    {u"LegalCopyright", res::u16::kLegalCopyright},
    {u"OriginalFilename", res::u16::kOriginalFilename},
    {u"ProductName", res::u16::kProductName},
    {u"ProductVersion", res::u16::kProductVersion},
};

// Brace initialization rejects narrowing, so a version part above 65535 does not compile.
constexpr WORD kVersionNumbers[4] = {res::kVersionMajor, res::kVersionMinor, res::kVersionPatch,
                                     res::kVersionTweak};

// The file version comes first, then the product version, both from the same four numbers; an
// array member cannot be initialized from another array, hence the elements one by one.
constexpr platform::resources::VersionBlock kVersionBlock = {
    {kVersionNumbers[0], kVersionNumbers[1], kVersionNumbers[2], kVersionNumbers[3]},
    {kVersionNumbers[0], kVersionNumbers[1], kVersionNumbers[2], kVersionNumbers[3]},
    kVersionEntries,
};

}  // namespace

const platform::resources::Module& platform::resources::ExecutableModule() {
    // Built on the first call, since the picture bytes come from ordinary function calls, and
    // declared before the module that is made from it.
    static const ImageResource images[] = {
        {IDR_MAINFRAME, ImageKind::kIcon, res::IconImage()},
        {IDB_LOGO, ImageKind::kBitmap, res::LogoBitmap()},
    };
    // The version pointer may be null in a module; the script then leaves the version block out.
    static const Module module{kDialogs, kStrings, images, &kVersionBlock};
    return module;
}
