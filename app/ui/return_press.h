#pragma once
// Return and Enter press a focused push button, as Space does: keyboard users expect both.
//
//   ui::pressOnReturn(signInButton);
//
// Thread contract: UI thread only; the filter lives as long as the application.

class QAbstractButton;

namespace orvela::ui {

void pressOnReturn(QAbstractButton* button);

}  // namespace orvela::ui
