// For tests and tools only: the Qt widget behind a window handle and back, so
// they can drive windows as an operator does. Application code never sees Qt.
#pragma once

#include "platform/window.h"

class QWidget;

namespace platform::winqt {

QWidget* WidgetOf(HWND hWnd);
HWND HandleOf(const QWidget* widget);

}  // namespace platform::winqt
