#pragma once
// The bar at the top of a page: a centred semibold title, optional plain buttons at the sides
// and a hairline under it. Accessible as a tool bar named by its title.
//
//   auto* bar = new NavigationBar(QStringLiteral("设置"), this);
//   connect(bar->setLeading(QStringLiteral("关闭")), &QAbstractButton::clicked, this, &Page::close);

#include <QPointer>
#include <QWidget>

class QLabel;

namespace orvela::ui {

class PlainButton;

class NavigationBar final : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;
    // Replaces the button at that side; an empty text removes it. Returns the new button.
    PlainButton* setLeading(const QString& text);
    PlainButton* setTrailing(const QString& text);
    [[nodiscard]] PlainButton* leading() const { return leading_; }
    [[nodiscard]] PlainButton* trailing() const { return trailing_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlainButton* replace(QPointer<PlainButton>& slot, const QString& text);
    void layoutChildren();

    QLabel* title_ = nullptr;
    QPointer<PlainButton> leading_;
    QPointer<PlainButton> trailing_;
};

}  // namespace orvela::ui
