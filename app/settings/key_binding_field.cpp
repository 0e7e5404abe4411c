/*
 * A focusable control that shows the bound key's label and, while capturing, turns the next key
 * press into a logical key id for the callback. It is disabled until setOnChanged receives a
 * non-empty callback. Capture starts from a left click, a bare Return, Enter or Space, or an
 * assistive press action. It ends on a captured key or when focus is lost. While capturing,
 * event() swallows shortcut overrides, key presses and key releases before QWidget sees them.
 */
#include "app/settings/key_binding_field.h"

#include "app/ui/logical_key.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvela::settings {

namespace style = ui::style;

namespace {

constexpr int kMinimumWidth = 80;
constexpr int kPaddingX = 12;
constexpr int kPaddingY = 6;
constexpr qreal kRadius = 4;

// In pixels, like the rest of the screens: it keeps its size whatever the desktop's text scale.
QFont labelFont() {
    return ui::uiFont(style::kSubtitleSize);
}

// A push button for assistive tools: pressing it starts the capture.
class KeyBindingFieldAccessible final : public QAccessibleWidget {
public:
    explicit KeyBindingFieldAccessible(QWidget* field) : QAccessibleWidget(field, QAccessible::Button) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is offered only while the field is enabled, and never twice.
        if (widget()->isEnabled() && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        // The focus action also starts a capture; on a disabled field both actions are ignored and
        // do not reach the base class.
        if (action == pressAction() || action == setFocusAction()) {
            if (widget()->isEnabled())
                static_cast<KeyBindingField*>(widget())->startCapture();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* fieldAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("orvela::settings::KeyBindingField") && object && object->isWidgetType())
        return new KeyBindingFieldAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

KeyBindingField::KeyBindingField(QWidget* parent) : QWidget(parent) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&fieldAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    // Reached by Tab like any control: it takes keys only while capturing, so Tab moves on.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("绑定语音按键"));
    setToolTip(QStringLiteral("点击后按下想要绑定的按键"));
    // setOnChanged enables the field once it has a callback.
    setEnabled(false);
    refreshAccessibility();
}

void KeyBindingField::setKeyId(std::optional<std::int64_t> keyId) {
    // An unchanged id sends no accessibility event and causes no relayout or repaint.
    if (keyId_ == keyId)
        return;
    keyId_ = keyId;
    refreshAccessibility();
    // The label's width feeds sizeHint, so a new key can change the field's size.
    updateGeometry();
    update();
}

void KeyBindingField::setOnChanged(OnChanged onChanged) {
    onChanged_ = std::move(onChanged);
    // An empty callback disables the field, and changeEvent then drops its focus.
    setEnabled(static_cast<bool>(onChanged_));
}

QString KeyBindingField::label() const {
    return keyId_ ? ui::logicalKeyLabel(*keyId_) : QString();
}

QSize KeyBindingField::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // A label 30 pixels wide gives 30 + 24 = 54, so the width is raised to 80; a label 100 wide
    // gives 124.
    const int width = std::max(kMinimumWidth, metrics.horizontalAdvance(label()) + 2 * kPaddingX);
    return {width, metrics.height() + 2 * kPaddingY};
}

void KeyBindingField::startCapture() {
    if (!isEnabled())
        return;
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Capture follows whether focus was actually taken, because the captured key arrives only
    // through focus.
    setCapturing(hasFocus());
}

void KeyBindingField::setCapturing(bool capturing) {
    if (capturing_ == capturing)
        return;
    capturing_ = capturing;
    update();  // the highlight
}

ui::FocusShape KeyBindingField::focusShape() const {
    return {QRectF(rect()), kRadius};
}

bool KeyBindingField::event(QEvent* event) {
    // Losing focus ends the capture first, so the checks below already see it as stopped.
    if (event->type() == QEvent::FocusOut)
        setCapturing(false);
    if (isEnabled() && hasFocus() && !capturing_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool opens =
            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // Auto-repeat is ignored, so a Space held down after being captured does not reopen the
        // capture with its repeats.
        if (opens && !key->isAutoRepeat() && key->modifiers() == Qt::NoModifier) {
            setCapturing(true);
            event->accept();
            return true;
        }
    }
    // Before QWidget::event, which would move focus on Tab and let shortcuts run.
    if (isEnabled() && hasFocus() && capturing_) {
        switch (event->type()) {
            // Accepting the override stops application shortcuts from taking the key, so it
            // arrives here as a KeyPress.
            case QEvent::ShortcutOverride:
                event->accept();
                return true;
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                // Repeats and key 0 are swallowed without ending the capture, so the field keeps
                // waiting for a real key.
                if (!key->isAutoRepeat() && key->key() != 0) {
                    setCapturing(false);
                    if (onChanged_)
                        onChanged_(ui::logicalKeyId(*key));
                }
                event->accept();
                return true;
            }
            // Releases are swallowed too, including the release of the key that was just captured.
            case QEvent::KeyRelease:
                event->accept();
                return true;
            default:
                break;
        }
    }
    return QWidget::event(event);
}

void KeyBindingField::mousePressEvent(QMouseEvent* event) {
    // The press gave the field the focus; it goes no further, so that the page does not take
    // the focus away again.
    if (event->button() == Qt::LeftButton)
        startCapture();
    // The event is accepted for every button, so no press reaches the page.
    event->accept();
}

void KeyBindingField::changeEvent(QEvent* event) {
    // Clearing focus sends FocusOut, which also ends any capture.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && hasFocus())
        clearFocus();
    QWidget::changeEvent(event);
}

void KeyBindingField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The half-pixel inset puts the 1-pixel border on pixel centres so it draws crisp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::kGrey, 1));
    // Alpha 38 of 255 gives a tint of about 15% of the blue while capturing.
    painter.setBrush(capturing_ ? QColor(style::kBlue.red(), style::kBlue.green(), style::kBlue.blue(), 38)
                                : style::kRowBackground);
    painter.drawRoundedRect(box, kRadius, kRadius);
    painter.setFont(labelFont());
    painter.setPen(style::kLabel);
    painter.drawText(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY), Qt::AlignCenter, label());
}

void KeyBindingField::refreshAccessibility() {
    setAccessibleDescription(label());
    // The event tells assistive tools to reread the description, which is empty when no key is
    // bound.
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace orvela::settings
