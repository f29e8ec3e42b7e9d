// Writes the resource module as a Windows resource script: DIALOGEX templates
// with every control in template order, a STRINGTABLE per language, the icon,
// the logo, the version block and the manifest. Numbers are written as numbers
// (styles included), so the script needs no header of the system's.
#include "res/rc_script.h"

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/window.h"

namespace res::rc {
namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::DialogTemplate;
using platform::resources::ImageKind;
using platform::resources::ImageResource;
using platform::resources::Module;
using platform::resources::StringEntry;
using platform::resources::VersionBlock;

constexpr unsigned kManifestId = 1;
constexpr unsigned kManifestType = 24;  // RT_MANIFEST
constexpr unsigned kVersionId = 1;
constexpr DWORD kFileFlagsMask = 0x3F;       // VS_FFI_FILEFLAGSMASK
constexpr DWORD kFileOs = 0x40004;           // VOS_NT_WINDOWS32
constexpr DWORD kFileTypeApplication = 0x1;  // VFT_APP
constexpr size_t kBmpFileHeaderSize = 14;
constexpr int kLargestIcon = 256;

std::string Hex(DWORD value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

bool IsPlain(char16_t c) {
    return c >= 0x20 && c < 0x7F;
}

std::string Language(LANGID language) {
    return "LANGUAGE " + Hex(language & 0x3FFu, 2) + ", " + Hex(language >> 10, 2) + "\n";
}

const char* ClassName(ControlClass controlClass) {
    switch (controlClass) {
        case ControlClass::kButton:
            return "\"Button\"";
        case ControlClass::kEdit:
            return "\"Edit\"";
        case ControlClass::kStatic:
            return "\"Static\"";
        case ControlClass::kTrackbar:
            return "\"msctls_trackbar32\"";
    }
    return "\"\"";
}

std::string Control(const DialogItem& item) {
    // A picture control names its image by number, as the template's text.
    const std::string text =
        item.imageId != 0 ? std::to_string(item.imageId) : Quote(item.text ? item.text : u"");
    return "    CONTROL " + text + ", " + std::to_string(item.id) + ", " +
           ClassName(item.controlClass) + ", " + Hex(item.style | WS_CHILD | WS_VISIBLE, 8) + ", " +
           std::to_string(item.x) + ", " + std::to_string(item.y) + ", " + std::to_string(item.cx) +
           ", " + std::to_string(item.cy) + "\n";
}

std::string Dialog(const DialogTemplate& dialog) {
    std::string out = std::to_string(dialog.id) + " DIALOGEX " + std::to_string(dialog.x) + ", " +
                      std::to_string(dialog.y) + ", " + std::to_string(dialog.cx) + ", " +
                      std::to_string(dialog.cy) + "\n";
    out += "STYLE " + Hex(dialog.style, 8) + "\n";
    out += "EXSTYLE " + Hex(dialog.exStyle, 8) + "\n";
    out += "CAPTION " + Quote(dialog.caption ? dialog.caption : u"") + "\n";
    out += "FONT " + std::to_string(dialog.font.pointSize) + ", " + Quote(dialog.font.face) + ", " +
           std::to_string(dialog.font.weight) + ", " + std::to_string(dialog.font.italic) + ", " +
           Hex(dialog.font.charset, 1) + "\n";
    out += "BEGIN\n";
    for (const DialogItem& item : dialog.items) {
        out += Control(item);
    }
    return out + "END\n\n";
}

std::string StringTable(std::span<const StringEntry> strings, LANGID language) {
    std::string out = Language(language) + "STRINGTABLE\nBEGIN\n";
    for (const StringEntry& entry : strings) {
        if (entry.language == language) {
            out += "    " + std::to_string(entry.id) + ", " + Quote(entry.text) + "\n";
        }
    }
    return out + "END\n\n";
}

std::string Numbers(const WORD (&numbers)[4]) {
    return std::to_string(numbers[0]) + ", " + std::to_string(numbers[1]) + ", " +
           std::to_string(numbers[2]) + ", " + std::to_string(numbers[3]);
}

std::string Version(const VersionBlock& version) {
    char block[16];
    std::snprintf(block, sizeof block, "%04x%04x", static_cast<unsigned>(kVersionLanguage),
                  kUnicodeCodePage);
    std::string out = std::to_string(kVersionId) + " VERSIONINFO\n";
    out += "FILEVERSION " + Numbers(version.fileVersion) + "\n";
    out += "PRODUCTVERSION " + Numbers(version.productVersion) + "\n";
    out += "FILEFLAGSMASK " + Hex(kFileFlagsMask, 2) + "\nFILEFLAGS 0x0\n";
    out += "FILEOS " + Hex(kFileOs, 5) + "\nFILETYPE " + Hex(kFileTypeApplication, 1) +
           "\nFILESUBTYPE 0x0\n";
    out += "BEGIN\n    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"" + std::string(block) +
           "\"\n        BEGIN\n";
    for (const auto& [key, value] : version.entries) {
        out += "            VALUE " + Quote(key) + ", " + Quote(value) + "\n";
    }
    out += "        END\n    END\n    BLOCK \"VarFileInfo\"\n    BEGIN\n";
    out += "        VALUE \"Translation\", " + Hex(kVersionLanguage, 3) + ", " +
           std::to_string(kUnicodeCodePage) + "\n";
    return out + "    END\nEND\n\n";
}

std::string Image(const ImageResource& image) {
    const char* type = image.kind == ImageKind::kIcon ? " ICON " : " BITMAP ";
    return std::to_string(image.id) + type + "\"" + ImageFileName(image) + "\"\n";
}

// A field of size bytes; bytes beyond the value's own four are zero.
void PutLittleEndian(std::string& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out += static_cast<char>(i < 4 ? (value >> (8 * i)) & 0xFF : 0);
    }
}

// The image of an icon file: a BITMAPINFOHEADER of twice the height, the
// colours as 32-bit BGRA rows from the bottom up, then the mask (set where the
// picture is fully transparent) as 1-bit rows, each padded to 4 bytes.
std::string IconImage(const QImage& image) {
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const std::uint32_t maskRow = ((width + 31) / 32) * 4;
    const std::uint32_t colourSize = width * height * 4;
    std::string out;
    PutLittleEndian(out, 40, 4);
    PutLittleEndian(out, width, 4);
    PutLittleEndian(out, height * 2, 4);
    PutLittleEndian(out, 1, 2);   // planes
    PutLittleEndian(out, 32, 2);  // bits per pixel
    PutLittleEndian(out, 0, 4);   // BI_RGB
    PutLittleEndian(out, colourSize + maskRow * height, 4);
    PutLittleEndian(out, 0, 16);  // resolution and colour counts
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            PutLittleEndian(out, image.pixel(x, y), 4);  // ARGB is BGRA in memory order
        }
    }
    for (int y = image.height() - 1; y >= 0; --y) {
        std::string row(maskRow, '\0');
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) {
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        out += row;
    }
    return out;
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

