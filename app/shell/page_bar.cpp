/*
 * Builds the navigation bar from two children placed by hand. A title label spans the whole bar,
 * and a flat back button sits at the leading padding, raised above the label; its clicks are
 * re-emitted as backRequested. The bar has a fixed height and paints only a hairline along its
 * bottom edge.
 */
#include "app/shell/page_bar.h"

#include "app/shell/shell_style.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace orvela::shell {

namespace {

// A text button in system blue that also answers Return, as a desktop user expects.
class BarButton final : public QPushButton {
public:
    explicit BarButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QFont font = this->font();
        font.setPixelSize(style::kBarButtonPx);
        setFont(font);
        // The pressed colour is 0x007AFF at alpha 102 of 255, written as #AARRGGBB. Because the
        // button has no border, focus is shown by underlining the text.
        setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0 "
                           "8px; } QPushButton:pressed { color: %2; } QPushButton:focus { "
                           "text-decoration: underline; }")
                .arg(style::kSystemBlue.name(), QColor(0x00, 0x7A, 0xFF, 102).name(QColor::HexArgb)));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Return and Enter click the button. Every other key, Space included, goes to QPushButton,
        // which handles Space itself.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

PageBar::PageBar(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), back_(new BarButton(this)) {
    setFixedHeight(style::kBarHeight);
    QFont font = title_->font();
    font.setPixelSize(style::kBarTitlePx);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setAlignment(Qt::AlignCenter);
    title_->setAccessibleName(title);
    // Default back label; setBackText also sets the button's accessible name and tooltip, shows it
    // and sizes it.
    setBackText(QStringLiteral("返回"));
    connect(back_, &QPushButton::clicked, this, &PageBar::backRequested);
}

void PageBar::setTitle(const QString& title) {
    title_->setText(title);
    title_->setAccessibleName(title);
}

void PageBar::setBackText(const QString& text) {
    back_->setText(text);  // "返回" as in the navigation bars of the settings pages
    back_->setAccessibleName(text);
    back_->setToolTip(text);
    // Empty text hides the button. adjustSize refreshes its size, and resizeEvent reads sizeHint
    // for the button's width.
    back_->setVisible(!text.isEmpty());
    back_->adjustSize();
}

void PageBar::resizeEvent(QResizeEvent*) {
    // The title spans the full width rather than the space beside the button, so it stays centred
    // on the bar. The button is raised so that presses where the two overlap reach it.
    title_->setGeometry(rect());
    back_->setGeometry(style::kBarSidePadding, 0, back_->sizeHint().width(), height());
    back_->raise();
}

void PageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(style::kSeparator, 0));
    // A zero pen width draws a one-pixel cosmetic line; y = height − 0.5 centres it on the bottom
    // pixel row.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

}  // namespace orvela::shell
