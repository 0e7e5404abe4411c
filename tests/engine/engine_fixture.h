#pragma once
// A running engine for tests, with the application brought in-process: the test plays the
// application through `context`, and native plug-ins through `registrar(name)`.

#include "engine/client/plugin_registrar.h"
#include "engine/engine.h"

#include <memory>
#include <string>

namespace orvela::testing {

struct RunningEngine {
    RunningEngine() {
        engine = engine::Engine::create({});
        engine->runWith([this](engine::AppContext* appContext) {
            context = appContext;
            return 0;
        });
    }

    [[nodiscard]] client::PluginRegistrar* registrar(const std::string& pluginName) const {
        return client::PluginRegistrar::forRegistrar(engine->registrar(pluginName));
    }

    std::unique_ptr<engine::Engine> engine;
    engine::AppContext* context = nullptr;
};

}  // namespace orvela::testing
