// Where the window keeps the LED current the projector last accepted: one
// entry of its settings store, which the command-line runner writes too.
#pragma once

#include <string_view>

namespace current_setting {

inline constexpr std::u16string_view kRegistryKey = u"Tarvesk Projector";
inline constexpr std::string_view kAppName = "lumiforge";  // the window's executable
inline constexpr std::u16string_view kSection = u"Settings";
inline constexpr std::u16string_view kEntry = u"Current";
inline constexpr int kDefault = 127;

}  // namespace current_setting
