/*
 * Draws one grouped-list row as a button and lays out its parts. A trailing widget becomes a child
 * placed at the right edge. paintEvent fills from the right: chevron, then the trailing widget's
 * left edge, then the grey text, and the title and subtitle get what is left, elided to fit. The
 * pressed fill is clipped to the parent ListSection's card path, and focusShape keeps the ring
 * inside the row. Setters store state, then refresh the accessible description, geometry or paint
 * as each needs.
 */
#include "app/ui/list_row.h"
#include "app/ui/return_press.h"

#include "app/ui/list_section.h"
#include "app/ui/ui_accessibility.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QPainter>
#include <QPainterPath>

namespace orvela::ui {

ListRow::ListRow(const QString& title, QWidget* parent)
    : QAbstractButton(parent), titleColor_(style::kLabel) {
    ensureAccessibleFactory();
    setText(title);
    setAccessibleName(title);
    setFont(uiFont(style::kTitleSize));
    setIconSize(QSize(style::kRowIconSide, style::kRowIconSide));
    setFocusPolicy(Qt::StrongFocus);
    // Installs the shared filter so that Return or Enter clicks the row while it has focus, just
    // as Space does.
    pressOnReturn(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ListRow::setSubtitle(const QString& subtitle) {
    subtitle_ = subtitle;
    updateDescription();
    updateGeometry();
    update();
}

void ListRow::setChevron(bool shown) {
    chevron_ = shown;
    update();
}

void ListRow::setTrailingText(const QString& text) {
    trailingText_ = text;
    updateDescription();
    update();
}

// Any previous trailing widget is deleted, because the row owns it. A null argument only removes
// it and leaves pressability as it was.
void ListRow::setTrailingWidget(QWidget* widget) {
    delete trailingWidget_.data();
    trailingWidget_ = widget;
    if (widget) {
        widget->setParent(this);
        // With no name of its own, the widget is announced by the row's title, so a switch reads
        // as the setting it changes.
        if (widget->accessibleName().isEmpty())
            widget->setAccessibleName(text());
        widget->show();
        // The row stops taking focus and presses, so clicks and Tab reach the widget instead of
        // the row.
        setPressable(false);
    }
    layoutTrailing();
}

void ListRow::setPressable(bool pressable) {
    pressable_ = pressable;
    // An unpressable row also leaves the Tab chain; otherwise keyboard focus would land on a row
    // that does nothing.
    setFocusPolicy(pressable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ListRow::setTitleColor(const QColor& color) {
    titleColor_ = color;
    update();
}

// Subtitle and trailing text are joined by one space, and empty parts are dropped; both empty
// gives an empty description. For example, subtitle "Mic" and trailing "On" give "Mic On".
void ListRow::updateDescription() {
    QStringList parts;
    if (!subtitle_.isEmpty())
        parts.append(subtitle_);
    if (!trailingText_.isEmpty())
        parts.append(trailingText_);
    setAccessibleDescription(parts.join(QLatin1Char(' ')));
}

int ListRow::textLeft() const {
    // The title starts after the padding, and also after the icon side plus its gap when an icon
    // is set.
    return style::kRowPadding + (icon().isNull() ? 0 : style::kRowIconSide + style::kRowIconGap);
}

QSize ListRow::sizeHint() const {
    const int height = subtitle_.isEmpty() ? style::kRowHeight : style::kRowWithSubtitleHeight;
    // Width counts only the icon and the unelided title; trailing items are not counted. Height
    // depends only on whether there is a subtitle.
    return {QFontMetrics(font()).horizontalAdvance(text()) + textLeft() + 2 * style::kRowPadding, height};
}

QSize ListRow::minimumSizeHint() const {
    // The minimum width leaves no room for the title, so a narrow row elides it rather than
    // growing.
    return {textLeft() + style::kRowPadding, sizeHint().height()};
}

bool ListRow::hitButton(const QPoint& pos) const {
    // An unpressable row never registers a press, so it never emits clicked or shows the pressed
    // fill.
    return pressable_ && rect().contains(pos);
}

void ListRow::resizeEvent(QResizeEvent*) {
    layoutTrailing();
}

void ListRow::layoutTrailing() {
    if (!trailingWidget_)
        return;
    // The widget's own size hint is capped at half the row's width and its full height. It is
    // right-aligned at the padding and centred vertically. For a 400×44 row and a 60×30 hint, the
    // widget goes at x = 400 − padding − 60 and y = 7.
    const QSize size = trailingWidget_->sizeHint().boundedTo(QSize(width() / 2, height()));
    trailingWidget_->setGeometry(width() - style::kRowPadding - size.width(), (height() - size.height()) / 2,
                                 size.width(), size.height());
}

void ListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressable_ && isDown()) {
        // Keep the fill inside the section's rounded corners.
        painter.save();
        // The section's path is in section coordinates, and shifting it by −pos() moves it into
        // the row's. Outside a ListSection the fill is not clipped.
        if (const auto* section = qobject_cast<const ListSection*>(parentWidget()))
            painter.setClipPath(section->cardPath().translated(-pos()));
        painter.fillRect(rect(), style::kPressedFill);
        painter.restore();
    }

    if (!icon().isNull()) {
        const QRect iconRect(style::kRowPadding, (height() - style::kRowIconSide) / 2, style::kRowIconSide,
                             style::kRowIconSide);
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }

    // A running right edge: each trailing element takes its space from here and moves it left.
    int right = width() - style::kRowPadding;
    if (chevron_) {
        const QRectF chevron(right - style::kChevronWidth, (height() - style::kChevronHeight) / 2.0,
                             style::kChevronWidth, style::kChevronHeight);
        painter.setPen(
            QPen(style::kChevron, style::kChevronStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Insetting the points by half the stroke keeps the round caps and join inside the
        // chevron's rectangle.
        const qreal inset = style::kChevronStroke / 2;
        const QPointF points[] = {{chevron.left() + inset, chevron.top() + inset},
                                  {chevron.right() - inset, chevron.center().y()},
                                  {chevron.left() + inset, chevron.bottom() - inset}};
        painter.drawPolyline(points, 3);
        right = int(chevron.left()) - style::kRowTrailingGap;
    }
    // When there is a trailing widget, its laid-out x replaces any chevron edge as the limit.
    if (trailingWidget_)
        right = trailingWidget_->x() - style::kRowTrailingGap;
    const QFont body = font();
    if (!trailingText_.isEmpty()) {
        painter.setFont(body);
        painter.setPen(style::kGrey);
        const int w = QFontMetrics(body).horizontalAdvance(trailingText_);
        painter.drawText(QRect(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, trailingText_);
        right -= w + style::kRowTrailingGap;
    }

    const int left = textLeft();
    // Clamped at zero for when trailing items reach past the title's start.
    const int textWidth = std::max(0, right - left);
    const QColor title = isEnabled() ? titleColor_ : style::kDisabledText;
    painter.setFont(body);
    painter.setPen(title);
    const QFontMetrics titleMetrics(body);
    const QString shownTitle = titleMetrics.elidedText(text(), Qt::ElideRight, textWidth);
    if (subtitle_.isEmpty()) {
        painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    } else {
        const QFont small = uiFont(style::kSubtitleSize);
        const QFontMetrics smallMetrics(small);
        const int block = titleMetrics.height() + smallMetrics.height();
        // The title and subtitle lines are centred as one block. For a 60 px row with lines of 20
        // and 16 px, the block is 36 and the top is 12.
        const int top = (height() - block) / 2;
        painter.drawText(QRect(left, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shownTitle);
        painter.setFont(small);
        painter.setPen(style::kSecondaryLabel);
        painter.drawText(QRect(left, top + titleMetrics.height(), textWidth, smallMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         smallMetrics.elidedText(subtitle_, Qt::ElideRight, textWidth));
    }
}

FocusShape ListRow::focusShape() const {
    // Inside the row: rows fill their section edge to edge, and a ring outside would cover the
    // neighbouring rows' text.
    const qreal inset = style::kFocusRingGap + style::kFocusRingWidth + 1;
    // The inset is the ring's gap plus its width plus one pixel, so a ring drawn that far outside
    // the shape still ends within the row. The radius shrinks by the same amount, keeping its
    // curve concentric with the section's corners.
    return {QRectF(rect()).adjusted(inset, inset, -inset, -inset), style::kSectionRadius - inset};
}

}  // namespace orvela::ui
