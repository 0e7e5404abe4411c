#pragma once
// Looks at an X display's top-level windows from outside the programs that own them: find a
// window by title, read its geometry and size hints, and ask it to close as a window manager
// would (WM_DELETE_WINDOW).

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace orvela::testing {

class X11Windows {
public:
    using Window = std::uint32_t;

    X11Windows();  // the display named by $DISPLAY
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    [[nodiscard]] bool isConnected() const;
    // A viewable top-level window with this title.
    [[nodiscard]] std::optional<Window> findViewable(const QString& title);
    // Position relative to the screen and size, in physical pixels.
    [[nodiscard]] QRect geometry(Window window);
    // The minimum size from WM_NORMAL_HINTS, if the window sets one.
    [[nodiscard]] std::optional<QSize> minimumSize(Window window);
    // Sends WM_PROTOCOLS / WM_DELETE_WINDOW.
    void requestClose(Window window);

private:
    [[nodiscard]] std::uint32_t atom(const char* name);
    [[nodiscard]] QString title(Window window);

    xcb_connection_t* connection_ = nullptr;
    Window root_ = 0;
};

}  // namespace orvela::testing
