#pragma once
// The look every window of the application shares, set once per process: Chinese (mainland)
// as the only locale, Qt's own Chinese texts for its standard buttons, Noto Sans CJK SC as the
// font at a size in pixels (so the desktop's font scaling never changes a layout), and the
// product's icon.
// Thread contract: UI thread only, after the QApplication exists.

#include <QIcon>

class QWidget;

namespace orvela::shell {

// Sets locale, translations, font and window icon for the process. Idempotent.
void configureApplication();

// The product's icon in all its sizes.
[[nodiscard]] QIcon applicationIcon();

// Titles the window that holds `rootView` "Orvela" and gives it the icon.
void configureRootWindow(QWidget* rootView);

}  // namespace orvela::shell
