#pragma once
// Hands work from native threads (audio callbacks, downloads) to the UI thread, where channels
// may be used. Tasks run in the order posted, only while both this runner and the engine exist;
// the rest are dropped.
//
//   runner_ = std::make_unique<client::UiTaskRunner>(registrar->messenger()->ref());   // UI thread
//   runner_->post([this, data] { channel_->invokeMethod("onData", data); });             // any thread
//
// Thread contract: construct and destroy on the UI thread, after the plug-in's own threads have
// stopped posting; post() from any thread.

#include "engine/c_api/orvela_messenger.h"

#include <atomic>
#include <functional>
#include <memory>

namespace orvela::client {

class UiTaskRunner {
public:
    explicit UiTaskRunner(OrvelaMessengerRef messenger);
    ~UiTaskRunner();
    UiTaskRunner(const UiTaskRunner&) = delete;
    UiTaskRunner& operator=(const UiTaskRunner&) = delete;

    // False when the engine is gone; the task is then dropped.
    bool post(std::function<void()> task) const;

private:
    OrvelaMessengerRef messenger_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace orvela::client
