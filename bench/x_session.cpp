// Xvfb and one XCB connection to it: SubstructureNotify on the root for maps,
// a DAMAGE object on the root (which reports drawing in every window) for
// paints, and XTEST for the pointer.
#include "x_session.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <stdexcept>

namespace bench {
namespace {

// Runs a private Xvfb and turns what happens on its root window into timestamped events. The
// constructor waits for the display number, connects, then asks for map events and damage reports,
// so a finished session is already observing. A caller polls Fd and drains the queue with
// TakeEvents; Geometry blocks for two round trips, while Click only sends. They share one
// connection, which the destructor closes while the server process is still held.
constexpr std::chrono::seconds kServerStart{10};

// Xvfb writes its display number on the descriptor named by -displayfd.
std::string WaitForDisplayNumber(ChildProcess& server) {
    const auto deadline = Clock::now() + kServerStart;
    while (Clock::now() < deadline) {
        pollfd fd{server.OutputFd(), POLLIN, 0};
        ::poll(&fd, 1, 100);
        for (const auto& line : server.TakeLines()) {
            if (!line.text.empty()) {
                return ":" + line.text;
            }
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB hands replies and events over as malloc memory. A null reply gives an empty pointer, which
// callers can test.
template <typename Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

}  // namespace

// The comparisons are strict, so rectangles that only touch do not intersect: spans 0 to 10 and 10
// to 20 fail at 10 < 10.
bool Rect::Intersects(const Rect& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
}

XSession::XSession()
    : server_(std::make_unique<ChildProcess>(
          "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                    "1280x800x24", "-nolisten", "tcp"})) {
    display_ = WaitForDisplayNumber(*server_);
    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        throw std::runtime_error("cannot connect to Xvfb on " + display_);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);

    // This reply belongs to the connection and must not be freed, so it stays out of Owned.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
        throw std::runtime_error("Xvfb has no DAMAGE extension");
    }
    // The server assigns extension event numbers at run time, so this one has to be computed for
    // each connection.
    damageNotify_ = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    // DAMAGE wants the version exchanged before its other requests; the reply is waited for and
    // dropped.
    Owned(xcb_damage_query_version_reply(
        connection_,
        xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    // At the raw level each drawing is reported, with no need to subtract damage before the next
    // report.
    xcb_damage_create(connection_, xcb_generate_id(connection_), root_,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(connection_);
}

XSession::~XSession() {
    xcb_disconnect(connection_);
}

int XSession::Fd() const {
    return xcb_get_file_descriptor(connection_);
}

std::vector<XEvent> XSession::TakeEvents() {
    std::vector<XEvent> events;
    // One stamp serves the whole batch, so arrival times are only as exact as the caller is
    // prompt.
    const auto now = Clock::now();
    while (auto event = Owned(xcb_poll_for_event(connection_))) {
        // The top bit marks an event sent by another client: 0x93 becomes 0x13, a map notify.
        const auto type = event->response_type & 0x7F;
        if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (map->override_redirect == 0) {
                events.push_back({XEvent::Kind::kMapped, map->window, {}, now});
            }
        } else if (type == damageNotify_) {
            const auto* drawn = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
            events.push_back({XEvent::Kind::kDrawn,
                              root_,
                              {drawn->area.x, drawn->area.y, drawn->area.width, drawn->area.height},
                              now});
        }
    }
    return events;
}

std::optional<Rect> XSession::Geometry(xcb_window_t window) {
    const auto size =
        Owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // The geometry reply places a window relative to its parent, so its origin is translated to
    // the root for screen coordinates.
    const auto place = Owned(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!size || !place) {
        return std::nullopt;
    }
    return Rect{place->dst_x, place->dst_y, size->width, size->height};
}

void XSession::Click(int x, int y) {
    constexpr std::uint8_t kLeftButton = 1;
    // The motion goes first because the button events carry no position and act where the pointer
    // is.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, kLeftButton, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, kLeftButton, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    xcb_flush(connection_);
}

}  // namespace bench
