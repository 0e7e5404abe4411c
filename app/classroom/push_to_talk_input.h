#pragma once
// The push-to-talk control's input logic, apart from its looks: a touch (pointer) press or the
// bound keyboard key starts a turn, and its release ends it. One source owns a press from its
// press to its release; the other is ignored meanwhile, and a press while a turn is still being
// judged or answered starts nothing.
//
//   PushToTalkInput input(voice);
//   input.press(InputSource::touch);       // pointer down
//   input.release(InputSource::touch);     // pointer up or cancelled
//   if (input.handleKeyEvent(*keyEvent)) keyEvent->accept();
//
// The bound key is read from the voice's `pttKeyId` at each event, so a binding changed in the
// settings applies at once; a key held while its binding changes ends its press as its release would.
//
// Thread contract: UI thread only; `voice` outlives the input.

#include "app/classroom/voice_interactor.h"
#include "app/core/task_scope.h"
#include "app/ui/logical_key.h"

#include <QObject>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace orvela::classroom {

// The logical key ids of the preferences (see app/ui/logical_key.h).
using ui::kNonCharacterKeyBase;
using ui::logicalKeyId;

class PushToTalkInput final : public QObject {
    Q_OBJECT

public:
    enum class KeyPhase { down, up, repeat };

    explicit PushToTalkInput(VoiceInteractor& voice, QObject* parent = nullptr);

    void press(InputSource source);
    void release(InputSource source);
    // Returns whether the event was handled (only the bound key's events are).
    bool handleKey(std::int64_t logicalKeyId, KeyPhase phase);
    // The same for a key press or release event; auto-repeated events count as repeats.
    bool handleKeyEvent(const QKeyEvent& event);

    [[nodiscard]] std::optional<InputSource> activeSource() const { return activeSource_; }
    [[nodiscard]] bool pressed() const { return pressed_; }

signals:
    // `pressed` or `activeSource` changed.
    void changed();

private:
    VoiceInteractor& voice_;
    std::optional<InputSource> activeSource_;
    bool pressed_ = false;
    core::TaskScope tasks_;
};

}  // namespace orvela::classroom
