#pragma once
// A round check mark: a grey ring when off, a blue disc with a white tick when on. Checkable, so
// a click or Space toggles it; assistive tools see a check box named by its accessible name
// (the consent text beside it, for instance). The login consent row uses the 32 px size.

#include "app/ui/focus_ring.h"

#include <QAbstractButton>

namespace orvela::ui {

class CheckBox final : public QAbstractButton, public FocusRingShape {
    Q_OBJECT
public:
    explicit CheckBox(int side = 0, QWidget* parent = nullptr);  // 0: the standard 22 px

    // The mark is `side` across; the widget keeps a few pixels around it for the focus ring.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    int side_;
};

}  // namespace orvela::ui
