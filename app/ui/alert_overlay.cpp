#include "app/ui/alert_overlay.h"

#include <QTextDocumentFragment>

#include "app/ui/ui_accessibility.h"
#include "app/ui/ui_animation.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace orvela::ui {

// Scales the card about its centre and fades it while it appears; removed afterwards so the
// settled card paints directly and its text stays crisp.
class AlertShowEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setProgress(double scale, double opacity) {
        scale_ = scale;
        opacity_ = opacity;
        update();
    }

    QRectF boundingRectFor(const QRectF& rect) const override {
        const qreal grow = (style::kAlertStartScale - 1) / 2;
        return rect.adjusted(-rect.width() * grow, -rect.height() * grow, rect.width() * grow,
                             rect.height() * grow);
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(opacity_);
        painter->translate(source.center());
        painter->scale(scale_, scale_);
        painter->translate(-source.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double scale_ = 1;
    double opacity_ = 1;
};

namespace {

QList<QPointer<AlertOverlay>>& registry() {
    static QList<QPointer<AlertOverlay>> alerts;
    return alerts;
}

bool takesTab(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// Where focus goes when the control that had it before an alert is gone: the first control
// that Tab reaches in the alert's context, or in the nearest ancestor of it that has one, so
// that the keyboard carries on in the page that asked and not at the window's first control.
QWidget* focusNear(QWidget* context) {
    for (QWidget* scope = context; scope && !scope->isWindow(); scope = scope->parentWidget()) {
        if (!scope->isVisible())
            continue;
        if (takesTab(scope))
            return scope;
        for (QWidget* w = scope->nextInFocusChain(); w && w != scope; w = w->nextInFocusChain()) {
            if (scope->isAncestorOf(w) && takesTab(w))
                return w;
        }
    }
    return nullptr;
}

// The narrowest width, at most `width`, at which `label` takes as many lines as at `width`: the
// lines come out even and the last one is never a lone word. Centred text looks the same
// whatever its box, so the label is narrowed and centred in the card.
int balancedWidth(const QLabel* label, int width) {
    const int height = label->heightForWidth(width);
    int fits = width;
    int tooNarrow = width / 3;
    while (fits - tooNarrow > 1) {
        const int middle = (fits + tooNarrow) / 2;
        (label->heightForWidth(middle) > height ? tooNarrow : fits) = middle;
    }
    return fits;
}

QPainterPath cardPath(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, style::kAlertRadius, style::kAlertRadius);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

AlertAction::AlertAction(const QString& text, Kind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFont(uiFont(style::kTitleSize, kind == Kind::cancel ? QFont::Normal : QFont::DemiBold));
}

QSize AlertAction::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * style::kAlertPaddingSide, style::kAlertActionHeight};
}

void AlertAction::paintEvent(QPaintEvent*) {
    // The pressed fill is painted by the card, clipped to its rounded corners.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(kind_ == Kind::destructiveConfirm ? style::kRed : style::kBlue);
    const QRect textRect = rect().adjusted(style::kAlertPaddingSide / 2, 0, -style::kAlertPaddingSide / 2, 0);
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideMiddle, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter, shown);
}

FocusShape AlertAction::focusShape() const {
    // Inside the action: the actions reach the card's edges, and the ring stays on the card.
    const qreal inset = style::kFocusRingGap + style::kFocusRingWidth + 1;
    return {QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8};
}

// ---------------------------------------------------------------------------------------------

