/*
 * Posts functions to the UI thread through the C messenger. Each one is wrapped in a heap Task
 * that shares the runner's alive flag.
 */
#include "engine/client/ui_task_runner.h"

namespace orvela::client {

namespace {

struct Task {
    std::function<void()> run;
    std::shared_ptr<std::atomic<bool>> alive;
};

void runTask(void* userData) {
    auto* task = static_cast<Task*>(userData);
    // The runner's destructor clears the flag, so tasks still queued then are skipped, though
    // releaseTask still frees them.
    if (task->alive->load())
        task->run();
}

void releaseTask(void* userData) {
    delete static_cast<Task*>(userData);
}

}  // namespace

UiTaskRunner::UiTaskRunner(OrvelaMessengerRef messenger)
    : messenger_(OrvelaMessengerAddRef(messenger)), alive_(std::make_shared<std::atomic<bool>>(true)) {}

UiTaskRunner::~UiTaskRunner() {
    alive_->store(false);
    OrvelaMessengerRelease(messenger_);
}

bool UiTaskRunner::post(std::function<void()> task) const {
    return OrvelaMessengerPostTask(messenger_, runTask, releaseTask, new Task{std::move(task), alive_});
}

}  // namespace orvela::client
