/*
 * Paints the classroom's status capsule and animates its opacity and busy highlight. setStatus
 * maps the controller's text through statusDisplay, fades the pill in or out, and turns the sweep
 * clock on only for a present busy status. The clock's ticks move sweep_, and paintEvent draws the
 * capsule, the clipped gradient and the text at the current opacity. The fade's finish handler
 * hides the widget only if no status arrived in the meantime.
 */
#include "app/classroom/status_pill.h"

#include "app/classroom/classroom_screen.h"
#include "app/classroom/classroom_style.h"
#include "app/ui/ui_paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvela::classroom {

StatusPill::StatusPill(QWidget* parent) : QLabel(parent), sweepClock_(this) {
    setAccessibleDescription(QStringLiteral("状态"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(ui::uiFont(style::kPillTextSize, QFont::DemiBold));
    connect(&sweepClock_, &RunningClock::ticked, this, [this](int ms) {
        const double period = static_cast<double>(style::kSweepPeriod.count());
        // The sweep loops every kSweepPeriod. The time modulo the period, taken as a fraction,
        // maps linearly from kSweepFrom to kSweepTo, so at half the period sweep_ sits midway
        // between them.
        sweep_ = style::kSweepFrom + (style::kSweepTo - style::kSweepFrom) * std::fmod(ms, period) / period;
        update();
    });
    hide();
}

void StatusPill::setStatus(const std::optional<QString>& status) {
    present_ = status.has_value();
    if (status) {
        const StatusDisplay display = statusDisplay(*status);
        shown_ = display.text;
        busy_ = display.busy;
        setText(shown_);
        setAccessibleName(shown_);
        updateGeometry();
        show();
        fadeTo(1);
    } else {
        // The last text stays while the pill fades out.
        fadeTo(0);
    }
    // Each new status, and each removal, restarts the sweep from its first position.
    sweep_ = style::kSweepFrom;
    sweepClock_.setWanted(present_ && busy_);
    update();
}

void StatusPill::fadeTo(double target) {
    // Stopping the running fade first keeps two animations from writing opacity_ at once. The new
    // fade starts from wherever the old one left off.
    if (fade_)
        fade_->stop();
    fade_ = ui::animate(
        this, opacity_, target, style::kPillFade, ui::style::kEaseInOut,
        [this](const QVariant& value) {
            opacity_ = value.toDouble();
            update();
        },
        [this, target] {
            // A status set during the fade-out makes present_ true again, so the pill stays shown.
            if (target == 0 && !present_) {
                hide();
                setAccessibleName(QString());
            }
        });
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int width =
        static_cast<int>(std::ceil(ui::tabularTextWidth(metrics, shown_))) + 2 * style::kPillPadding;
    return {std::max(width, style::kPillMinWidth), style::kPillMinHeight};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF box = QRectF(rect());
    const double radius = box.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    p.fillPath(capsule, style::kPillBackground);
    if (busy_ && sweepClock_.isRunning()) {
        const double centre = box.left() + sweep_ * box.width();
        const double half = style::kSweepWidth * box.width() / 2;
        QLinearGradient light(centre - half, 0, centre + half, 0);
        QColor clear = style::kSweep;
        clear.setAlpha(0);
        light.setColorAt(0, clear);
        light.setColorAt(0.5, style::kSweep);
        light.setColorAt(1, clear);
        p.save();
        p.setClipPath(capsule);
        p.fillRect(box, light);
        p.restore();
    }
    p.setPen(style::kPillText);
    p.setFont(font());
    ui::drawTabularText(p, box.adjusted(style::kPillPadding, 0, -style::kPillPadding, 0), Qt::AlignCenter,
                        shown_);
}

}  // namespace orvela::classroom
