/*
 * Draws and drives the round push-to-talk button. Pointer presses and the bound key go to
 * PushToTalkInput, whose changed signal animates the press scale. The voice interactor's state
 * picks the face and runs the RunningClock while processing or responding. Each tick stores the
 * elapsed time, which turns the spinner; while responding, it also schedules blinks at random
 * intervals drawn from randomBelow_. Focus, hide and shortcut events are handled so the bound key
 * reaches this widget and a press ends once its release can no longer arrive here.
 */
#include "app/classroom/push_to_talk_button.h"

#include "app/classroom/classroom_screen.h"
#include "app/classroom/classroom_style.h"
#include "app/ui/ui_paint.h"
#include "assets/asset_paths.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

namespace orvela::classroom {

using std::chrono::milliseconds;

namespace {

// Twelve spokes and one turn per second, so each spoke leads for about 83 ms.
constexpr int kSpinnerSpokes = 12;
constexpr int kSpinnerTurnMs = 1000;

}  // namespace

PushToTalkButton::PushToTalkButton(VoiceInteractor& voice, QWidget* parent,
                                   std::function<int(int)> randomBelow)
    : QAbstractButton(parent),
      voice_(voice),
      input_(voice),
      randomBelow_(std::move(randomBelow)),
      clock_(this) {
    // Without an injected source, draws uniformly from [0, n) with the global generator.
    if (!randomBelow_)
        randomBelow_ = [](int n) {
            return static_cast<int>(QRandomGenerator::global()->bounded(n));
        };
    setText(QStringLiteral("按住说话"));
    setAccessibleName(text());
    setToolTip(QStringLiteral("按住说话，松开发送"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The size is fixed so a layout cannot squeeze the room the pressed disc grows into.
    setFixedSize(sizeHint());
    // A pointer (mouse or touch, which Qt turns into a mouse press) holds the button.
    connect(this, &QAbstractButton::pressed, this, [this] { input_.press(InputSource::touch); });
    // Ends only the touch source's press; PushToTalkInput ignores a release from a source that
    // does not own the press.
    connect(this, &QAbstractButton::released, this, [this] { input_.release(InputSource::touch); });
    connect(&input_, &PushToTalkInput::changed, this, [this] { onInputChanged(); });
    connect(&voice_.state, &core::ValueNotifier::changed, this,
            [this] { setVoiceState(voice_.state.value()); });
    connect(&clock_, &RunningClock::ticked, this, [this](int ms) { tick(ms); });
    // Applies the current state at once, since the connection above only reports later changes.
    setVoiceState(voice_.state.value());
}

void PushToTalkButton::setVoiceState(VoiceInteractorState state) {
    state_ = state;
    setAccessibleDescription(voiceStateName(state));
    const bool moving =
        state == VoiceInteractorState::processing || state == VoiceInteractorState::responding;
    // A fresh start for each phase: the eyes open, the first blink after the usual wait.
    clock_.setWanted(false);
    // Switching off first makes a move from processing to responding restart the clock instead of
    // continuing it; tick resets the blink when it receives an elapsed time of 0.
    clock_.setWanted(moving);
    update();
}

void PushToTalkButton::onInputChanged() {
    const bool pressed = input_.pressed();
    // The input also emits changed when only its active source changes; only a change of `pressed`
    // animates.
    if (pressed == wasPressed_)
        return;
    wasPressed_ = pressed;
    // The running animation is stopped and the new one starts from the current scale_. A release
    // halfway, at 1.05, shrinks from 1.05 back to 1.0.
    if (scaleAnimation_)
        scaleAnimation_->stop();
    scaleAnimation_ =
        ui::animate(this, scale_, pressed ? style::kPushPressedScale : 1.0, style::kPushScaleDuration,
                    ui::style::kEaseOut, [this](const QVariant& value) {
                        scale_ = value.toDouble();
                        update();
                    });
}

void PushToTalkButton::tick(int elapsedMs) {
    // At each restart the eyes open and the first blink comes after nextBlinkDelay of a random
    // value in [0, kBlinkRandomDelayMs].
    if (elapsedMs == 0) {
        blinkStartedAt_ = -1;
        blink_ = 0;
        nextBlinkAt_ = static_cast<int>(nextBlinkDelay(randomBelow_(style::kBlinkRandomDelayMs + 1)).count());
    }
    elapsed_ = elapsedMs;
    // Blinks only while responding; during processing, ticks just advance elapsed_ for the
    // spinner.
    if (state_ == VoiceInteractorState::responding) {
        if (blinkStartedAt_ < 0 && elapsedMs >= nextBlinkAt_)
            blinkStartedAt_ = nextBlinkAt_;
        if (blinkStartedAt_ >= 0) {
            const milliseconds since(elapsedMs - blinkStartedAt_);
            blink_ = blinkValue(since);
            // Once the blink is over, the eyes open fully and the next blink is scheduled from
            // this tick: at elapsed 5000 with a delay of 3000 ms, it starts at 8000.
            if (since >= blinkDuration()) {
                blink_ = 0;
                nextBlinkAt_ =
                    elapsedMs +
                    static_cast<int>(nextBlinkDelay(randomBelow_(style::kBlinkRandomDelayMs + 1)).count());
                blinkStartedAt_ = -1;
            }
        }
    }
    update();
}

// Hits count only inside the disc as currently scaled, so the square's corners do not press.
bool PushToTalkButton::hitButton(const QPoint& position) const {
    const QPointF centre = QRectF(rect()).center();
    const double radius = style::kPushSide / 2.0 * scale_;
    return std::hypot(position.x() - centre.x(), position.y() - centre.y()) <= radius;
}

bool PushToTalkButton::event(QEvent* event) {
    // The bound key is the button's own: no shortcut takes it first.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const std::optional<std::int64_t> bound = voice_.pttKeyId.value();
        // Accepting the override makes Qt deliver the key as a key press to this widget instead of
        // firing a shortcut.
        if (bound && *bound == logicalKeyId(*key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void PushToTalkButton::keyPressEvent(QKeyEvent* event) {
    // Only the bound key talks; Space and Return do not press this button.
    if (input_.handleKeyEvent(*event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void PushToTalkButton::keyReleaseEvent(QKeyEvent* event) {
    // Unbound keys go to QWidget, skipping QAbstractButton, whose own Space handling would press
    // and release the button.
    if (input_.handleKeyEvent(*event))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void PushToTalkButton::focusOutEvent(QFocusEvent* event) {
    // The key's release will go elsewhere: end the keyboard's press now.
    input_.release(InputSource::keyboard);
    QAbstractButton::focusOutEvent(event);
}

void PushToTalkButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Asks for the keyboard once it is on screen, so the bound key works without a click.
    QTimer::singleShot(0, this, [this] {
        // Runs after the show has finished; does nothing if the button was hidden again or its
        // window is not active.
        if (!isVisible() || !window()->isActiveWindow())
            return;
        // Not away from another control the user is working with (a field, an open alert).
        const QWidget* focus = QApplication::focusWidget();
        // Focus is taken only when nothing has it, the focused widget is hidden, or focus sits on
        // an ancestor of this button.
        if (!focus || !focus->isVisible() || focus->isAncestorOf(this))
            setFocus(Qt::OtherFocusReason);
    });
}

void PushToTalkButton::hideEvent(QHideEvent* event) {
    // A hidden button cannot be released by its pointer or keep a turn open.
    input_.release(InputSource::touch);
    // Both sources are released; release ignores the one that holds no press.
    input_.release(InputSource::keyboard);
    QAbstractButton::hideEvent(event);
}

void PushToTalkButton::paintSpinner(QPainter& p, QPointF centre) const {
    const double outer = style::kSpinnerSide / 2.0;
    const double inner = outer * 0.45;
    const double thickness = style::kSpinnerSide * 0.09;
    // The leading spoke: at elapsed 2250 ms, 250 × 12 / 1000 gives spoke 3.
    const int step = (elapsed_ % kSpinnerTurnMs) * kSpinnerSpokes / kSpinnerTurnMs;
    p.save();
    p.translate(centre);
    for (int i = 0; i < kSpinnerSpokes; ++i) {
        // Age counts spokes behind the leader, fading the alpha from 1.0 at age 0 to 0.25 at age
        // 11.
        const int age = (step - i + kSpinnerSpokes) % kSpinnerSpokes;
        QColor colour = style::kEyes;
        colour.setAlphaF(1.0 - 0.75 * age / (kSpinnerSpokes - 1));
        p.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(360.0 * i / kSpinnerSpokes);
        // Inset by half the thickness so the round caps stay within kSpinnerSide.
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2));
        p.restore();
    }
    p.restore();
}

void PushToTalkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Translate, scale and translate back, so the press scales around the centre rather than the
    // top-left corner.
    p.translate(centre);
    p.scale(scale_, scale_);
    p.translate(-centre);

    const double radius = style::kPushSide / 2.0;
    // The disc: lighter at the top left, as if lit from above.
    QRadialGradient shade(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    shade.setColorAt(0, style::kPushDisc.lighter(115));
    shade.setColorAt(1, style::kPushDiscDark);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(style::kPushRing, style::kPushRingWidth));
    // Inset by half the pen width so the stroke lies inside the disc's edge.
    const double ring = radius - style::kPushRingWidth / 2;
    p.drawEllipse(centre, ring, ring);

    switch (state_) {
        case VoiceInteractorState::idle:
        case VoiceInteractorState::talking: {
            const double ratio = devicePixelRatioF();
            // The cached image is rebuilt when the device pixel ratio changes, for example after
            // the window moves to another screen.
            if (waveform_.isNull() || waveform_.devicePixelRatio() != ratio) {
                const QSize side(assets::kWaveformIconSize, assets::kWaveformIconSize);
                waveform_ =
                    assets::icon(QString::fromLatin1(assets::kWaveformIcon)).pixmap(side, ratio).toImage();
            }
            const double half = assets::kWaveformIconSize / 2.0;
            p.drawImage(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half), waveform_);
            break;
        }
        case VoiceInteractorState::processing:
            paintSpinner(p, centre);
            break;
        case VoiceInteractorState::responding:
            p.setPen(Qt::NoPen);
            p.setBrush(style::kEyes);
            for (const QRectF& eye : eyeRects(centre, blink_))
                p.drawRoundedRect(eye, style::kEyeRadius, style::kEyeRadius);
            break;
    }
}

ui::FocusShape PushToTalkButton::focusShape() const {
    // Around the disc at rest: the ring does not breathe with the press.
    const double radius = style::kPushSide / 2.0;
    const QPointF centre = QRectF(rect()).center();
    return {QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), radius};
}

}  // namespace orvela::classroom
