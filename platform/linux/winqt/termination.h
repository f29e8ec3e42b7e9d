// How the program ends when the system asks it to (SIGTERM): each window
// closes the way its close box closes it, the dialogs on top first.
#pragma once

namespace platform::winqt {

// Sends WM_CLOSE to every modal dialog above the main window, topmost first,
// then to the main window; quits the event loop when there is no main window.
void CloseForTermination();

}  // namespace platform::winqt