AlertCard::AlertCard(const AlertOptions& options, QWidget* parent) : QWidget(parent) {
    ensureAccessibleFactory();
    setAccessibleName(options.title);
    if (options.content)
        setAccessibleDescription(
            options.onLinkActivated
                ? QTextDocumentFragment::fromHtml(*options.content).toPlainText().remove(QChar(0x2060))
                : *options.content);

    const auto makeLabel = [this](const QString& text, QFont font) {
        auto* label = new QLabel(text, this);
        label->setFont(std::move(font));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);  // names and service texts are never markup
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, style::kLabel);
        label->setPalette(palette);
        return label;
    };
    title_ = makeLabel(options.title, uiFont(style::kTitleSize, QFont::DemiBold));
    if (options.content) {
        content_ = makeLabel(*options.content, uiFont(options.contentSize));
        if (options.onLinkActivated) {
            content_->setTextFormat(Qt::RichText);
            content_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            content_->setFocusPolicy(Qt::StrongFocus);
            content_->installEventFilter(this);
            connect(content_, &QLabel::linkActivated, this, options.onLinkActivated);
        }
    }

    if (options.cancelText) {
        cancel_ = new AlertAction(*options.cancelText, AlertAction::Kind::cancel, this);
        connect(cancel_, &QAbstractButton::clicked, this, &AlertCard::cancelRequested);
    }
    confirm_ = new AlertAction(options.confirmText,
                               options.confirmStyle == AlertStyle::destructive
                                   ? AlertAction::Kind::destructiveConfirm
                                   : AlertAction::Kind::confirm,
                               this);
    connect(confirm_, &QAbstractButton::clicked, this, &AlertCard::confirmRequested);
    for (AlertAction* action : actions()) action->installEventFilter(this);

    // Two actions sit side by side when both texts fit in half the width; else they stack.
    const auto fitsHalf = [](const AlertAction* action) {
        return action->sizeHint().width() <= style::kAlertWidth / 2;
    };
    sideBySide_ = cancel_ && fitsHalf(cancel_) && fitsHalf(confirm_);

    setFixedWidth(style::kAlertWidth);
    setFixedHeight(heightForWidth(style::kAlertWidth));
}

QList<AlertAction*> AlertCard::actions() const {
    QList<AlertAction*> list;
    if (cancel_)
        list.append(cancel_);
    list.append(confirm_);  // always last
    return list;
}

int AlertCard::textHeight(int width) const {
    const int textWidth = width - 2 * style::kAlertPaddingSide;
    int height = style::kAlertPaddingTop + title_->heightForWidth(textWidth);
    if (content_)
        height += style::kAlertTitleGap + content_->heightForWidth(textWidth);
    return height + style::kAlertPaddingBottom;
}

int AlertCard::heightForWidth(int width) const {
    const int rows = sideBySide_ ? 1 : static_cast<int>(actions().size());
    return textHeight(width) + rows * style::kAlertActionHeight;
}

void AlertCard::resizeEvent(QResizeEvent*) {
    const int textWidth = width() - 2 * style::kAlertPaddingSide;
    int y = style::kAlertPaddingTop;
    const int titleHeight = title_->heightForWidth(textWidth);
    const auto place = [textWidth](QLabel* label, int top, int height) {
        const int balanced = balancedWidth(label, textWidth);
        label->setGeometry(style::kAlertPaddingSide + (textWidth - balanced) / 2, top, balanced, height);
    };
    place(title_, y, titleHeight);
    y += titleHeight;
    if (content_) {
        y += style::kAlertTitleGap;
        place(content_, y, content_->heightForWidth(textWidth));
    }
    y = textHeight(width());
    if (sideBySide_) {
        const int half = width() / 2;
        cancel_->setGeometry(0, y, half, style::kAlertActionHeight);
        confirm_->setGeometry(half, y, width() - half, style::kAlertActionHeight);
        return;
    }
    for (AlertAction* action : actions()) {
        action->setGeometry(0, y, width(), style::kAlertActionHeight);
        y += style::kAlertActionHeight;
    }
}

void AlertCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = cardPath(rect());
    painter.fillPath(path, style::kAlertBackground);
    painter.setClipPath(path);
    for (const AlertAction* action : actions()) {
        if (action->isDown())
            painter.fillRect(action->geometry(), style::kAlertPressed);
    }
    painter.setClipping(false);
    const qreal top = textHeight(width());
    paintHairline(painter, QLineF(0, top, width(), top), style::kSeparator);
    if (sideBySide_) {
        const qreal x = confirm_->geometry().left();
        paintHairline(painter, QLineF(x, top, x, height()), style::kSeparator);
    } else {
        for (const AlertAction* action : actions().mid(1)) {
            const qreal y = action->geometry().top();
            paintHairline(painter, QLineF(0, y, width(), y), style::kSeparator);
        }
    }
}

void AlertCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            confirm_->animateClick();
            break;
        case Qt::Key_Escape:
            if (cancel_)
                cancel_->animateClick();
            break;  // without a cancel action Escape does nothing, and goes no further
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

bool AlertCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Modal: the window's shortcuts (an Escape that closes a panel, a push-to-talk key)
        // do not fire under the alert; every key comes to the alert as a key press.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                if (watched == content_)
                    break;
                moveFocus(false);
                return true;
            case Qt::Key_Right:
            case Qt::Key_Down:
                if (watched == content_)
                    break;
                moveFocus(true);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool AlertCard::focusNextPrevChild(bool next) {
    moveFocus(next);
    return true;  // focus never leaves the alert while it is open
}

