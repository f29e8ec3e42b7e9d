// A private X server (Xvfb) for the window benchmarks, and an observer on it:
// when a top-level window is mapped, and every rectangle drawn on the screen,
// each stamped when it arrived; and a mouse that clicks as a person's would.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace bench {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Intersects(const Rect& other) const;
};

struct XEvent {
    enum class Kind { kMapped, kDrawn };
    Kind kind;
    xcb_window_t window;  // the window mapped; the root for a drawing
    Rect area;            // what was drawn, in screen coordinates
    Clock::time_point arrived;
};

class XSession {
  public:
    // Starts Xvfb on a free display and connects to it; throws
    // std::runtime_error when it cannot.
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& Display() const { return display_; }
    // For poll(): readable when events have arrived.
    int Fd() const;
    // The events that have arrived, stamped now.
    std::vector<XEvent> TakeEvents();
    // The window's place on the screen; nothing when it is gone.
    std::optional<Rect> Geometry(xcb_window_t window);
    // Moves the pointer there and clicks the left button, through XTEST.
    void Click(int x, int y);

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageNotify_ = 0;
};

}  // namespace bench
