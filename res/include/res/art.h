// The program's pictures, embedded in the executable as the bytes of their
// image files; drawn at build time by res/art.
#pragma once

#include <span>

namespace res {

// icon 133: PNG, 88x88, RGBA
std::span<const unsigned char> IconImage();
// bitmap 130: BMP, 215x64, 24 bits per pixel, uncompressed
std::span<const unsigned char> LogoBitmap();

}  // namespace res
