#pragma once
// Keyboard focus shown only to keyboard users. One application-wide watcher tracks how the
// user last moved about: Tab, Backtab or an arrow key turns the ring on, a mouse, touch or pen
// press turns it off, so a click or a page that focuses a control by itself shows nothing.
// While it is on, a ring follows the focused control's shape: 3 px in system blue at 60 %,
// 2 px outside the shape, with a 1 px white inner edge so it reads on every board colour.
// The ring is a widget of its own above the control, in the nearest ancestor with room for
// it, so the control's own bounds never clip it.
//
//   class ToggleSwitch final : public QAbstractButton, public ui::FocusRingShape {
//       ui::FocusShape focusShape() const override { return {rect(), height() / 2.0}; }
//   };
//
// A focused widget without a FocusRingShape (nor a shaped widget whose focus proxy it is)
// shows no ring. Thread contract: UI thread only.

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace orvela::ui {

// A rounded rectangle in the widget's own coordinates: the outline the ring follows.
struct FocusShape {
    QRectF rect;
    qreal radius = 0;
};

class FocusRingShape {
public:
    FocusRingShape();
    virtual ~FocusRingShape() = default;
    [[nodiscard]] virtual FocusShape focusShape() const = 0;
};

class FocusRingWidget;

class FocusIndicator final : public QObject {
    Q_OBJECT
public:
    // The watcher of this application, installed on first use.
    static FocusIndicator* instance();

    // Whether focus is shown now: the keyboard moved focus since the last pointer press.
    [[nodiscard]] bool keyboardInUse() const { return keyboard_; }
    // Whether `widget` shows its focus now; widgets that draw a focused look of their own ask this.
    [[nodiscard]] static bool showsFocus(const QWidget* widget);
    // The ring's widget while one shows, else null (for tests).
    [[nodiscard]] QWidget* ring() const;

Q_SIGNALS:
    void keyboardInUseChanged(bool inUse);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusIndicator();
    void setKeyboardInUse(bool inUse);
    void follow();

    bool keyboard_ = false;
    QPointer<FocusRingWidget> ring_;
};

}  // namespace orvela::ui
