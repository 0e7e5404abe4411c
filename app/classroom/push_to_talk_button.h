#pragma once
// The round push-to-talk button: held by a touch, the mouse or the bound keyboard key, it records
// while held (through PushToTalkInput). It grows to 1.1 while pressed; its face shows a waveform
// when idle or talking, a spinner while the turn is judged and two blinking eyes while the
// pupil answers. It takes the keyboard focus when shown, so the bound key works at once.
// Accessible as a push button named "按住说话", described by the voice state in Chinese.
// Thread contract: UI thread. The voice outlives the button.

#include "app/classroom/push_to_talk_input.h"
#include "app/classroom/running_clock.h"
#include "app/ui/focus_ring.h"
#include "app/ui/ui_animation.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include <functional>

namespace orvela::classroom {

class PushToTalkButton final : public QAbstractButton, public ui::FocusRingShape {
    Q_OBJECT
public:
    // The disc and the room it grows into while pressed.
    static constexpr int kSide = 100;

    explicit PushToTalkButton(VoiceInteractor& voice, QWidget* parent = nullptr,
                              std::function<int(int)> randomBelow = {});

    [[nodiscard]] PushToTalkInput& input() { return input_; }
    [[nodiscard]] VoiceInteractorState voiceState() const { return state_; }
    [[nodiscard]] double scale() const { return scale_; }
    [[nodiscard]] double blink() const { return blink_; }
    // The spinner or the blink is animating.
    [[nodiscard]] bool isAnimating() const { return clock_.isRunning(); }

    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] ui::FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& position) const override;

private:
    void setVoiceState(VoiceInteractorState state);
    void onInputChanged();
    void tick(int elapsedMs);
    void paintSpinner(QPainter& p, QPointF centre) const;

    VoiceInteractor& voice_;
    PushToTalkInput input_;
    std::function<int(int)> randomBelow_;
    VoiceInteractorState state_ = VoiceInteractorState::idle;
    bool wasPressed_ = false;
    double scale_ = 1.0;
    QPointer<ui::VisibleAnimation> scaleAnimation_;
    RunningClock clock_;
    int elapsed_ = 0;
    int nextBlinkAt_ = 0;
    int blinkStartedAt_ = -1;
    double blink_ = 0;
    QImage waveform_;
};

}  // namespace orvela::classroom
