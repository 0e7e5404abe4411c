/*
 * Opens one XCB connection to the default display and answers questions about the top-level
 * windows under the first screen's root. Each query sends a request and blocks at once on its
 * reply, holding the reply through owned() so it is freed however the method returns. findViewable
 * walks the root's direct children and calls title(), which interns atoms through atom() on every
 * call. geometry, minimumSize and requestClose take a window id such as the one findViewable
 * returns. A failed connection leaves root_ at zero, so isConnected() should be checked before any
 * query.
 */
#include "tests/host/x11_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvela::testing {

namespace {
// XCB returns each reply in malloc'd memory that the caller must free, so replies are held with
// std::free as the deleter.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    // A null reply, which the *_reply functions give on error, becomes an empty pointer, and each
    // caller tests for that before reading.
    return ReplyPtr<Reply>(reply, &std::free);
}
}  // namespace

X11Windows::X11Windows() {
    // xcb_connect returns a connection object even when it fails, so failure is detected with
    // xcb_connection_has_error and not by a null test.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    // The screen number out-parameter was discarded, so this always takes the first screen's root.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11Windows::~X11Windows() {
    xcb_disconnect(connection_);
}

bool X11Windows::isConnected() const {
    return connection_ && !xcb_connection_has_error(connection_) && root_;
}

// Passing only_if_exists = 0 makes the server create the atom if needed; a failed request yields
// XCB_ATOM_NONE.
std::uint32_t X11Windows::atom(const char* name) {
    auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

QString X11Windows::title(Window window) {
    // Tries the UTF-8 _NET_WM_NAME first, then the older WM_NAME as STRING; a property of another
    // type comes back with no value, so the loop moves to the next pair.
    for (const auto& [property, type] :
         {std::pair{atom("_NET_WM_NAME"), atom("UTF8_STRING")},
          std::pair<std::uint32_t, std::uint32_t>{XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
        // The length is counted in 32-bit units, so at most 4096 bytes of title are read.
        auto reply = owned(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024), nullptr));
        if (reply && reply->value_len > 0) {
            return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     xcb_get_property_value_length(reply.get()));
        }
    }
    return {};
}

std::optional<X11Windows::Window> X11Windows::findViewable(const QString& wanted) {
    // Only direct children of the root are listed, in stacking order from bottom to top, so the
    // lowest matching window wins.
    auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attributes = owned(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        // VIEWABLE excludes unmapped windows and mapped windows that have an unmapped ancestor.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (title(children[i]) == wanted)
            return children[i];
    }
    return std::nullopt;
}

QRect X11Windows::geometry(Window window) {
    auto geometry =
        owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry)
        return {};
    // get_geometry's x and y are relative to the parent, so the window's origin is translated into
    // root coordinates; width and height exclude the border.
    auto onRoot = owned(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!onRoot)
        return {};
    return {onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height};
}

std::optional<QSize> X11Windows::minimumSize(Window window) {
    // WM_SIZE_HINTS: flags, 4 padding fields, min_width, min_height, ... (32-bit each).
    constexpr std::uint32_t kMinimumSizeFlag = 1u << 4;
    auto reply = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    // Seven 32-bit fields are enough to reach min_height; bit 4 of flags marks the minimum size as
    // set.
    if (!reply || reply->format != 32 || reply->value_len < 7)
        return std::nullopt;
    const auto* fields = static_cast<const std::int32_t*>(xcb_get_property_value(reply.get()));
    if (!(static_cast<std::uint32_t>(fields[0]) & kMinimumSizeFlag))
        return std::nullopt;
    return QSize(fields[5], fields[6]);
}

void X11Windows::requestClose(Window window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask delivers the message to the client that created the window, and the
    // flush is needed because no reply is awaited to push the request out.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

}  // namespace orvela::testing
