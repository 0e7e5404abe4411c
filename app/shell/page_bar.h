#pragma once
// The navigation bar of the frame's own pages: a centred title, a back button at the leading
// side (keyboard: Tab to it, Space or Return), a hairline under it.
// Thread contract: UI thread only.

#include <QPushButton>
#include <QWidget>

class QLabel;

namespace orvela::shell {

class PageBar final : public QWidget {
    Q_OBJECT

public:
    explicit PageBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The leading button; hidden when `text` is empty.
    void setBackText(const QString& text);
    [[nodiscard]] QPushButton* backButton() const { return back_; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* title_;
    QPushButton* back_;
};

}  // namespace orvela::shell
