#pragma once
// The main window: a top-level window that embeds the engine's view. It stays hidden until the
// engine has presented its first frame, opens inside the screen's free area, keeps a minimum size,
// reloads the engine's fonts when the system's change, and shuts the engine down when closed.
// Thread contract: UI thread only.

#include "engine/client/engine_project.h"
#include "engine/client/view_controller.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

namespace orvela::host {

// The smallest the window may be made, in physical pixels, where the screen has room for it.
inline constexpr QSize kMinimumPhysicalSize(1280, 720);

// The smallest the window may be made, in logical pixels: the classroom reflows down to this,
// and a 1024 x 600 netbook screen at twice the pixel density still holds it. A screen whose
// free area is smaller still bounds it.
inline constexpr QSize kMinimumSize(720, 540);

// The smallest logical size that Qt shows as at least `physical` pixels at `devicePixelRatio`
// (Qt rounds logical × ratio to the nearest pixel).
[[nodiscard]] QSize minimumLogicalSize(QSize physical, qreal devicePixelRatio);

// Where a window asked for at `origin` with `size` opens on a screen whose free area (without
// panels and docks) is `available`: as asked where it fits, else moved and then shrunk so that
// all of it lies inside, never below the minimum the free area allows.
[[nodiscard]] QRect windowPlacement(QPoint origin, QSize size, QRect available);
[[nodiscard]] QSize minimumWindowSize(QRect available);

class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(client::EngineProject project);
    ~MainWindow() override;

    // Creates the engine's view controller for a window with `title` at `origin` and `size`
    // (logical pixels, which Qt scales by the screen's device pixel ratio; both brought inside
    // the screen's free area, see windowPlacement), registers the
    // plug-ins and embeds the view. The window shows itself after the first frame. False when
    // the engine could not be started.
    bool open(const QString& title, QPoint origin, QSize size);

    // Ends the application when the window is closed.
    void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

    [[nodiscard]] client::ViewController* viewController() const { return controller_.get(); }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool onCreated();
    void onClosing();
    [[nodiscard]] QWidget* view() const;

    client::EngineProject project_;
    std::unique_ptr<client::ViewController> controller_;
    bool quitOnClose_ = false;
};

}  // namespace orvela::host
