#include "app/ui/scroll_indicator.h"

#include "app/ui/ui_style.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace orvela::ui {

namespace {

constexpr char kScrolling[] = "scrolling";

QString sheet() {
    const QColor c = style::kScrollIndicator;
    const QString colour =
        QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    const int side = style::kScrollIndicatorWidth;
    return QStringLiteral(
               "QScrollBar { background: transparent; border: none; margin: 0; }"
               "QScrollBar:vertical { width: %1px; }"
               "QScrollBar:horizontal { height: %1px; }"
               "QScrollBar::handle { background: transparent; border-radius: %2px; min-height: 24px; "
               "min-width: 24px; }"
               "QScrollBar[scrolling=\"true\"]::handle { background: %3; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: "
               "none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(side)
        .arg(side / 2.0)
        .arg(colour);
}

void setScrolling(QScrollBar* bar, bool scrolling) {
    if (bar->property(kScrolling).toBool() == scrolling)
        return;
    bar->setProperty(kScrolling, scrolling);
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->update();
}

void watch(QScrollBar* bar) {
    bar->setStyleSheet(sheet());
    auto* rest = new QTimer(bar);
    rest->setSingleShot(true);
    rest->setInterval(style::kScrollIndicatorLinger);
    QObject::connect(rest, &QTimer::timeout, bar, [bar] { setScrolling(bar, false); });
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [bar, rest] {
        setScrolling(bar, true);
        rest->start();
    });
    QObject::connect(bar, &QScrollBar::sliderPressed, bar, [bar, rest] {
        setScrolling(bar, true);
        rest->stop();
    });
    QObject::connect(bar, &QScrollBar::sliderReleased, rest, qOverload<>(&QTimer::start));
}

}  // namespace

void useScrollIndicator(QAbstractScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    watch(area->verticalScrollBar());
    watch(area->horizontalScrollBar());
}

}  // namespace orvela::ui