void AlertCard::moveFocus(bool next) {
    // The message's links come first, then the actions. Tab inside the message walks its links
    // (the label does that itself) and comes here after the last one.
    QList<QWidget*> list;
    if (content_ && content_->focusPolicy() != Qt::NoFocus)
        list.append(content_);
    for (AlertAction* action : actions()) list.append(action);
    const auto current = std::find(list.begin(), list.end(), focusWidget());
    qsizetype index = current == list.end() ? list.size() - 1 : current - list.begin();
    index = (index + (next ? 1 : list.size() - 1)) % list.size();
    list[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// ---------------------------------------------------------------------------------------------

AlertOverlay::AlertOverlay(QWidget* context, AlertOptions options, std::function<void(bool)> deliver)
    : QWidget(context->window()),
      options_(std::move(options)),
      deliver_(std::move(deliver)),
      context_(context) {
    QWidget* window = context->window();
    setAttribute(Qt::WA_NoMousePropagation);
    card_ = new AlertCard(options_, this);
    connect(card_, &AlertCard::confirmRequested, this, &AlertOverlay::confirm);
    connect(card_, &AlertCard::cancelRequested, this, &AlertOverlay::cancel);
    window->installEventFilter(this);
    registry().append(this);
}

AlertOverlay::~AlertOverlay() {
    registry().removeAll(this);
    registry().removeAll(nullptr);
    updateBarriers();
    if (deliver_)
        std::exchange(deliver_, nullptr)(false);
}

QList<AlertOverlay*> AlertOverlay::openAlerts(const QWidget* window) {
    QList<AlertOverlay*> list;
    for (const QPointer<AlertOverlay>& alert : registry()) {
        if (alert && !alert->closing_ && alert->parentWidget() == window)
            list.append(alert);
    }
    return list;
}

bool AlertOverlay::isTop() const {
    const QList<AlertOverlay*> open = openAlerts(parentWidget());
    return !open.isEmpty() && open.last() == this;
}

void AlertOverlay::open() {
    previousFocus_ = QApplication::focusWidget();
    // Only the newest alert shows its card: one that is closing goes at once, one that stays
    // open below comes back when this one closes. The dimming carries on from the level the
    // others reached, so the window does not brighten between two alerts.
    for (const QPointer<AlertOverlay>& other : registry()) {
        if (other && other != this && other->parentWidget() == parentWidget()) {
            other->card_->hide();
            barrier_ = std::max(barrier_, other->barrier_);
        }
    }
    setGeometry(parentWidget()->rect());
    layoutCard();
    show();
    raise();
    card_->confirmAction()->setFocus(Qt::OtherFocusReason);
    QAccessibleEvent shown(card_, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);

    effect_ = new AlertShowEffect(card_);
    card_->setGraphicsEffect(effect_);
    const double barrierFrom = barrier_;
    animate(
        this, 0.0, 1.0, options_.showDuration, style::kEaseOut,
        [this, barrierFrom](const QVariant& value) {
            const double t = value.toDouble();
            barrier_ = barrierFrom + (1 - barrierFrom) * t;
            if (effect_)
                effect_->setProgress(style::kAlertStartScale + (1 - style::kAlertStartScale) * t, t);
            updateBarriers();
        },
        [this] {
            card_->setGraphicsEffect(nullptr);  // deletes the effect
            effect_ = nullptr;
        });
}

void AlertOverlay::confirm() {
    if (closing_)
        return;
    QPointer<AlertOverlay> self(this);
    if (const auto callback = options_.onConfirm)
        callback();
    // The callback may have opened another alert over this one, or closed the window.
    if (self && !closing_ && isTop())
        finish(true);
}

void AlertOverlay::cancel() {
    if (closing_)
        return;
    QPointer<AlertOverlay> self(this);
    if (const auto callback = options_.onCancel)
        callback();
    if (self && !closing_)
        finish(false);
}

void AlertOverlay::finish(bool value) {
    closing_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the page while it fades
    // Hand focus back to where it was, or to the alert below when this one covered it.
    const QList<AlertOverlay*> below = openAlerts(parentWidget());
    if (!below.isEmpty())
        below.last()->card_->show();
    if (previousFocus_ && previousFocus_->isVisible())
        previousFocus_->setFocus(Qt::OtherFocusReason);
    else if (!below.isEmpty())
        below.last()->card()->confirmAction()->setFocus(Qt::OtherFocusReason);
    else if (QWidget* near = focusNear(context_))
        near->setFocus(Qt::OtherFocusReason);
    else if (QWidget* focus = QApplication::focusWidget(); focus && card_->isAncestorOf(focus))
        focus->clearFocus();
    if (deliver_)
        std::exchange(deliver_, nullptr)(value);

    const double from = barrier_;
    animate(
        this, from, 0.0, style::kAlertHideDuration, style::kEaseOut,
        [this](const QVariant& v) {
            barrier_ = v.toDouble();
            if (!effect_) {
                effect_ = new AlertShowEffect(card_);
                card_->setGraphicsEffect(effect_);
            }
            effect_->setProgress(1, barrier_);
            updateBarriers();
        },
        [this] { deleteLater(); });
}

void AlertOverlay::layoutCard() {
    const QSize size = card_->size();
    card_->move((width() - size.width()) / 2, std::max(style::kAlertMargin, (height() - size.height()) / 2));
}

void AlertOverlay::updateBarriers() {
    for (const QPointer<AlertOverlay>& alert : registry()) {
        if (alert && alert->parentWidget() == parentWidget())
            alert->update();
    }
}

double AlertOverlay::barrierAlpha() const {
    // The barriers of stacked alerts add up to one dimming layer, as dark as the darkest of
    // them: each adds only what the ones below it have not dimmed yet.
    double below = 0;
    for (const QPointer<AlertOverlay>& alert : registry()) {
        if (alert == this)
            break;
        if (alert && alert->parentWidget() == parentWidget())
            below = std::max(below, alert->barrier_);
    }
    const double full = style::kBarrier.alphaF();
    const double reached = full * below;
    const double wanted = full * std::max(below, barrier_);
    return reached >= 1 ? 0 : (wanted - reached) / (1 - reached);
}

void AlertOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor barrier = style::kBarrier;
    barrier.setAlphaF(barrierAlpha());
    painter.fillRect(rect(), barrier);
}

void AlertOverlay::mousePressEvent(QMouseEvent* event) {
    // The barrier takes every click so nothing below reacts; it closes the alert only where
    // the options allow it.
    event->accept();
    if (options_.barrierDismiss == BarrierDismiss::yes && !card_->geometry().contains(event->pos()) &&
        isTop())
        finish(false);
}

bool AlertOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvela::ui
