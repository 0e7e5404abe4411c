#pragma once
// One row of a grouped list: an optional leading icon, a title, an optional subtitle, and at
// the end a chevron, a grey text or a widget (a switch, a key field). A pressable row is a
// button (pressed fill, keyboard focus, "press" for assistive tools); a row that carries a
// widget or only shows something is not.
//
//   auto* about = section->addRow(QStringLiteral("关于Orvela"));
//   about->setChevron(true);
//   connect(about, &QAbstractButton::clicked, this, &SettingsPage::openAbout);

#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

namespace orvela::ui {

class ListRow final : public QAbstractButton, public FocusRingShape {
    Q_OBJECT
public:
    explicit ListRow(const QString& title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    [[nodiscard]] QString subtitle() const { return subtitle_; }
    void setChevron(bool shown);
    void setTrailingText(const QString& text);
    // The row takes the widget (and stops being pressable); it is named by the row's title
    // unless it has an accessible name of its own.
    void setTrailingWidget(QWidget* widget);
    [[nodiscard]] QWidget* trailingWidget() const { return trailingWidget_; }
    void setPressable(bool pressable);
    [[nodiscard]] bool isPressable() const { return pressable_; }
    void setTitleColor(const QColor& color);

    // Where the title starts: separators under the row are inset to it.
    [[nodiscard]] int textLeft() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void updateDescription();
    void layoutTrailing();

    QString subtitle_;
    QString trailingText_;
    QPointer<QWidget> trailingWidget_;
    QColor titleColor_;
    bool chevron_ = false;
    bool pressable_ = true;
};

}  // namespace orvela::ui
