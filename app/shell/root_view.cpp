#include "app/shell/root_view.h"

#include "app/shell/logger.h"
#include "app/shell/shell_style.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTranslator>
#include <QWidget>

namespace orvela::shell {

namespace {

const QLocale kLocale(QLocale::Chinese, QLocale::China);

void installQtTranslations() {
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

// STAND-IN ARTWORK: a drawn placeholder used only while the product icon is absent from the
// resources.
QIcon standInIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        painter.fillPath(tile, style::kSystemBlue);
        painter.setPen(QPen(Qt::white, size * 0.1));
        painter.drawEllipse(QRectF(size * 0.27, size * 0.27, size * 0.46, size * 0.46));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/assets/appicon/app_%1.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon.isNull() ? standInIcon() : icon;
}

void configureApplication() {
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
