#pragma once
// Accessible roles of the controls that are not plain Qt widgets of the right kind: the alert
// card is a dialog, a list row that does nothing when pressed is a list item, the activity
// indicator a progress bar, the avatar a graphic, the navigation bar a tool bar. Buttons,
// switches and check boxes derive from QAbstractButton and get Qt's own button interface
// (role, "press"/"toggle" action while enabled, name from the text).

class QAbstractButton;

namespace orvela::ui {

// Installs the factory once per process; every control that needs it calls this.
void ensureAccessibleFactory();

// A push button that is one of a set of which one is chosen (a board tool): assistive tools see
// a push button that is checkable and checked while chosen, told when that changes, described
// only by its description (not by a tooltip that repeats its name).
void makeAccessibleChoice(QAbstractButton* button);
void setAccessibleChosen(QAbstractButton* button, bool chosen);

}  // namespace orvela::ui
