#pragma once
// The main window: hosts the engine's view, registers the native plug-ins, and shows itself
// once the engine has presented its first frame. Closing it shuts the engine down.
//
// Thread contract: UI thread only.

#include "engine/client/engine_project.h"
#include "engine/client/view_controller.h"
#include "host/windows/win32_window.h"

#include <memory>

namespace orvela::host {

class MainWindow final : public Win32Window {
public:
    explicit MainWindow(client::EngineProject project);
    ~MainWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool onCreated() override;
    void onClosing() override;

private:
    client::EngineProject project_;
    std::unique_ptr<client::ViewController> controller_;
};

}  // namespace orvela::host
