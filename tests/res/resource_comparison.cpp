// The comparisons of a compiled program's resources with the resource module:
// field by field, each difference as one readable line.
#include "resource_comparison.h"

#include <QImage>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/window.h"

namespace res_test {
namespace {

using platform::resources::ControlClass;
using platform::resources::DialogItem;
using platform::resources::DialogTemplate;
using platform::resources::ImageKind;
using platform::resources::ImageResource;
using platform::resources::Module;

// The type numbers under which Windows files its predefined resources; Find takes them together
// with a resource's own number.
constexpr unsigned kTypeBitmap = 2;
constexpr unsigned kTypeIcon = 3;
constexpr unsigned kTypeManifest = 24;
// The number under which Windows looks for the manifest of an executable.
constexpr unsigned kManifestId = 1;
// The file header exists in .bmp files only; a bitmap resource starts at the DIB header that
// follows it.
constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kDibHeaderSize = 40;

// The longest result, "0xFFFFFFFF", takes 11 characters with its terminator and fits the buffer.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// A text for a message: ASCII as it is, anything else as \xHHHH.
std::string Shown(std::u16string_view text) {
    std::string out = "\"";
    for (const char16_t c : text) {
        // Works on UTF-16 units, so a character outside the basic plane shows as two escapes:
        // U+1F4A1 becomes \xD83D\xDCA1. Quotes and backslashes are printable ASCII and pass
        // through as they are.
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Six characters and the terminator need 7 of the 8 places.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

// Styles read best in hex and numbers in decimal, so both are given: 1200 shows as "1200 (0x4B0)".
// The overloads of Shown have to stand above Compare, because for built-in types a template finds
// just the overloads declared before it.
std::string Shown(std::uint32_t value) {
    return std::to_string(value) + " (" + Hex(value) + ")";
}
std::string Shown(int value) {
    return std::to_string(value);
}
std::string Shown(size_t value) {
    return std::to_string(value);
}
std::string Shown(const std::u16string& text) {
    return Shown(std::u16string_view(text));
}
std::string Shown(const std::vector<std::uint32_t>& numbers) {
    std::string out;
    for (const std::uint32_t number : numbers) {
        out += (out.empty() ? "" : ".") + std::to_string(number);
    }
    return out;
}

// Adds a line only when the values differ, and never stops the caller, so one run can show many
// differences. Both values must have the same type T, which is why callers cast. With where
// "dialog 7", field "x" and the values 3 and 4, the line reads "dialog 7: x is 3 (0x3), the module
// has 4 (0x4)" for std::uint32_t, and without the hex for int.
template <typename T>
void Compare(Differences& out, const std::string& where, const char* field, const T& actual,
             const T& expected) {
    if (!(actual == expected)) {
        out.push_back(where + ": " + field + " is " + Shown(actual) + ", the module has " +
                      Shown(expected));
    }
}

// Folds the letters A to Z only, which is enough for window class names and hex digits: "BUTTON"
// equals "Button". Texts of different lengths are never equal.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
    return std::ranges::equal(a, b, [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// Gives the registered window class name for each kind of control. The switch has no default, so a
// compiler can warn about a new enumerator without a case; a value outside the enumeration gives
// an empty name, which matches no real class.
std::u16string_view ClassName(ControlClass controlClass) {
    switch (controlClass) {
        case ControlClass::kButton:
            return u"Button";
        case ControlClass::kEdit:
            return u"Edit";
        case ControlClass::kStatic:
            return u"Static";
        case ControlClass::kTrackbar:
            return u"msctls_trackbar32";
    }
    return u"";
}

// A string view must not be built from a null pointer. Null turns into an empty view here, so a
// missing text and an empty one compare as equal.
std::u16string_view Text(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Compares one control of the module with the one at the same place in the program. The text field
// of a control holds either a text or a picture's number, and imageId decides which of the two is
// expected.
void CompareControl(const DialogItem& item, const DecompiledControl& control,
                    const std::string& where, Differences& out) {
    Compare(out, where, "identifier", control.id, item.id);
    if (!SameIgnoringCase(control.className, ClassName(item.controlClass))) {
        out.push_back(where + ": class is " + Shown(control.className) + ", the module has " +
                      Shown(ClassName(item.controlClass)));
    }
    if (item.imageId != 0) {
        // A control that holds a text counts as picture 0, which always differs here because
        // imageId is not 0.
        Compare(out, where, "picture", control.text.isNumber ? control.text.number : 0u,
                static_cast<unsigned>(item.imageId));
    } else if (control.text.isNumber) {
        out.push_back(where + ": text is the number " + std::to_string(control.text.number));
    } else {
        Compare(out, where, "text", std::u16string_view(control.text.text), Text(item.text));
    }
    // The program's control must have both bits, whether or not the module's table lists them: a
    // module style of 0x00010000 expects 0x50010000 in the program.
    Compare(out, where, "style", control.style, item.style | WS_CHILD | WS_VISIBLE);
    // The expected value is fixed at zero, so an extended style on a control in the program is
    // reported.
    Compare(out, where, "extended style", control.exStyle, std::uint32_t{0});
    Compare(out, where, "x", control.x, static_cast<int>(item.x));
    Compare(out, where, "y", control.y, static_cast<int>(item.y));
    Compare(out, where, "width", control.cx, static_cast<int>(item.cx));
    Compare(out, where, "height", control.cy, static_cast<int>(item.cy));
}

// Compares the dialog's own fields first and then its controls pairwise by position. Order counts,
// since it sets the tab order: two swapped controls are reported even when both exist.
void CompareDialog(const DialogTemplate& dialog, const DecompiledDialog& decompiled,
                   Differences& out) {
    const std::string where = "dialog " + std::to_string(dialog.id);
    // The templates are stored as Chinese (Simplified) resources.
    Compare(out, where, "language", static_cast<std::uint32_t>(decompiled.language),
            static_cast<std::uint32_t>(kLangChineseSimplified));
    Compare(out, where, "style", decompiled.style, dialog.style);
    Compare(out, where, "extended style", decompiled.exStyle, dialog.exStyle);
    Compare(out, where, "x", decompiled.x, static_cast<int>(dialog.x));
    Compare(out, where, "y", decompiled.y, static_cast<int>(dialog.y));
    Compare(out, where, "width", decompiled.cx, static_cast<int>(dialog.cx));
    Compare(out, where, "height", decompiled.cy, static_cast<int>(dialog.cy));
    Compare(out, where, "caption", std::u16string_view(decompiled.caption), Text(dialog.caption));
    // The font fields are still compared afterwards, so a dialog without a font can add further
    // lines below this one.
    if (!decompiled.hasFont) {
        out.push_back(where + ": no font");
    }
    Compare(out, where, "font", std::u16string_view(decompiled.face), Text(dialog.font.face));
    Compare(out, where, "font size", decompiled.pointSize, static_cast<int>(dialog.font.pointSize));
    Compare(out, where, "font weight", decompiled.weight, static_cast<int>(dialog.font.weight));
    Compare(out, where, "italic", decompiled.italic, static_cast<int>(dialog.font.italic));
    Compare(out, where, "character set", decompiled.charset, static_cast<int>(dialog.font.charset));
    Compare(out, where, "number of controls", decompiled.controls.size(), dialog.items.size());
    // Stays within the shorter list; surplus controls show up in the count above alone. A control
    // missing in the middle shifts all later pairs, which may then differ too.
    const size_t both = std::min(decompiled.controls.size(), dialog.items.size());
    for (size_t i = 0; i < both; ++i) {
        // Messages count controls from 1, so index 3 is reported as "control 4".
        CompareControl(dialog.items[i], decompiled.controls[i],
                       where + " control " + std::to_string(i + 1), out);
    }
}

// Bytes that are not a PNG give a null image, which the conversion passes on for CompareIcon to
// detect. ARGB32 makes each pixel read as 0xAARRGGBB without premultiplied alpha, the form that
// CompareIconImage needs.
QImage Decoded(std::span<const unsigned char> png) {
    return QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
}

// Reads up to four bytes, lowest first: 30 20 10 FF gives 0xFF102030. Bytes past the end count as
// zero, so the header of a truncated image can still be read. The size must not exceed 4, as the
// result has 32 bits.
std::uint32_t LittleEndian(const std::vector<unsigned char>& bytes, size_t at, size_t size) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < size && at + i < bytes.size(); ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// The icon image: a 40-byte header, BGRA rows from the bottom up, then the
// 1-bit mask, set exactly where the picture is fully transparent.
void CompareIconImage(const QImage& picture, const std::vector<unsigned char>& bytes,
                      const std::string& where, Differences& out) {
    const auto width = static_cast<size_t>(picture.width());
    const auto height = static_cast<size_t>(picture.height());
    // Mask rows are padded to whole 32-bit words. A width of 48 gives (48 + 31) / 32 = 2 words, so
    // 8 bytes although 6 would hold the bits.
    const size_t maskRow = ((width + 31) / 32) * 4;
    const size_t colours = kDibHeaderSize;
    // The mask follows the colours directly. For 48 by 48 pixels it starts at 40 + 9216 = 9256,
    // and with 48 rows of 8 bytes the image ends at 9640.
    const size_t mask = colours + width * height * 4;
    Compare(out, where, "size in bytes", bytes.size(), mask + maskRow * height);
    Compare(out, where, "header size", LittleEndian(bytes, 0, 4), std::uint32_t{40});
    Compare(out, where, "width", LittleEndian(bytes, 4, 4), static_cast<std::uint32_t>(width));
    // The height in an icon's header counts the colour rows and the mask rows together, hence
    // twice the picture's.
    Compare(out, where, "doubled height", LittleEndian(bytes, 8, 4),
            static_cast<std::uint32_t>(height * 2));
    Compare(out, where, "bits per pixel", LittleEndian(bytes, 14, 2), std::uint32_t{32});
    Compare(out, where, "compression", LittleEndian(bytes, 16, 4), std::uint32_t{0});
    // The offsets below hold only for the exact length; with a shorter image the mask would be
    // read past its end.
    if (bytes.size() != mask + maskRow * height) {
        return;
    }
    size_t wrong = 0;
    for (size_t y = 0; y < height; ++y) {
        // Rows are stored from the bottom up: in a picture 48 high, the top row y = 0 is stored as
        // row 47.
        const size_t row = height - 1 - y;
        for (size_t x = 0; x < width; ++x) {
            const QRgb pixel = picture.pixel(static_cast<int>(x), static_cast<int>(y));
            // The leftmost pixel sits in the highest bit: x = 10 is in byte 1 under 0x80 >> 2 =
            // 0x20.
            const bool masked = (bytes[mask + row * maskRow + x / 8] & (0x80 >> (x % 8))) != 0;
            // BGRA bytes read in little-endian order give the same number as QRgb, alpha included.
            // A pixel with both a wrong colour and a wrong mask bit counts once.
            wrong += LittleEndian(bytes, colours + (row * width + x) * 4, 4) != pixel ||
                     masked != (qAlpha(pixel) == 0);
        }
    }
    // One line carries the total, so a wholly different picture does not flood the output.
    Compare(out, where, "pixels unlike the picture", wrong, size_t{0});
}

// Follows the path Windows takes: the group with the icon's number lists its images, and the
// entry's iconId leads to the image data. Each step returns early when the next one would have
// nothing to work on.
void CompareIcon(const ImageResource& image, const DecompiledResources& resources,
                 Differences& out) {
    const std::string where = "icon " + std::to_string(image.id);
    const auto group = resources.groupIcons.find(image.id);
    if (group == resources.groupIcons.end()) {
        out.push_back(where + ": missing");
        return;
    }
    const QImage picture = Decoded(image.bytes);
    if (picture.isNull()) {
        out.push_back(where + ": the module's picture is not a PNG");
        return;
    }
    Compare(out, where, "number of images", group->second.size(), size_t{1});
    // The script is expected to hold a single image per icon; with none, front() below would be
    // invalid.
    if (group->second.size() != 1) {
        return;
    }
    const GroupIconEntry& entry = group->second.front();
    // The group stores width and height in one byte each, where 0 stands for 256. The remainder
    // gives the same: 256 becomes 0, and 48 stays 48.
    Compare(out, where, "width", entry.width, static_cast<unsigned>(picture.width() % 256));
    Compare(out, where, "height", entry.height, static_cast<unsigned>(picture.height() % 256));
    Compare(out, where, "bits per pixel", entry.bits, 32u);
    Compare(out, where, "planes", entry.planes, 1u);
    const BinaryResource* icon = resources.Find(kTypeIcon, entry.iconId);
    if (icon == nullptr) {
        out.push_back(where + ": its image " + std::to_string(entry.iconId) + " is missing");
        return;
    }
    // The group repeats the length of the image, which must agree with the data actually stored.
    Compare(out, where, "image size in the group", static_cast<size_t>(entry.bytes),
            icon->bytes.size());
    CompareIconImage(picture, icon->bytes, where + " image", out);
}

// Bitmaps are compared byte by byte and not decoded, so a different encoding of the same picture
// is a difference too.
void CompareBitmap(const ImageResource& image, const DecompiledResources& resources,
                   Differences& out) {
    const std::string where = "bitmap " + std::to_string(image.id);
    const BinaryResource* bitmap = resources.Find(kTypeBitmap, image.id);
    if (bitmap == nullptr) {
        out.push_back(where + ": missing");
        return;
    }
    // The program holds the .bmp file without its 14-byte file header.
    const auto expected = image.bytes.subspan(std::min(kBmpFileHeaderSize, image.bytes.size()));
    // The message gives lengths only; two equal numbers in it mean that the contents differ. A
    // module picture shorter than the file header leaves an empty range to compare with.
    if (!std::ranges::equal(bitmap->bytes, expected)) {
        out.push_back(where + ": its " + std::to_string(bitmap->bytes.size()) +
                      " bytes are not the module's " + std::to_string(expected.size()));
    }
}

// The manifest's elements by local name: attributes, and text when there is.
struct Element {
    // Keyed by local name, so namespace prefixes play no part.
    std::map<QString, QString> attributes;
    QString text;
    // The local name of the enclosing element, empty for the root.
    QString parent;
};

// Flattens the document into a multimap, because names such as assemblyIdentity may occur more
// than once; the parent's name is what remains of the nesting. On malformed input it sets error
// and returns the elements read so far.
std::multimap<QString, Element> Elements(const std::vector<unsigned char>& bytes, QString& error) {
    std::multimap<QString, Element> elements;
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<qsizetype>(bytes.size())));
    std::vector<QString> open;
    // Runs in step with open and points to the elements not yet closed. Iterators of a multimap
    // stay valid while more elements are inserted.
    std::vector<std::multimap<QString, Element>::iterator> current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            Element element;
            for (const auto& attribute : reader.attributes()) {
                element.attributes[attribute.name().toString()] = attribute.value().toString();
            }
            // Has to be read before the element's own name is pushed, or each element would be its
            // own parent.
            element.parent = open.empty() ? QString() : open.back();
            open.push_back(reader.name().toString());
            current.push_back(elements.emplace(open.back(), element));
        } else if (reader.isCharacters() && !current.empty()) {
            // Text belongs to the innermost open element. The reader may deliver it in several
            // pieces, so they are appended, and trimming drops the indentation between tags.
            current.back()->second.text += reader.text().toString().trimmed();
        } else if (reader.isEndElement()) {
            open.pop_back();
            current.pop_back();
        }
    }
    // A parse error also ends the loop above, so it is looked up only here.
    error = reader.hasError() ? reader.errorString() : QString();
    return elements;
}

// Parent and text must match exactly, while the attributes are a minimum: further ones on the
// element are ignored, and an empty map asks for none.
bool HasElement(const std::multimap<QString, Element>& elements, const QString& name,
                const QString& parent, const std::map<QString, QString>& attributes,
                const QString& text) {
    const auto [first, last] = elements.equal_range(name);
    return std::any_of(first, last, [&](const auto& found) {
        const Element& element = found.second;
        return element.parent == parent && element.text == text &&
               std::ranges::all_of(attributes, [&](const auto& wanted) {
                   const auto it = element.attributes.find(wanted.first);
                   return it != element.attributes.end() && it->second == wanted.second;
               });
    });
}

// Looks at the outermost block only and returns the first match, or null when there is none. The
// pointer leads into version.values and is valid as long as those are.
const VersionValue* FindValue(const DecompiledVersion& version, const std::u16string& block,
                              const std::u16string& key) {
    for (const VersionValue& value : version.values) {
        if (value.key == key && !value.blocks.empty() && value.blocks.front() == block) {
            return &value;
        }
    }
    return nullptr;
}

// Gathers both sides into maps by key, so the order of entries does not matter, then checks in
// both directions: missing or changed entries first, surplus ones after.
void CompareVersionEntries(const platform::resources::VersionBlock& block,
                           const DecompiledVersion& version, Differences& out) {
    std::map<std::u16string, std::u16string> expected;
    for (const auto& [key, value] : block.entries) {
        expected[std::u16string(key)] = std::u16string(value);
    }
    std::map<std::u16string, std::u16string> found;
    for (const VersionValue& value : version.values) {
        if (value.blocks.empty() || value.blocks.front() != u"StringFileInfo") {
            // Values outside the string tables, such as the translation, are checked in
            // VersionDifferences.
            continue;
        }
        // One table: English (United States), Unicode.
        if (value.blocks.size() != 2 || !SameIgnoringCase(value.blocks[1], u"040904b0")) {
            // The table's name joins the language 0409 and the code page 04b0, which is 1200 in
            // decimal. An entry in another table is not collected, so its key can also be reported
            // as missing below.
            out.push_back("version: a string table other than 040904b0");
        } else if (value.texts.size() != 1 || !found.emplace(value.key, value.texts[0]).second) {
            // Reached for a value with no text or several, and for a key seen before, where
            // emplace fails and the first text stays.
            out.push_back("version: entry " + Shown(value.key) + " is not one text");
        }
    }
    for (const auto& [key, value] : expected) {
        const auto it = found.find(key);
        // An absent entry is compared as the text "(missing)", so the message still shows what the
        // module has.
        Compare(out, "version entry " + Shown(key), "value",
                it == found.end() ? std::u16string(u"(missing)") : it->second, value);
    }
    for (const auto& entry : found) {
        if (!expected.contains(entry.first)) {
            out.push_back("version: entry " + Shown(entry.first) + " is not in the module");
        }
    }
}

}  // namespace

// Checks both directions, like StringDifferences: each dialog of the module must occur exactly
// once in the program, and the program must hold no other.
Differences DialogDifferences(const Module& module, const DecompiledResources& resources) {
    Differences out;
    for (const DialogTemplate& dialog : module.dialogs) {
        // The count separates a missing dialog, 0, from one stored several times, for instance in
        // two languages; found may be dereferenced only when it is 1.
        const auto count = std::ranges::count(resources.dialogs, dialog.id, &DecompiledDialog::id);
        const auto found = std::ranges::find(resources.dialogs, dialog.id, &DecompiledDialog::id);
        if (count != 1) {
            out.push_back("dialog " + std::to_string(dialog.id) + ": found " +
                          std::to_string(count) + " times");
        } else {
            CompareDialog(dialog, *found, out);
        }
    }
    for (const DecompiledDialog& dialog : resources.dialogs) {
        if (std::ranges::find(module.dialogs, dialog.id, &DialogTemplate::id) ==
            module.dialogs.end()) {
            out.push_back("dialog " + std::to_string(dialog.id) + ": not in the module");
        }
    }
    return out;
}

Differences StringDifferences(const Module& module, const DecompiledResources& resources) {
    Differences out;
    // Language and number form the key together, so the same string number in two languages makes
    // two entries.
    std::map<std::pair<LanguageId, unsigned>, std::u16string> expected;
    for (const auto& entry : module.strings) {
        expected[{entry.language, entry.id}] = std::u16string(Text(entry.text));
    }
    for (const auto& [key, text] : expected) {
        const std::string where =
            "string " + std::to_string(key.second) + " in language " + std::to_string(key.first);
        const auto found = resources.strings.find(key);
        if (found == resources.strings.end()) {
            out.push_back(where + ": missing");
        } else {
            Compare(out, where, "text", found->second, text);
        }
    }
    // The reverse direction finds strings that only the program holds.
    for (const auto& [key, text] : resources.strings) {
        if (!expected.contains(key)) {
            out.push_back("string " + std::to_string(key.second) + " in language " +
                          std::to_string(key.first) + ": not in the module");
        }
    }
    return out;
}

Differences VersionDifferences(const Module& module, const DecompiledResources& resources) {
    Differences out;
    // Both the module's block and a single one in the program are needed before they are
    // dereferenced below.
    if (module.version == nullptr || resources.versions.size() != 1) {
        out.push_back("version: the program holds " + std::to_string(resources.versions.size()) +
                      " version blocks");
        return out;
    }
    const auto& block = *module.version;
    const DecompiledVersion& version = resources.versions.front();
    Compare(out, "version", "file version", version.fileVersion,
            std::vector<std::uint32_t>(std::begin(block.fileVersion), std::end(block.fileVersion)));
    Compare(out, "version", "product version", version.productVersion,
            std::vector<std::uint32_t>(std::begin(block.productVersion),
                                       std::end(block.productVersion)));
    Compare(out, "version", "flags", version.flags, std::uint32_t{0});
    // The value joins VOS_NT, 0x40000, with VOS__WINDOWS32, 4.
    Compare(out, "version", "system (VOS_NT_WINDOWS32)", version.os, std::uint32_t{0x40004});
    Compare(out, "version", "file type (VFT_APP)", version.type, std::uint32_t{1});
    CompareVersionEntries(block, version, out);
    const VersionValue* translation = FindValue(version, u"VarFileInfo", u"Translation");
    // The pair names the same language and code page as the string table 040904b0: 0x409 and 1200,
    // which is 0x4B0. A missing translation becomes an empty list and so differs.
    Compare(out, "version", "translation",
            translation ? translation->numbers : std::vector<std::uint32_t>{},
            std::vector<std::uint32_t>{0x409, 1200});
    return out;
}

// Goes through the module's images and looks each one up by its number; any kind other than an
// icon is compared as a bitmap.
Differences PictureDifferences(const Module& module, const DecompiledResources& resources) {
    Differences out;
    for (const ImageResource& image : module.images) {
        if (image.kind == ImageKind::kIcon) {
            CompareIcon(image, resources, out);
        } else {
            CompareBitmap(image, resources, out);
        }
    }
    return out;
}

// The expectations are written out here, as the module has no manifest. Names, parents and values
// are checked and not the bytes, so layout and comments in the XML are free to change.
Differences ManifestDifferences(const DecompiledResources& resources) {
    Differences out;
    const BinaryResource* manifest = resources.Find(kTypeManifest, kManifestId);
    if (manifest == nullptr) {
        out.push_back("manifest: missing");
        return out;
    }
    QString error;
    const auto elements = Elements(manifest->bytes, error);
    // The checks go on with the elements read before the error, so further lines may follow this
    // one.
    if (!error.isEmpty()) {
        out.push_back("manifest: not well formed: " + error.toStdString());
    }
    const std::map<QString, QString> commonControls{
        {"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "x86"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"},
    };
    // The parent matters: an assemblyIdentity directly under the root describes the program itself
    // and does not count as a dependency.
    if (!HasElement(elements, "assemblyIdentity", "dependentAssembly", commonControls, "")) {
        out.push_back("manifest: no dependency on Common Controls 6.0.0.0 for x86");
    }
    // With asInvoker the program runs with the rights of whoever starts it and asks for no
    // elevation.
    if (!HasElement(elements, "requestedExecutionLevel", "requestedPrivileges",
                    {{"level", "asInvoker"}, {"uiAccess", "false"}}, "")) {
        out.push_back("manifest: no request for the invoker's level without UI access");
    }
    // The text must be exactly "true" once trimmed; another spelling such as "True/PM" is
    // reported.
    if (!HasElement(elements, "dpiAware", "windowsSettings", {}, "true")) {
        out.push_back("manifest: not DPI aware");
    }
    return out;
}

}  // namespace res_test
