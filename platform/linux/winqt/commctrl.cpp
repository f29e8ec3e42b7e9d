// Registration of the common control classes.
#include "platform/commctrl.h"

#include "window_record.h"

namespace platform::winqt {
namespace {
// Until this is set, CreateControl returns null for a trackbar.
bool g_registered = false;
}  // namespace

bool ControlClassesRegistered() {
    return g_registered;
}

}  // namespace platform::winqt

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    // The caller must fill in dwSize beforehand; which classes it asks for is not looked at.
    if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        return FALSE;
    }
    platform::winqt::g_registered = true;
    return TRUE;
}
