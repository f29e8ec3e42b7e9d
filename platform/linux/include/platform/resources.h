// The program's resources as plain records: dialog templates, string tables and
// images. The executable supplies its module by defining ExecutableModule().
#pragma once

#include <span>
#include <string_view>

#include "platform/nls.h"
#include "platform/types.h"

namespace platform::resources {

enum class ControlClass { kButton, kEdit, kStatic, kTrackbar };

// One control of a dialog template. Position and size are in dialog units.
struct DialogItem {
    int id;
    ControlClass controlClass;
    LPCWSTR text;  // caption or initial content; may be empty
    DWORD style;   // WS_CHILD and WS_VISIBLE are implied
    short x;
    short y;
    short cx;
    short cy;
    WORD imageId;  // icon (SS_ICON) or bitmap (SS_BITMAP) resource, else 0
};

struct DialogFont {
    LPCWSTR face;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
};

struct DialogTemplate {
    WORD id;
    DWORD style;
    DWORD exStyle;
    short x;
    short y;
    short cx;
    short cy;
    LPCWSTR caption;
    DialogFont font;
    std::span<const DialogItem> items;  // template order: tab and drawing order
};

struct StringEntry {
    UINT id;
    LANGID language;
    LPCWSTR text;
};

enum class ImageKind { kIcon, kBitmap };

struct ImageResource {
    WORD id;
    ImageKind kind;
    std::span<const unsigned char> bytes;  // PNG for icons, BMP for bitmaps
};

// The version block: file and product version as four numbers each, and the
// entries of its one string table (English (United States), Unicode).
struct VersionEntry {
    std::u16string_view key;  // "FileVersion", "CompanyName", ...
    std::u16string_view value;
};
struct VersionBlock {
    WORD fileVersion[4];
    WORD productVersion[4];
    std::span<const VersionEntry> entries;
};

struct Module {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringEntry> strings;
    std::span<const ImageResource> images;
    const VersionBlock* version = nullptr;
};

// Defined once per program, by the library that holds its resources.
const Module& ExecutableModule();

// Lookups in the executable's module; null when absent.
const DialogTemplate* FindDialog(WORD id);
const ImageResource* FindImage(WORD id, ImageKind kind);
// The variant in language, else any other; null when the string is absent.
const StringEntry* FindString(UINT id, LANGID language);
// The executable's version block; null when it has none.
const VersionBlock* FindVersion();

}  // namespace platform::resources
