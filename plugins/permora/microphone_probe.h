#pragma once
// Whether the sound server offers a capture device (other than the monitor of an output), asked
// on a thread of its own so that the UI thread never waits for the sound server. Questions asked
// while one is out share its answer.
//
//   MicrophoneProbe probe(registrar->messenger()->ref());
//   probe.ask([result](bool hasInput) { result->success(hasInput ? kGranted : kRestricted); });
//
// Thread contract: construct, ask and destroy on the UI thread; answers run there. Destruction
// gives up a question still out (its answers are dropped unrun) and returns within one poll
// interval of the sound server's main loop.

#include "engine/c_api/orvela_messenger.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orvela::client {
class UiTaskRunner;
}

namespace orvela::permora {

class MicrophoneProbe {
public:
    // A sound server that has not answered by then counts as offering no device.
    static constexpr std::chrono::milliseconds kDeadline{2000};

    explicit MicrophoneProbe(OrvelaMessengerRef messenger);
    ~MicrophoneProbe();
    MicrophoneProbe(const MicrophoneProbe&) = delete;
    MicrophoneProbe& operator=(const MicrophoneProbe&) = delete;

    using Answer = std::function<void(bool hasInputDevice)>;
    void ask(Answer answer);

private:
    void finished(std::uint64_t question, bool hasInputDevice);

    std::unique_ptr<client::UiTaskRunner> runner_;
    std::vector<Answer> waiting_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::uint64_t question_ = 0;
};

}  // namespace orvela::permora
