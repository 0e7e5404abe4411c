#pragma once
// The router's holder for one page of its stack: places the page (full size, or as the settings
// panel's centred card behind a barrier), draws the transition's progress, closes a modal page
// on Escape or a tap on the barrier, and keeps Tab inside the top page.
// Thread contract: UI thread only. Owned by the router's host widget; the page is its child.

#include "app/shell/page.h"

#include <QPointer>
#include <QWidget>

namespace orvela::shell {

class PageFrame final : public QWidget {
    Q_OBJECT

public:
    PageFrame(Router* router, PagePresentation presentation, QWidget* parent);

    void setPage(Page* page);
    [[nodiscard]] Page* page() const { return page_; }
    [[nodiscard]] PagePresentation presentation() const { return presentation_; }

    // 0 = off screen (or transparent), 1 = in place.
    void setProgress(qreal progress);
    [[nodiscard]] qreal progress() const { return progress_; }

    // The card's place inside the frame when in place (panel only).
    [[nodiscard]] QRect cardRect() const;
    // Whether the barrier is drawn in its dark-mode colour.
    [[nodiscard]] bool isDark() const;

    // The top frame keeps Tab inside itself.
    void setTop(bool top) { top_ = top; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void layoutPage();
    void dismiss();

    QPointer<Router> router_;
    PagePresentation presentation_;
    QPointer<Page> page_;
    QWidget* card_ = nullptr;  // panel only
    qreal progress_ = 1.0;
    bool top_ = false;
};

}  // namespace orvela::shell
