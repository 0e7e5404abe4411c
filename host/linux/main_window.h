#pragma once
// The main window: a top-level window that embeds the engine's view. It stays hidden until the
// engine has presented its first frame, keeps at least its minimum size in physical pixels,
// reloads the engine's fonts when the system's change, and shuts the engine down when closed.
// Thread contract: UI thread only.

#include "engine/client/engine_project.h"
#include "engine/client/view_controller.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>

namespace orvela::host {

// The smallest the window may be made, in physical pixels.
inline constexpr QSize kMinimumPhysicalSize(1280, 720);

// The smallest logical size that Qt shows as at least `physical` pixels at `devicePixelRatio`
// (Qt rounds logical × ratio to the nearest pixel).
[[nodiscard]] QSize minimumLogicalSize(QSize physical, qreal devicePixelRatio);

class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(client::EngineProject project);
    ~MainWindow() override;

    // Creates the engine's view controller for a window with `title` at `origin` and `size`
    // (logical pixels, which Qt scales by the screen's device pixel ratio), registers the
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
