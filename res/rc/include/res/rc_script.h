// The program's resources as a Windows resource script. Made on the build host
// from the very module the Linux program embeds, so that the Windows program's
// dialogs, strings, pictures and version block cannot drift from it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/resources.h"

namespace res::rc {

// The manifest's file, beside the script as the pictures are.
inline constexpr char kManifestName[] = "Lumiforge.manifest";

// The language the dialog templates, the icon and the logo are stored under;
// the version block and the manifest are stored under the version block's
// own language (English (United States)).
inline constexpr LANGID kTemplateLanguage = kLangChineseSimplified;
inline constexpr LANGID kVersionLanguage = kLangEnglishUs;
inline constexpr unsigned kUnicodeCodePage = 1200;

// text as a string literal that resource compilers read back unchanged: plain
// ASCII as "...", anything else as L"..." with four-digit \x escapes, so the
// script itself is ASCII and no code page is involved.
std::string Quote(std::u16string_view text);

// The file an image of the module is written to, beside the script.
std::string ImageFileName(const platform::resources::ImageResource& image);

// The whole script for module.
std::string Script(const platform::resources::Module& module);

// The application manifest: Common Controls 6, run as the invoker, DPI aware.
std::string Manifest();

// An icon file (.ico) holding the PNG picture as one 32-bit image with its
// mask; empty when the picture cannot be decoded or is larger than 256 pixels.
std::string IconFile(std::span<const unsigned char> png);

// Writes the script to script and every file it names beside it, making the
// folder when missing; false when a picture cannot be converted or a file
// cannot be written.
bool WriteScript(const platform::resources::Module& module, const std::filesystem::path& script);

}  // namespace res::rc
