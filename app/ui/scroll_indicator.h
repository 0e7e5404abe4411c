#pragma once
// The scroll views' indicator: a thin rounded bar (3 px, grey at 40 %) without arrows or a
// frame, in place of the desktop's scroll bar. It floats over the view's edge (the text keeps
// the whole width), shows while the view scrolls and for a moment after, then fades back to
// nothing. The view scrolls by wheel, keys and touch; the bar takes no clicks.
//
//   ui::useScrollIndicator(report);  // a QPlainTextEdit, a QTextBrowser, a QScrollArea
//
// Thread contract: UI thread only; the indicator lives as long as the view.

class QAbstractScrollArea;

namespace orvela::ui {

void useScrollIndicator(QAbstractScrollArea* area);

}  // namespace orvela::ui
