/*
 * Turns pointer and key presses into talk turns on the VoiceInteractor. press claims the single
 * active source and starts talking only from idle. release by that source stops talking only if
 * its press started a turn. Each emits changed, and the talking calls run in tasks_.
 */
#include "app/classroom/push_to_talk_input.h"

#include <QChar>
#include <QKeyEvent>

namespace orvela::classroom {

PushToTalkInput::PushToTalkInput(VoiceInteractor& voice, QObject* parent) : QObject(parent), voice_(voice) {
    // The old key's release will no longer be ours: end its press now.
    connect(&voice_.pttKeyId, &core::ValueNotifier::changed, this, [this] {
        if (activeSource_ == InputSource::keyboard)
            release(InputSource::keyboard);
    });
}

// A second source is ignored while one holds the press: a key down during a touch changes nothing.
void PushToTalkInput::press(InputSource source) {
    if (activeSource_)
        return;
    activeSource_ = source;
    // Outside idle the source is still recorded, so its release is consumed but stops nothing.
    if (voice_.state.value() == VoiceInteractorState::idle && !pressed_) {
        pressed_ = true;
        emit changed();
        tasks_.start(voice_.startTalking(), QStringLiteral("start talking"));
        return;
    }
    emit changed();
}

void PushToTalkInput::release(InputSource source) {
    if (activeSource_ != source)
        return;
    activeSource_.reset();
    if (!pressed_) {
        emit changed();
        return;
    }
    pressed_ = false;
    emit changed();
    tasks_.start(voice_.stopTalking(), QStringLiteral("stop talking"));
}

bool PushToTalkInput::handleKey(std::int64_t logicalKeyId, KeyPhase phase) {
    const std::optional<std::int64_t> bound = voice_.pttKeyId.value();
    if (!bound || *bound != logicalKeyId)
        return false;
    switch (phase) {
        case KeyPhase::down:
            press(InputSource::keyboard);
            break;
        case KeyPhase::up:
            release(InputSource::keyboard);
            break;
        // Auto-repeats are consumed, so they neither restart a turn nor reach other handlers.
        case KeyPhase::repeat:
            break;
    }
    return true;
}

bool PushToTalkInput::handleKeyEvent(const QKeyEvent& event) {
    KeyPhase phase = KeyPhase::repeat;
    if (!event.isAutoRepeat()) {
        if (event.type() == QEvent::KeyPress) {
            phase = KeyPhase::down;
        } else if (event.type() == QEvent::KeyRelease) {
            phase = KeyPhase::up;
        } else {
            return false;
        }
    }
    return handleKey(logicalKeyId(event), phase);
}

}  // namespace orvela::classroom
