/*
 * Stacks an optional caption label and its rows with no spacing, then paints a rounded card under
 * the rows and hairlines between visible neighbours. cardPath is also read by each ListRow to clip
 * its pressed fill, so the card and the fill share one outline.
 */
#include "app/ui/list_section.h"

#include "app/ui/list_row.h"
#include "app/ui/ui_accessibility.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvela::ui {

ListSection::ListSection(const QString& header, QWidget* parent) : QWidget(parent) {
    ensureAccessibleFactory();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // With an empty header there is no label and no accessible name, and the card starts at the
    // top edge.
    if (!header.isEmpty()) {
        setAccessibleName(header);
        header_ = new QLabel(header, this);
        header_->setFont(uiFont(style::kCaptionSize));
        // The bottom margin and bottom alignment keep the caption just above the card, however
        // tall the header is.
        header_->setContentsMargins(style::kRowPadding, 0, style::kRowPadding, 6);
        header_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        header_->setFixedHeight(style::kSectionHeaderHeight);
        QPalette colors = header_->palette();
        colors.setColor(QPalette::WindowText, style::kSecondaryLabel);
        header_->setPalette(colors);
        layout_->addWidget(header_);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ListRow* ListSection::addRow(const QString& title) {
    auto* row = new ListRow(title, this);
    addRow(row);
    return row;
}

void ListSection::addRow(ListRow* row) {
    row->setParent(this);
    layout_->addWidget(row);
    update();
}

QList<ListRow*> ListSection::rows() const {
    return findChildren<ListRow*>(Qt::FindDirectChildrenOnly);
}

QPainterPath ListSection::cardPath() const {
    QRectF card = rect();
    // The card begins on the pixel below the header label.
    if (header_)
        card.setTop(header_->geometry().bottom() + 1);
    QPainterPath path;
    path.addRoundedRect(card, style::kSectionRadius, style::kSectionRadius);
    return path;
}

void ListSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(cardPath(), style::kRowBackground);
    const QList<ListRow*> list = rows();
    ListRow* previous = nullptr;
    for (ListRow* row : list) {
        // Hidden rows are skipped, so a separator only falls between rows that both show.
        if (!row->isVisible())
            continue;
        if (previous) {
            // Each separator is inset to the upper row's text start and runs to the right edge. It
            // is centred half a hairline above the lower row, so it ends at that row's top.
            const qreal y = row->geometry().top() - hairlineWidth(painter) / 2;
            paintHairline(painter, QLineF(previous->textLeft(), y, width(), y), style::kSeparator);
        }
        previous = row;
    }
}

}  // namespace orvela::ui
