/*
 * Turns an unmodified Return or Enter press, keypad included, into a click on a focused, enabled
 * button. One filter object, parented to the application, is shared by every button passed to
 * pressOnReturn.
 */
#include "app/ui/return_press.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace orvela::ui {

namespace {

class ReturnPress final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        // The cast relies on this filter being installed only by pressOnReturn, which takes
        // buttons.
        auto* button = static_cast<QAbstractButton*>(watched);
        // Only the focused button's own key: a key a child left alone passes on to the page.
        if (!button->isEnabled() || !button->hasFocus())
            return false;
        // An auto-repeat is consumed without clicking, so holding the key down clicks once.
        if (!key->isAutoRepeat())
            button->animateClick();
        return true;
    }
};

}  // namespace

void pressOnReturn(QAbstractButton* button) {
    // The filter is created on first use and again if it has been destroyed, since the QPointer
    // clears itself.
    static QPointer<ReturnPress> filter;
    if (!filter)
        filter = new ReturnPress(QCoreApplication::instance());
    button->installEventFilter(filter);
}

}  // namespace orvela::ui
