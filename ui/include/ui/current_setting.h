// Where the window keeps the LED current the projector last accepted: one
// entry of its settings store, which the command-line runner writes too.
#pragma once

#include <string_view>

namespace current_setting {

// A view of a literal, so data() is a terminated string for the Win32 names.
inline constexpr std::u16string_view kRegistryKey = u"Tarvesk Projector";
// The window names its file after its executable at run time, so a renamed copy
// keeps its own setting; the runner writes the file of the one named lumiforge.
inline constexpr std::string_view kAppName = "lumiforge";
inline constexpr std::u16string_view kSection = u"Settings";
inline constexpr std::u16string_view kEntry = u"Current";
inline constexpr int kDefault = 127;

}  // namespace current_setting
