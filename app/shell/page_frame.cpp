/*
 * Holds one router page. For most presentations the frame simply fills itself with the page. For
 * modalPanel it holds a PanelCard of style::kPanelSize centred over a translucent barrier.
 * setProgress drives the transition: it slides the card between just below the frame and its
 * place, and scales the barrier's alpha. Presses outside the card and unmodified Escape close the
 * page through the router's pop, and the top frame keeps Tab focus within itself.
 */
#include "app/shell/page_frame.h"

#include "app/shell/router.h"
#include "app/shell/shell_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvela::shell {

namespace {

// The panel's card: its rounded background drawn with anti-aliasing, the page inside clipped one
// pixel within that edge, so the page's own (aliased) clip never shows.
class PanelCard final : public QWidget {
public:
    explicit PanelCard(QWidget* parent) : QWidget(parent) {}

    // The page becomes the card's child and stops filling its own background, so the card's
    // anti-aliased rounded rectangle shows at the corners.
    void setPage(QWidget* page) {
        page_ = page;
        page->setParent(this);
        page->setAutoFillBackground(false);
        layoutPage();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(page_ ? page_->palette().color(QPalette::Window) : style::kGroupedBackground);
        painter.drawRoundedRect(QRectF(rect()), style::kPanelRadius, style::kPanelRadius);
    }
    void resizeEvent(QResizeEvent*) override { layoutPage(); }

private:
    void layoutPage() {
        if (!page_)
            return;
        page_->setGeometry(rect());
        QPainterPath inner;
        // The mask is inset one pixel with a radius one smaller. The aliased polygon edge of the
        // QRegion therefore falls inside the smooth edge that paintEvent draws.
        inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), style::kPanelRadius - 1,
                             style::kPanelRadius - 1);
        page_->setMask(QRegion(inner.toFillPolygon().toPolygon()));
    }

    QPointer<QWidget> page_;
};

}  // namespace

PageFrame::PageFrame(Router* router, PagePresentation presentation, QWidget* parent)
    : QWidget(parent), router_(router), presentation_(presentation) {
    setFocusPolicy(Qt::NoFocus);
    if (presentation_ == PagePresentation::modalPanel) {
        setAttribute(Qt::WA_TranslucentBackground);
        card_ = new PanelCard(this);
    }
}

void PageFrame::setPage(Page* page) {
    page_ = page;
    // card_ exists only for modalPanel, which is what makes this cast valid.
    if (card_)
        static_cast<PanelCard*>(card_)->setPage(page);
    else
        page->setParent(this);
    page->show();
    layoutPage();
}

QRect PageFrame::cardRect() const {
    QRect card(QPoint(0, 0), style::kPanelSize);
    card.moveCenter(rect().center());
    return card;
}

bool PageFrame::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void PageFrame::setProgress(qreal progress) {
    progress_ = progress;
    layoutPage();
    update();
}

void PageFrame::layoutPage() {
    if (card_) {
        const QRect inPlace = cardRect();
        // This is the shift that puts the card's top at the frame's bottom edge. With a height of
        // 800 and a card top of 200 the shift is 600: progress 0.5 moves the card down 300,
        // progress 0 puts its top at 800, just out of view, and progress 1 leaves it in place.
        const int offscreen = height() - inPlace.top();
        card_->setGeometry(
            inPlace.translated(0, static_cast<int>(std::lround((1.0 - progress_) * offscreen))));
    } else if (page_) {
        page_->setGeometry(rect());
    }
}

void PageFrame::resizeEvent(QResizeEvent*) {
    layoutPage();
}

void PageFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (presentation_ != PagePresentation::modalPanel) {
        // Full-size frames paint the page's window colour behind it, while panel frames draw only
        // the barrier.
        if (page_)
            painter.fillRect(rect(), page_->palette().color(QPalette::Window));
        return;
    }
    const int alpha = isDark() ? style::kBarrierAlphaDark : style::kBarrierAlphaLight;
    // The barrier's alpha grows linearly with progress; at 0.5 it is half of kBarrierAlphaDark or
    // kBarrierAlphaLight.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(alpha * progress_))));
}

void PageFrame::mousePressEvent(QMouseEvent* event) {
    // The press is tested against the card's in-place rectangle, not its current moving geometry.
    // Presses inside it fall through to QWidget.
    if (presentation_ == PagePresentation::modalPanel && !cardRect().contains(event->position().toPoint())) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PageFrame::keyPressEvent(QKeyEvent* event) {
    // This applies to every presentation, not only modal ones. Requiring a depth above 1 keeps the
    // bottom page from being popped. The frame sees only key events its focused child left
    // unhandled.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && router_ &&
        router_->depth() > 1) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PageFrame::dismiss() {
    // QPointer guards against either the router or the page already being destroyed.
    if (router_ && page_)
        router_->pop(page_.data());
}

bool PageFrame::focusNextPrevChild(bool next) {
    // Frames other than the top one use Qt's default Tab handling.
    if (!top_)
        return QWidget::focusNextPrevChild(next);
    // Walk the window's focus chain from the focused widget, staying inside this frame.
    QWidget* start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget* candidate = start;
    // The walk ends when it returns to `start` or reaches null; the guard caps its length if the
    // chain never comes back.
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == start)
            break;
        // Only descendants that are visible within this frame, enabled and accept Tab focus
        // qualify; the first one found takes the focus.
        if (isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // With no candidate, focus stays where it is rather than leaving the frame.
    return false;
}

}  // namespace orvela::shell
