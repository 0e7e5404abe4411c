#include "host/windows/main_window.h"

#include "host/common/plugin_registrant.h"

#include <cstdio>

namespace orvela::host {

MainWindow::MainWindow(client::EngineProject project) : project_(std::move(project)) {}

MainWindow::~MainWindow() {
    // The base destructor runs the close sequence too, but by then this part is gone.
    destroy();
}

bool MainWindow::onCreated() {
    if (!Win32Window::onCreated())
        return false;

    const RECT frame = clientArea();
    controller_ = std::make_unique<client::ViewController>(frame.right - frame.left, frame.bottom - frame.top,
                                                           project_);
    if (!controller_->engine())
        return false;  // the controller has said why
    if (!controller_->nativeWindow()) {
        std::fprintf(stderr, "The engine's view controller has no view.\n");
        return false;
    }
    registerPlugins(controller_->engine());
    setChildContent(static_cast<HWND>(controller_->nativeWindow()));

    controller_->engine()->setNextFrameCallback([this] { show(); });
    // A frame must be pending for the callback to run.
    controller_->forceRedraw();
    return true;
}

void MainWindow::onClosing() {
    // Shuts the engine and the plug-ins down.
    controller_.reset();
    Win32Window::onClosing();
}

LRESULT MainWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (controller_) {
        OrvelaWin32Message offered{window, message, wparam, lparam};
        if (const std::optional<std::intptr_t> result = controller_->handleTopLevelEvent(&offered))
            return *result;
    }
    if (message == WM_FONTCHANGE && controller_)
        controller_->engine()->reloadSystemFonts();
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

}  // namespace orvela::host
