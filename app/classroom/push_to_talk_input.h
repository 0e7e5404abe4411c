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
// Thread contract: UI thread only; `voice` outlives the input.

#include "app/classroom/voice_interactor.h"

#include <QObject>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace orvela::classroom {

// Logical key ids, the way preferences store the push-to-talk key: the (lower-case) code point
// of a character key, Space = 32; any other key 0x100000000 + its Qt::Key.
inline constexpr std::int64_t kNonCharacterKeyBase = 0x100000000LL;
[[nodiscard]] std::int64_t logicalKeyId(int qtKey);
[[nodiscard]] std::int64_t logicalKeyId(const QKeyEvent& event);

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
};

}  // namespace orvela::classroom
