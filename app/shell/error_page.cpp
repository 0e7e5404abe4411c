/*
 * Builds the page shown for a location that matches nothing. It has a bar offering only a way
 * back, a bold title, the location in grey and, when a cause is given, a smaller grey line beneath
 * it, all centred between stretches. Going back pops this page from its router, or goes to "/"
 * when the pop fails.
 */
#include "app/shell/error_page.h"

#include "app/shell/page_bar.h"
#include "app/shell/router.h"
#include "app/shell/shell_style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvela::shell {

namespace {

// Makes a centred, wrapping, mouse-selectable label in the given pixel size and text colour, with
// its accessible name set to the same text so screen readers announce what is shown.
QLabel* textLabel(const QString& text, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAccessibleName(text);
    return label;
}

}  // namespace

ErrorPage::ErrorPage(const QString& location, const QString& cause, QWidget* parent) : Page(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, style::kPageBackground);
    setPalette(palette);

    auto* bar = new PageBar(QString(), this);
    connect(bar, &PageBar::backRequested, this, &ErrorPage::goBack);

    auto* title = textLabel(QStringLiteral("页面不存在"), style::kBodyPx, style::kLabel, this);
    title->setObjectName(QStringLiteral("errorTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    auto* where = textLabel(location, style::kSubtitlePx, style::kSystemGrey, this);
    where->setObjectName(QStringLiteral("errorLocation"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(bar);
    // The stretches of 1 above and 2 below set the text block about a third of the way down the
    // free space.
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(where);
    if (!cause.isEmpty())
        layout->addWidget(textLabel(cause, style::kCaptionPx, style::kSystemGrey, this));
    layout->addStretch(2);
}

void ErrorPage::goBack() {
    Router* router = this->router();
    // Without a router there is nowhere to go, so the click is ignored.
    if (!router)
        return;
    if (!router->pop(this))
        router->go(QStringLiteral("/"));
}

}  // namespace orvela::shell
