/*
 * A frameless QLineEdit that paints its own rounded background and reshapes input instead of
 * refusing it. Typed or pasted text passes through FieldValidator, which updateValidator installs
 * only for digits or a length limit and reruns over the current text when either rule changes.
 * textChanged and enabled or read-only changes decide whether the clear action shows.
 * selectionChanged drives dropSelection, which collapses selections while selection is off.
 */
#include "app/ui/text_field.h"

#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QValidator>

#include <algorithm>

namespace orvela::ui {
namespace {

// Filters what is typed or pasted, then applies the maximum length. A pasted
// "138 0013-8000" in a digits field becomes "13800138000" instead of the whole paste being
// refused, and the length is counted after the filtering. Too long a result loses the end of
// what was just inserted (the characters before the cursor), never what was there before.
class FieldValidator final : public QValidator {
public:
    FieldValidator(TextField::Input input, int maxLength, QObject* parent)
        : QValidator(parent), input_(input), maxLength_(maxLength) {}

    // Always returns Acceptable after rewriting the text, so nothing is refused. The digits pass
    // counts only the kept characters before the cursor. With a limit of 11, pasting "99" at the
    // start of "1380013800" gives "991380013800" with the cursor at 2: excess 1, cut 1, leaving
    // "91380013800" with the cursor at 1. truncate handles whatever the cut before the cursor
    // could not.
    State validate(QString& text, int& position) const override {
        if (input_ == TextField::Input::digits) {
            QString digits;
            int newPosition = 0;
            for (int i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    continue;
                digits.append(c);
                if (i < position)
                    ++newPosition;
            }
            text = digits;
            position = newPosition;
        }
        if (maxLength_ >= 0 && text.size() > maxLength_) {
            const int excess = int(text.size()) - maxLength_;
            const int cut = std::min(excess, position);
            text.remove(position - cut, cut);
            position -= cut;
            text.truncate(maxLength_);
        }
        return Acceptable;
    }

private:
    TextField::Input input_;
    int maxLength_;
};

// A grey disc with a white cross whose strokes run from a third to two thirds of the side (about
// 5.6 to 11.4 for 17), drawn in logical units onto a pixmap with 3× the pixels.
QIcon clearIcon() {
    const int side = style::kClearButtonSide;
    const qreal ratio = 3;  // drawn at a high resolution so it stays sharp on dense screens
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kClearButton);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setPen(QPen(style::kOnFill, 1.6, Qt::SolidLine, Qt::RoundCap));
    const qreal a = side * 0.33;
    const qreal b = side * 0.67;
    painter.drawLine(QPointF(a, a), QPointF(b, b));
    painter.drawLine(QPointF(a, b), QPointF(b, a));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

TextField::TextField(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    if (!placeholder.isEmpty())
        setAccessibleName(placeholder);
    setFont(uiFont(style::kTitleSize));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(style::kTextFieldPadding - 2, 0, style::kTextFieldPadding / 2, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, style::kLabel);
    colors.setColor(QPalette::PlaceholderText, style::kPlaceholder);
    colors.setColor(QPalette::Highlight, style::kBlue);
    setPalette(colors);

    clear_ = new QAction(clearIcon(), QStringLiteral("清除"), this);
    clear_->setToolTip(QStringLiteral("清除"));
    addAction(clear_, TrailingPosition);
    // clear() emits textChanged but not textEdited, so the edit is signalled here for listeners of
    // user edits; an already empty field signals nothing.
    connect(clear_, &QAction::triggered, this, [this] {
        if (text().isEmpty())
            return;
        clear();
        Q_EMIT textEdited(QString());
    });
    connect(this, &QLineEdit::textChanged, this, &TextField::updateClearAction);
    connect(this, &QLineEdit::selectionChanged, this, &TextField::dropSelection);
    updateClearAction();
    setSelectionEnabled(selectionEnabled_);
}

void TextField::setInput(Input input) {
    input_ = input;
    updateValidator();
    updateHints();
}

void TextField::setMaxLength(int maxLength) {
    maxLength_ = maxLength;
    updateValidator();
}

// The old validator is a child of this field and is deleted first; plain text without a limit gets
// none. The current text is then validated with the cursor at its end, so setMaxLength(11) on 13
// digits drops the last 2. setText runs only on a change.
void TextField::updateValidator() {
    delete validator();
    setValidator(input_ == Input::text && maxLength_ < 0 ? nullptr
                                                         : new FieldValidator(input_, maxLength_, this));
    // What is there already obeys the new rules (setText skips validation of unchanged text).
    QString current = text();
    int position = int(current.size());
    if (validator())
        validator()->validate(current, position);
    if (current != text())
        setText(current);
}

void TextField::setObscured(bool obscured) {
    setEchoMode(obscured ? Password : Normal);
    updateHints();
}

// Built from both settings, so an obscured digits field keeps ImhDigitsOnly.
void TextField::updateHints() {
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (input_ == Input::digits)
        hints |= Qt::ImhDigitsOnly;
    if (isObscured())
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText;
    setInputMethodHints(hints);
}

// Turning selection off removes the context menu and drops any current selection; dragging text
// out stays off either way.
void TextField::setSelectionEnabled(bool enabled) {
    selectionEnabled_ = enabled;
    setContextMenuPolicy(enabled ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    setDragEnabled(false);
    dropSelection();
}

void TextField::setSurface(Surface surface) {
    surface_ = surface;
    update();
}

QSize TextField::sizeHint() const {
    return {QLineEdit::sizeHint().width(), style::kTextFieldHeight};
}

QSize TextField::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), style::kTextFieldHeight};
}

void TextField::setClearable(bool clearable) {
    clearable_ = clearable;
    updateClearAction();
}

// Shows only while the field is clearable, non-empty, enabled and editable at once.
void TextField::updateClearAction() {
    clear_->setVisible(clearable_ && !text().isEmpty() && isEnabled() && !isReadOnly());
}

// Runs on every selectionChanged, so with selection off a selection collapses as soon as it
// appears; the cursor is saved and restored around deselect so the caret stays put.
void TextField::dropSelection() {
    if (selectionEnabled_ || !hasSelectedText())
        return;
    const int cursor = cursorPosition();
    deselect();
    setCursorPosition(cursor);
}

// Without selection a double click only moves the caret instead of selecting a word.
void TextField::mouseDoubleClickEvent(QMouseEvent* event) {
    if (selectionEnabled_) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
}

void TextField::mouseMoveEvent(QMouseEvent* event) {
    if (selectionEnabled_)
        QLineEdit::mouseMoveEvent(event);
}

// Accepted and dropped, so these shortcuts neither act nor reach the parent.
void TextField::keyPressEvent(QKeyEvent* event) {
    if (!selectionEnabled_ && (event->matches(QKeySequence::SelectAll) ||
                               event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ReadOnlyChange)
        updateClearAction();
}

void TextField::paintEvent(QPaintEvent* event) {
    const QRectF box = rect();
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(box, style::kTextFieldRadius, style::kTextFieldRadius);
        painter.fillPath(path,
                         surface_ == Surface::onWhite ? style::kGroupedBackground : style::kRowBackground);
    }
    QLineEdit::paintEvent(event);
}

// Same rect and radius as the painted fill, so the ring follows the field's outline.
FocusShape TextField::focusShape() const {
    return {rect(), style::kTextFieldRadius};
}

}  // namespace orvela::ui
