/*
 * Answers whether the sound server has a capture source. A worker thread runs a private PulseAudio
 * main loop and posts the result to the UI thread through the task runner. Each run carries a
 * question number and its own cancel flag. A cancelled run posts nothing, a stale number is
 * ignored, and answers queued meanwhile are all called with one result.
 */
#include "plugins/permora/microphone_probe.h"

#include "engine/client/ui_task_runner.h"

#include <pulse/pulseaudio.h>

#include <utility>

namespace orvela::permora {
namespace {

// One question on a private main loop, polled in short steps so that both the deadline and a
// cancellation are noticed quickly.
bool hasInputDevice(const std::atomic<bool>& cancelled) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Orvela");
    struct State {
        bool found = false;
        bool done = false;
    } state;
    // Without autospawn, a missing server fails the connection rather than being started, and the
    // result stays false.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // 2000 ms times 1000 µs per ms: 2,000,000 µs past now.
        const pa_usec_t deadline =
            pa_rtclock_now() + pa_usec_t(MicrophoneProbe::kDeadline.count()) * PA_USEC_PER_MSEC;
        pa_operation* listing = nullptr;
        while (!state.done && !cancelled.load() && pa_rtclock_now() < deadline) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            if (s == PA_CONTEXT_READY && !listing) {
                listing = pa_context_get_source_info_list(
                    context,
                    [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                        auto* st = static_cast<State*>(userdata);
                        if (eol) {
                            st->done = true;
                        } else if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
                            // A source that monitors no sink is a real input; monitors of outputs
                            // are skipped.
                            st->found = true;
                        }
                    },
                    &state);
            }
            // 50000 µs caps each wait at 50 ms.
            if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (listing) {
            pa_operation_cancel(listing);
            pa_operation_unref(listing);
        }
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return state.found;
}

}  // namespace

MicrophoneProbe::MicrophoneProbe(OrvelaMessengerRef messenger)
    : runner_(std::make_unique<client::UiTaskRunner>(messenger)) {}

MicrophoneProbe::~MicrophoneProbe() {
    // Set before the join, so the worker stops polling and posts nothing.
    if (cancelled_)
        cancelled_->store(true);
    if (worker_.joinable())
        worker_.join();
    // Answers the worker posted are dropped with the runner; those waiting are never run.
    runner_.reset();
}

void MicrophoneProbe::ask(Answer answer) {
    waiting_.push_back(std::move(answer));
    if (waiting_.size() > 1)
        return;  // the question that is out answers this one too
    if (worker_.joinable())
        worker_.join();  // the previous worker has posted its answer and is ending
    const std::uint64_t question = ++question_;
    // Each question gets a new flag; the worker holds its own reference to it.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread([this, question, cancelled = cancelled_] {
        const bool found = hasInputDevice(*cancelled);
        if (!cancelled->load())
            runner_->post([this, question, found] { finished(question, found); });
    });
}

void MicrophoneProbe::finished(std::uint64_t question, bool hasInputDevice) {
    // A post from an earlier question is ignored.
    if (question != question_)
        return;
    if (worker_.joinable())
        worker_.join();
    // Emptied before answering, so an answer that calls ask() starts a new question instead of
    // joining this one.
    const std::vector<Answer> answers = std::exchange(waiting_, {});
    for (const Answer& answer : answers) answer(hasInputDevice);
}

}  // namespace orvela::permora
