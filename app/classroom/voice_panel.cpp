/*
 * Builds the push-to-talk panel in two parts. EndingPill scales a capsule in and out from its
 * bottom-left corner. VoicePanel places the button, the level panel and the pill at fixed
 * positions. The panel re-reads the interactor's state, endingText and levels on every change of
 * any of them and passes them to its children, so the children keep no copy of the interactor's
 * values.
 */
#include "app/classroom/voice_panel.h"

#include "app/classroom/classroom_style.h"
#include "app/classroom/level_panel.h"
#include "app/classroom/push_to_talk_button.h"
#include "app/ui/ui_paint.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvela::classroom {

// ---- ending pill ----

EndingPill::EndingPill(QWidget* parent) : QLabel(parent) {
    // The pill is drawn over the panel and must not take presses meant for the area under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(ui::uiFont(style::kEndingTextSize, QFont::DemiBold));
    hide();
}

// The text only changes while the pill is present. When it goes away, the last text stays painted
// while the pill shrinks.
void EndingPill::setEnding(const std::optional<QString>& text, bool talking) {
    const bool present = talking && text.has_value();
    if (present) {
        if (*text != shown_) {
            shown_ = *text;
            setText(shown_);
            setAccessibleName(shown_);
            update();
        }
    }
    // Only a change of presence restarts the animation. A new countdown text alone just repaints.
    if (present == present_)
        return;
    present_ = present;
    if (present)
        show();
    // The old animation stops and a new one starts from the current grow_. Reversing halfway, for
    // example at grow 0.4, shrinks from 0.4 instead of jumping.
    if (animation_)
        animation_->stop();
    animation_ = ui::animate(
        this, grow_, present ? 1.0 : 0.0, style::kEndingResize, ui::style::kEaseInOut,
        [this](const QVariant& value) {
            grow_ = value.toDouble();
            update();
        },
        [this] {
            // Checked when the animation finishes because a later setEnding may have made the pill
            // present again, and then it must stay visible.
            if (!present_)
                hide();
        });
}

QSize EndingPill::sizeHint() const {
    // Measures with tabular digits, so every countdown digit gives the same width and the pill
    // never resizes between seconds.
    const double width =
        ui::tabularTextWidth(QFontMetricsF(font()), QStringLiteral("9 秒后结束")) + 2 * style::kEndingPadding;
    return {static_cast<int>(std::ceil(width)), style::kEndingHeight};
}

void EndingPill::paintEvent(QPaintEvent*) {
    // At zero scale nothing would be visible, so painting is skipped.
    if (grow_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Grows from its bottom-left corner, next to the button.
    p.translate(0, height());
    // Scales about the point (0, height) instead of the origin. With height 28 and grow 0.5, the
    // top-left corner is drawn at (0, 14) and the bottom-left stays at (0, 28).
    p.scale(grow_, grow_);
    p.translate(0, -height());
    const QRectF box = QRectF(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(capsule, style::kEndingBackground);
    p.setPen(style::kEndingText);
    p.setFont(font());
    ui::drawTabularText(p, box, Qt::AlignCenter, shown_);
}

// ---- panel ----

VoicePanel::VoicePanel(VoiceInteractor& voice, QWidget* parent, std::function<int(int)> randomBelow)
    : QWidget(parent),
      voice_(voice),
      button_(new PushToTalkButton(voice, this, randomBelow)),
      ending_(new EndingPill(this)),
      levels_(new LevelPanel(this, randomBelow)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    const int side = PushToTalkButton::kSide;
    button_->move(0, 0);
    // The level panel on the button's middle line, the ending text above it.
    const int column = side + style::kPanelGap;
    const int levelTop = (side - style::kLevelHeight) / 2;
    // Shifts the level panel left by half of kSide minus kPushSide. sizeHint subtracts the same
    // amount, so the panel's width ends exactly at the level panel's right edge.
    levels_->move(column - (side - style::kPushSide) / 2, levelTop);
    const QSize ending = ending_->sizeHint();
    // The pill sits on the level panel's left edge, half of kAreaGap above it.
    ending_->setGeometry(
        QRect(QPoint(levels_->x(), levelTop - style::kAreaGap / 2 - ending.height()), ending));
    for (core::ValueNotifier* holder :
         std::initializer_list<core::ValueNotifier*>{&voice_.state, &voice_.endingText, &voice_.levels})
        connect(holder, &core::ValueNotifier::changed, this, [this] { sync(); });
    // The first sync gives the children the interactor's current values before any change arrives.
    sync();
}

QSize VoicePanel::sizeHint() const {
    const int side = PushToTalkButton::kSide;
    return {side + style::kPanelGap - (side - style::kPushSide) / 2 + style::kLevelWidth, side};
}

void VoicePanel::sync() {
    const VoiceInteractorState state = voice_.state.value();
    levels_->setVoiceState(state);
    levels_->setLevels(voice_.levels.value());
    ending_->setEnding(voice_.endingText.value(), state == VoiceInteractorState::talking);
}

}  // namespace orvela::classroom
