// Dialog units to pixels, as the platform converts them: from the dialog font's
// average character width and its height, so a dialog keeps its proportions at
// any font size and resolution.
#pragma once

#include <QFont>
#include <QRect>

namespace platform::winqt {

struct BaseUnits {
    int x;  // average width of "A".."Z" "a".."z", rounded
    int y;  // character height
};

BaseUnits BaseUnitsOf(const QFont& font);
// x·baseX/4 and y·baseY/8, rounded as the platform rounds.
QRect DialogToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

}  // namespace platform::winqt
