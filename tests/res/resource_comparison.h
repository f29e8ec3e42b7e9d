// Compares a Windows program's resources, read back from the compiled program,
// with the resource module the Linux program embeds. Each function gives one
// line per difference found; none means the two agree.
#pragma once

#include <string>
#include <vector>

#include "decompiled_resources.h"
#include "platform/resources.h"

namespace res_test {

using Differences = std::vector<std::string>;

// Every dialog: identifier, language (Chinese (Simplified)), style, extended
// style, place and size, caption and font; every control in template order:
// identifier, class, text or picture, style (with WS_CHILD and WS_VISIBLE),
// extended style (none) and place and size. Dialogs the module lacks count.
Differences DialogDifferences(const platform::resources::Module& module,
                              const DecompiledResources& resources);

// The string table, language by language; strings the module lacks count.
Differences StringDifferences(const platform::resources::Module& module,
                              const DecompiledResources& resources);

// The version block: both versions, no flags, 32-bit Windows on NT, an
// application, every entry of the English (United States) Unicode table and
// nothing more, and the translation 0x409 with code page 1200.
Differences VersionDifferences(const platform::resources::Module& module,
                               const DecompiledResources& resources);

// The icons and bitmaps: an icon group holding one 32-bit image with the
// module picture's size, whose pixels and mask are the picture's; a bitmap
// holding the module's .bmp without its file header.
Differences PictureDifferences(const platform::resources::Module& module,
                               const DecompiledResources& resources);

// The manifest (type 24, identifier 1): well formed, asking for Common
// Controls 6.0.0.0 (x86, any language, the system's key), the invoker's level
// without UI access, and DPI awareness.
Differences ManifestDifferences(const DecompiledResources& resources);

}  // namespace res_test
