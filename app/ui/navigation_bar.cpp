/*
 * Builds a top bar: a centred title label, plus leading and trailing PlainButtons that the bar
 * owns. replace() swaps a button and relays out. layoutChildren runs after every replace and
 * resize and keeps the title centred between whichever buttons exist. paintEvent draws only the
 * bottom hairline.
 */
#include "app/ui/navigation_bar.h"

#include "app/ui/plain_button.h"
#include "app/ui/ui_accessibility.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace orvela::ui {

NavigationBar::NavigationBar(const QString& title, QWidget* parent) : QWidget(parent) {
    ensureAccessibleFactory();
    title_ = new QLabel(this);
    title_->setFont(uiFont(style::kTitleSize, QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    QPalette colors = title_->palette();
    colors.setColor(QPalette::WindowText, style::kLabel);
    title_->setPalette(colors);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTitle(title);
}

void NavigationBar::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
}

QString NavigationBar::title() const {
    return title_->text();
}

PlainButton* NavigationBar::setLeading(const QString& text) {
    return replace(leading_, text);
}

PlainButton* NavigationBar::setTrailing(const QString& text) {
    return replace(trailing_, text);
}

// The old button is deleted first. An empty text leaves the slot null, and the call returns null.
PlainButton* NavigationBar::replace(QPointer<PlainButton>& slot, const QString& text) {
    delete slot.data();
    slot = text.isEmpty() ? nullptr : new PlainButton(text, this);
    // A child created after its parent is already shown stays hidden until show() is called.
    if (slot)
        slot->show();
    layoutChildren();
    return slot;
}

QSize NavigationBar::sizeHint() const {
    return {320, style::kNavigationBarHeight};
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void NavigationBar::layoutChildren() {
    const int padding = style::kNavigationBarPadding;
    int side = 0;  // the title stays centred: both sides reserve the wider button's width
    for (PlainButton* button : {leading_.data(), trailing_.data()}) {
        if (button)
            side = std::max(side, button->sizeHint().width());
    }
    if (leading_)
        leading_->setGeometry(padding, 0, leading_->sizeHint().width(), height());
    if (trailing_) {
        const int w = trailing_->sizeHint().width();
        trailing_->setGeometry(width() - padding - w, 0, w, height());
    }
    // For buttons 60 and 90 wide, both sides reserve 90 plus the padding. With no buttons, only
    // the padding is reserved.
    const int inset = side ? side + padding : padding;
    // Clamped so that a bar narrower than both reserves gives the title zero width, never a
    // negative one.
    title_->setGeometry(inset, 0, std::max(0, width() - 2 * inset), height());
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The line is centred half its width above the bottom, so all of it falls inside the bar.
    const qreal y = height() - hairlineWidth(painter) / 2;
    paintHairline(painter, QLineF(0, y, width(), y), style::kSeparator);
}

}  // namespace orvela::ui
