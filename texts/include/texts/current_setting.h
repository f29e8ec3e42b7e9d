// Where the window keeps the LED current the projector last accepted: one
// entry of its settings store, which the command-line runner writes too.
#pragma once

#include <string_view>

namespace current_setting {

// A view of a literal, so data() is a terminated string for the Win32 names.
inline constexpr std::u16string_view kRegistryKey = u"Tarvesk Projector";
// The window names its file after its executable at run time, so a renamed copy
// keeps its own setting; the runner writes the file of the one named lumiforge
// (on Windows Lumiforge.exe's key, as registry key names ignore case).
inline constexpr std::string_view kAppName = "lumiforge";
inline constexpr std::u16string_view kSection = u"Settings";
inline constexpr std::u16string_view kEntry = u"Current";
inline constexpr int kDefault = 127;

// The slider's range: every current the window offers, sends and saves.
inline constexpr int kLowest = 0;
inline constexpr int kHighest = 255;

// What the window starts from. Only values the projector accepted from the
// slider are ever saved, so one outside its range came from an editor or a
// damaged file and must not drive the LEDs: it counts as nothing saved.
constexpr int FromSaved(unsigned saved) {
    const long long value = saved;
    return value >= kLowest && value <= kHighest ? static_cast<int>(value) : kDefault;
}

}  // namespace current_setting
