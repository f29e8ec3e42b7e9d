// The embedded pictures, decoded as the window would decode them: their
// formats, sizes and depths, the icon's transparency and the logo's colours.
#include "res/art.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>

namespace res_test {
namespace {

// A failed decode yields a null image, not an error, so callers check isNull or the size before
// reading pixels.
QImage Decoded(std::span<const unsigned char> bytes, const char* format) {
    return QImage::fromData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<qsizetype>(bytes.size())),
                            format);
}

// The lowest byte comes first: D7 00 00 00 gives 215. size may be at most 4, since a larger one
// would shift past the 32 bits. The range is not checked, so callers first assert that the data is
// long enough.
std::uint32_t LittleEndian(std::span<const unsigned char> bytes, size_t at, size_t size) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// The highest byte comes first, as PNG stores its numbers: 00 00 00 58 gives 88.
std::uint32_t BigEndian32(std::span<const unsigned char> bytes, size_t at) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

// Straight-line distance in RGB. 0,105,192 is off by 30 and 40, so 50 away, and still passes the
// limit of 55 used below; black is about 170 away and fails.
double DistanceToBrandBlue(QRgb pixel) {
    const double r = qRed(pixel) - 0.0;
    const double g = qGreen(pixel) - 75.0;
    const double b = qBlue(pixel) - 152.0;
    return std::sqrt(r * r + g * g + b * b);
}

TEST(IconImageTest, IsA88By88PngWithRealTransparency) {
    const auto bytes = res::IconImage();
    // The signature takes 8 bytes and the IHDR chunk 25, together 33, so the fixed offsets below
    // can be read.
    ASSERT_GT(bytes.size(), 33u);
    // Signature, then IHDR: width, height, 8 bits per channel, colour type 6 (RGBA).
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
    // The width follows 8 bytes of signature, 4 of chunk length and 4 of chunk type, hence offset
    // 16.
    EXPECT_EQ(BigEndian32(bytes, 16), 88u);
    EXPECT_EQ(BigEndian32(bytes, 20), 88u);
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], 6);

    const QImage icon = Decoded(bytes, "PNG");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(88, 88));
    EXPECT_EQ(icon.depth(), 32);
    EXPECT_TRUE(icon.hasAlphaChannel());

    int clear = 0;
    int opaque = 0;
    int partial = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const int alpha = qAlpha(icon.pixel(x, y));
            (alpha == 0 ? clear : alpha == 255 ? opaque : partial)++;
        }
    }
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corners show what lies behind";
    EXPECT_EQ(qAlpha(icon.pixel(87, 87)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(34, 44)), 255) << "the lens is solid";
    // A fifth of the 7744 pixels is 1548. With the check on partial alpha, this rules out an empty
    // picture, a full square and a plain on-off mask.
    EXPECT_GT(clear, 88 * 88 / 5);
    EXPECT_GT(opaque, 88 * 88 / 5);
    EXPECT_GT(partial, 88) << "smooth edges and a fading beam";
}

TEST(LogoBitmapTest, IsA215By64UncompressedBmpOf24Bits) {
    const auto bytes = res::LogoBitmap();
    // 14 bytes of file header and 40 of info header, which hold every offset read below.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(LittleEndian(bytes, 2, 4), bytes.size());
    EXPECT_EQ(LittleEndian(bytes, 14, 4), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(LittleEndian(bytes, 18, 4), 215u);
    // Top-down rows are stored as a negative height, which would read here as a huge unsigned
    // number.
    EXPECT_EQ(LittleEndian(bytes, 22, 4), 64u) << "bottom-up rows";
    EXPECT_EQ(LittleEndian(bytes, 28, 2), 24u);
    EXPECT_EQ(LittleEndian(bytes, 30, 4), 0u) << "BI_RGB";
    // BMP rows are padded to a multiple of 4 bytes: 215 * 3 = 645 becomes 648, so the pixels take
    // 648 * 64 = 41472 bytes after the start offset stored at 10.
    const size_t rowSize = (215 * 3 + 3) / 4 * 4;
    EXPECT_EQ(bytes.size(), LittleEndian(bytes, 10, 4) + rowSize * 64);

    const QImage logo = Decoded(bytes, "BMP");
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(215, 64));
    EXPECT_FALSE(logo.hasAlphaChannel());
}

// Dark blue and its shades on white: every pixel lies between white and a
// blue (red <= green <= blue), the dark ones are near RGB 0,75,152, and the
// border is white.
TEST(LogoBitmapTest, IsDarkBlueOnWhite) {
    const QImage logo = Decoded(res::LogoBitmap(), "BMP");
    ASSERT_EQ(logo.size(), QSize(215, 64));
    constexpr int kTolerance = 2;

    int white = 0;
    int dark = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const QRgb pixel = logo.pixel(x, y);
            SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
            // These are ASSERTs so that the first bad pixel ends the test, with its place given by
            // the trace, instead of thousands of failures piling up.
            ASSERT_LE(qRed(pixel), qGreen(pixel) + kTolerance);
            ASSERT_LE(qGreen(pixel), qBlue(pixel) + kTolerance);
            if (pixel == qRgb(255, 255, 255)) {
                ++white;
            }
            // The blue 0,75,152 has a qGray of 61, well under 90. Lighter shades are held only to
            // the channel order above, because blending with white moves them away from the blue.
            if (qGray(pixel) < 90) {
                ++dark;
                ASSERT_LT(DistanceToBrandBlue(pixel), 55.0);
            }
            const bool border = x == 0 || y == 0 || x == logo.width() - 1 || y == logo.height() - 1;
            if (border) {
                ASSERT_EQ(pixel, qRgb(255, 255, 255));
            }
        }
    }
    // Of 13760 pixels, more than 6880 must be pure white and more than 1376 dark, so a blank
    // picture fails although it passes every check in the loop.
    const int total = logo.width() * logo.height();
    EXPECT_GT(white, total / 2) << "a white background";
    EXPECT_GT(dark, total / 10) << "a logo to see on it";
}

}  // namespace
}  // namespace res_test
