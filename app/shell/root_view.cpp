/*
 * Applies the shared look in two steps. configureApplication runs once per process and sets the
 * default locale, installs Qt's translations for it, sets a pixel-sized font and sets the
 * application icon. configureRootWindow then gives one window the locale, the title and the icon.
 * It copies QApplication's window icon, so it should follow configureApplication.
 */
#include "app/shell/root_view.h"

#include "app/shell/logger.h"
#include "app/shell/shell_style.h"
#include "assets/asset_paths.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

namespace orvela::shell {

namespace {

const QLocale kLocale(QLocale::Chinese, QLocale::China);

void installQtTranslations() {
    // The translator is parented to qApp so that it lives as long as the application. When loading
    // fails it is deleted at once, since it was never installed.
    auto* translator = new QTranslator(qApp);
    if (translator->load(kLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        appLogger().warning(QStringLiteral("Failed to load Qt's Chinese translations from ") +
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        delete translator;
    }
}

void installFont() {
    QFont font(style::kFontFamily);
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points: the desktop's font DPI (Xft.dpi, QT_FONT_DPI) must not scale the text.
    font.setPixelSize(style::kDefaultFontPx);
    QApplication::setFont(font);
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    // One file is added per listed size, and Qt picks the closest one for each place the icon is
    // drawn.
    for (const int size : assets::kAppIconSizes) icon.addFile(assets::appIconPath(size), QSize(size, size));
    return icon;
}

void configureApplication() {
    // The static flag makes every later call return at once, so translators, font and icon are
    // never installed twice.
    static bool configured = false;
    if (configured)
        return;
    configured = true;
    QLocale::setDefault(kLocale);
    installQtTranslations();
    installFont();
    QApplication::setWindowIcon(applicationIcon());
}

void configureRootWindow(QWidget* rootView) {
    rootView->setLocale(kLocale);
    QWidget* window = rootView->window();
    window->setWindowTitle(QStringLiteral("Orvela"));
    window->setWindowIcon(QApplication::windowIcon());
}

}  // namespace orvela::shell
