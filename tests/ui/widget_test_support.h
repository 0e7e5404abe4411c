#pragma once
// Helpers for the widget tests: a shown, active window to put controls in, and reading a
// widget's accessible interface the way assistive tools see it.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace orvela::ui::test {

// Shows the window and makes it the active one, so focus and keyboard work as for a user.
inline void showActive(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

inline QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

inline QStringList accessibleActions(QWidget* widget) {
    QAccessibleInterface* iface = accessible(widget);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

}  // namespace orvela::ui::test
