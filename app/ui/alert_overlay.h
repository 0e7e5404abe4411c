#pragma once
// The widgets behind showAlert: the dimming barrier over the whole window (AlertOverlay), the
// card in its middle (AlertCard, accessible as a dialog) and the card's actions (AlertAction,
// push buttons named by their texts). Screens use showAlert; tests reach the widgets here.
// Thread contract: UI thread only.

#include "app/ui/alert.h"
#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace orvela::ui {

class AlertShowEffect;

class AlertAction final : public QAbstractButton, public FocusRingShape {
    Q_OBJECT
public:
    enum class Kind { cancel, confirm, destructiveConfirm };

    AlertAction(const QString& text, Kind kind, QWidget* parent);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
};

class AlertCard final : public QWidget {
    Q_OBJECT
public:
    AlertCard(const AlertOptions& options, QWidget* parent);

    [[nodiscard]] AlertAction* confirmAction() const { return confirm_; }
    [[nodiscard]] AlertAction* cancelAction() const { return cancel_; }  // null without cancel text
    [[nodiscard]] QList<AlertAction*> actions() const;
    [[nodiscard]] bool actionsSideBySide() const { return sideBySide_; }
    [[nodiscard]] int heightForWidth(int width) const override;

Q_SIGNALS:
    void confirmRequested();
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveFocus(bool next);
    [[nodiscard]] int textHeight(int width) const;

    QLabel* title_ = nullptr;
    QLabel* content_ = nullptr;
    AlertAction* cancel_ = nullptr;
    AlertAction* confirm_ = nullptr;
    bool sideBySide_ = true;
};

class AlertOverlay final : public QWidget {
    Q_OBJECT
public:
    // Covers the window of `context` until closed; `deliver` gets the closing value once, false
    // when the overlay goes away without being answered. Focus returns to where it was, or
    // near `context` when that is gone.
    AlertOverlay(QWidget* context, AlertOptions options, std::function<void(bool)> deliver);
    ~AlertOverlay() override;

    // Shows the alert with its entrance animation and focuses the confirm action.
    void open();
    [[nodiscard]] AlertCard* card() const { return card_; }
    [[nodiscard]] bool isClosing() const { return closing_; }

    // The alerts open over `window`, oldest first; the last is on top.
    [[nodiscard]] static QList<AlertOverlay*> openAlerts(const QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();
    void cancel();
    void finish(bool value);
    void layoutCard();
    [[nodiscard]] bool isTop() const;
    [[nodiscard]] double barrierAlpha() const;
    void updateBarriers();

    AlertOptions options_;
    std::function<void(bool)> deliver_;
    AlertCard* card_ = nullptr;
    AlertShowEffect* effect_ = nullptr;
    QPointer<QWidget> previousFocus_;
    QPointer<QWidget> context_;
    double barrier_ = 0;  // 0..1 of the barrier's dimming
    bool closing_ = false;
};

}  // namespace orvela::ui
