// Dialog units to pixels from the dialog font's metrics.
#include "dialog_units.h"

#include <QFontMetrics>
#include <cmath>

namespace platform::winqt {
namespace {

constexpr int kLetters = 52;

// Halves round away from zero: 7 units across at a base of 6 are 10.5, so 11 pixels.
int Scale(int value, int units, int divisor) {
    return static_cast<int>(std::lround(double(value) * units / divisor));
}

}  // namespace

BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Integer steps that round the average to nearest: a width of 338 gives 13 per letter pair,
    // plus 1 is 14, halved is 7 (338/52 is 6.5).
    return BaseUnits{(width / (kLetters / 2) + 1) / 2, metrics.height()};
}

QRect DialogToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
    return QRect(Scale(x, units.x, 4), Scale(y, units.y, 8), Scale(cx, units.x, 4),
                 Scale(cy, units.y, 8));
}

}  // namespace platform::winqt
