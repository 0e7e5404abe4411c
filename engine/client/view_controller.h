#pragma once
// The host's handle on the engine: a view controller that owns a running engine and its view.
//
//   client::ViewController controller(width, height, project);
//   if (!controller.engine() || !controller.nativeWindow()) return false;   // "Failed to create view
//   controller." registerPlugins(controller.engine()); controller.engine()->setNextFrameCallback([&] {
//   window.show(); }); controller.forceRedraw();
//
// Thread contract: UI thread only.

#include "engine/c_api/orvela_engine.h"
#include "engine/client/binary_messenger.h"
#include "engine/client/engine_project.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvela::client {

// Hands out plug-in registrars by plug-in name.
class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    [[nodiscard]] virtual OrvelaPluginRegistrarRef registrarForPlugin(const std::string& pluginName) = 0;
};

// The engine inside a view controller (not owned).
class Engine final : public PluginRegistry {
public:
    explicit Engine(OrvelaEngineRef engine);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    [[nodiscard]] OrvelaPluginRegistrarRef registrarForPlugin(const std::string& pluginName) override;
    [[nodiscard]] BinaryMessenger* messenger() { return &messenger_; }
    void reloadSystemFonts();
    // Runs once, on the UI thread, after the next frame has been presented.
    void setNextFrameCallback(std::function<void()> callback);
    [[nodiscard]] OrvelaEngineRef ref() const { return engine_; }

private:
    static void onNextFrame(void* engine);

    OrvelaEngineRef engine_;
    BinaryMessenger messenger_;
    std::function<void()> nextFrame_;
};

class ViewController {
public:
    // Creates the engine from `project` and a view of `width` x `height` physical pixels. On
    // failure writes "Failed to create view controller." to standard error; engine() is then null.
    ViewController(int width, int height, const EngineProject& project);
    // Shuts the engine down.
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    [[nodiscard]] Engine* engine() const { return engine_.get(); }
    // The view's native window (QWidget* on Linux), or null.
    [[nodiscard]] void* nativeWindow() const;
    void forceRedraw();
    // Offers an event of the host's top-level window; a result when the engine consumed it.
    [[nodiscard]] std::optional<std::intptr_t> handleTopLevelEvent(void* event);

private:
    OrvelaViewControllerRef controller_ = nullptr;
    std::unique_ptr<Engine> engine_;
};

}  // namespace orvela::client
