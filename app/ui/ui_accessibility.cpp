/*
 * Gives assistive tools roles, states and a press action for custom controls through one factory,
 * installed once per process. The factory answers for the listed class names and for buttons
 * marked as choices by a dynamic property. For anything else it returns null, so Qt's own
 * interfaces apply. Row roles and states are read from the row on every call.
 */
#include "app/ui/ui_accessibility.h"

#include "app/ui/list_row.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace orvela::ui {
namespace {

// A button's press as the one action a screen reader offers, while it can be pressed.
class PressableAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    // The press action is listed first, and only while canPress holds.
    QStringList actionNames() const override {
        QStringList names;
        if (canPress())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    // Any other action goes to the base; animateClick shows the press and emits clicked as a real
    // click would.
    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (canPress())
            static_cast<QAbstractButton*>(widget())->animateClick();
    }

protected:
    virtual bool canPress() const = 0;
};

// A row is a button while pressable and an item of the list otherwise; it can change after
// the interface was made (a trailing switch arrives), so the role is decided on every call.
class ListRowAccessible final : public PressableAccessible {
public:
    explicit ListRowAccessible(ListRow* row) : PressableAccessible(row) {}

    QAccessible::Role role() const override {
        return pressable() ? QAccessible::Button : QAccessible::ListItem;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = row()->isDown();
        // A row of a choice says which one is chosen.
        state.checkable = row()->isCheckable();
        // checked is reported only for checkable rows.
        state.checked = row()->isCheckable() && row()->isChecked();
        return state;
    }

protected:
    bool canPress() const override { return pressable() && row()->isEnabled(); }

private:
    ListRow* row() const { return static_cast<ListRow*>(widget()); }
    bool pressable() const { return row()->isPressable(); }
};

// The property's existence marks a choice button for the factory, which checks it when the
// interface is made; its bool value is whether the button is chosen.
constexpr char kChosenProperty[] = "orvelaAccessibleChosen";

class ChoiceAccessible final : public PressableAccessible {
public:
    explicit ChoiceAccessible(QAbstractButton* button) : PressableAccessible(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->property(kChosenProperty).toBool();
        state.pressed = button()->isDown();
        return state;
    }

    // The description is the widget's own with no fallback; the name is the accessible name when
    // set, else the default one.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return button()->accessibleDescription();
        if (t == QAccessible::Name && !button()->accessibleName().isEmpty())
            return button()->accessibleName();
        return QAccessibleWidget::text(t);
    }

protected:
    bool canPress() const override { return button()->isEnabled(); }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // Qt asks the factory for each class name up the object's class chain, starting with its own;
    // matching the object's own name answers on the first ask.
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && button->property(kChosenProperty).isValid() &&
        className == QLatin1String(button->metaObject()->className()))
        return new ChoiceAccessible(button);
    if (className == QLatin1String("orvela::ui::AlertCard"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String("orvela::ui::ActivityIndicator"))
        return new QAccessibleWidget(widget, QAccessible::ProgressBar);
    if (className == QLatin1String("orvela::ui::Avatar"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (className == QLatin1String("orvela::ui::NavigationBar"))
        return new QAccessibleWidget(widget, QAccessible::ToolBar);
    if (className == QLatin1String("orvela::ui::ListSection"))
        return new QAccessibleWidget(widget, QAccessible::List);
    if (className == QLatin1String("orvela::ui::ListRow"))
        return new ListRowAccessible(static_cast<ListRow*>(widget));
    return nullptr;
}

}  // namespace

void makeAccessibleChoice(QAbstractButton* button) {
    ensureAccessibleFactory();
    button->setProperty(kChosenProperty, false);
}

void setAccessibleChosen(QAbstractButton* button, bool chosen) {
    // An unchanged value sends nothing; otherwise the event marks only the checked flag as
    // changed.
    if (button->property(kChosenProperty).toBool() == chosen)
        return;
    button->setProperty(kChosenProperty, chosen);
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void ensureAccessibleFactory() {
    // The static's initializer runs once, so repeated calls install the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleFor);
        return true;
    }();
    (void)installed;
}

}  // namespace orvela::ui
