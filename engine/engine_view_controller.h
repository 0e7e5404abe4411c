#pragma once
// Owns a running engine and its view, sized for the host's window. Destroying the controller
// shuts the engine down.
// Thread contract: UI thread only.

#include <cstdint>
#include <memory>

class QEvent;

namespace orvela::engine {

class Engine;
class EngineView;

class EngineViewController {
public:
    // Sizes the engine's view to `width` x `height` physical pixels and runs the engine if it is
    // not running yet. Null when the engine cannot run (the engine is then destroyed).
    [[nodiscard]] static std::unique_ptr<EngineViewController> create(int width, int height,
                                                                      std::unique_ptr<Engine> engine);
    ~EngineViewController();

    [[nodiscard]] Engine* engine() const { return engine_.get(); }
    [[nodiscard]] EngineView* view() const;
    void forceRedraw();
    // The host's top-level window events; true when consumed (nothing is, so far).
    bool handleTopLevelEvent(QEvent* event, std::intptr_t* result);

private:
    explicit EngineViewController(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
};

}  // namespace orvela::engine