std::string_view Bytes(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool WriteImage(const ImageResource& image, const std::filesystem::path& folder) {
    const auto path = folder / ImageFileName(image);
    if (image.kind == ImageKind::kBitmap) {
        // The compiler takes a .bmp file and keeps what follows its file header.
        return image.bytes.size() > kBmpFileHeaderSize && WriteFile(path, Bytes(image.bytes));
    }
    const std::string icon = IconFile(image.bytes);
    return !icon.empty() && WriteFile(path, icon);
}

}  // namespace

std::string Quote(std::u16string_view text) {
    const bool plain = std::ranges::all_of(text, IsPlain);
    std::string out = plain ? "\"" : "L\"";
    for (const char16_t c : text) {
        if (c == u'"') {
            out += "\"\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (IsPlain(c)) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

std::string ImageFileName(const ImageResource& image) {
    return image.kind == ImageKind::kIcon ? "icon_" + std::to_string(image.id) + ".ico"
                                          : "bitmap_" + std::to_string(image.id) + ".bmp";
}

std::string Script(const Module& module) {
    std::string out =
        "// The program's resources for the Windows build. Written by lumiforge-rc from the\n"
        "// resource module the Linux program embeds (res/module.cpp); do not edit.\n\n";
    out += Language(kTemplateLanguage) + "\n";
    for (const DialogTemplate& dialog : module.dialogs) {
        out += Dialog(dialog);
    }
    for (const ImageResource& image : module.images) {
        out += Image(image);
    }
    out += "\n";
    std::set<LANGID> languages;
    for (const StringEntry& entry : module.strings) {
        languages.insert(entry.language);
    }
    for (const LANGID language : languages) {
        out += StringTable(module.strings, language);
    }
    out += Language(kVersionLanguage);
    if (module.version != nullptr) {
        out += Version(*module.version);
    }
    return out + std::to_string(kManifestId) + " " + std::to_string(kManifestType) + " \"" +
           kManifestName + "\"\n";
}

std::string Manifest() {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="x86" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
    </windowsSettings>
  </application>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/><!-- Vista -->
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/><!-- 7 -->
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/><!-- 8 -->
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/><!-- 8.1 -->
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/><!-- 10 and 11 -->
    </application>
  </compatibility>
</assembly>
)";
}

std::string IconFile(std::span<const unsigned char> png) {
    QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    if (image.isNull() || image.width() > kLargestIcon || image.height() > kLargestIcon) {
        return {};
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    const std::string picture = IconImage(image);
    constexpr std::uint32_t kHeaderSize = 6 + 16;
    std::string out;
    PutLittleEndian(out, 0, 2);  // reserved
    PutLittleEndian(out, 1, 2);  // an icon, not a cursor
    PutLittleEndian(out, 1, 2);  // one image
    // A side of 256 is written as 0.
    out += static_cast<char>(image.width() % kLargestIcon);
    out += static_cast<char>(image.height() % kLargestIcon);
    PutLittleEndian(out, 0, 2);   // no palette, reserved
    PutLittleEndian(out, 1, 2);   // planes
    PutLittleEndian(out, 32, 2);  // bits per pixel
    PutLittleEndian(out, static_cast<std::uint32_t>(picture.size()), 4);
    PutLittleEndian(out, kHeaderSize, 4);
    return out + picture;
}

bool WriteScript(const Module& module, const std::filesystem::path& script) {
    const auto folder = script.parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error) {
        return false;
    }
    for (const ImageResource& image : module.images) {
        if (!WriteImage(image, folder)) {
            return false;
        }
    }
    // The script last: a build that sees it finds everything it names.
    return WriteFile(folder / kManifestName, Manifest()) && WriteFile(script, Script(module));
}

}  // namespace res::rc
