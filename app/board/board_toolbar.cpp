/*
 * Builds the board's vertical tool bar: one rounded button per tool on a dark panel that blurs the
 * part of the board behind it. sync builds the buttons again whenever the controller's features
 * change. It then copies the controller's enabled state and chosen tool onto them, and clicks are
 * passed to onSelect_. BoardToolSelection acts on a tool. Trash asks for confirmation before
 * clearing, image runs the picture insertion and shows an alert on failure, and any other tool is
 * set on the controller.
 */
#include "app/board/board_toolbar.h"

#include "app/board/board_style.h"
#include "app/shell/logger.h"
#include "app/ui/alert.h"
#include "app/ui/ui_accessibility.h"
#include "assets/asset_paths.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace orvela::board {
namespace {

struct ToolLook {
    const char* icon;
    const char* name;  // what a screen reader says
};

ToolLook lookOf(BoardTool tool) {
    switch (tool) {
        case BoardTool::image:
            return {assets::kGalleryAddIcon, "插入图片"};
        case BoardTool::hanziGrid:
            return {assets::kHanziGridIcon, "田字格"};
        case BoardTool::fourlines:
            return {assets::kFourlinesIcon, "四线格"};
        case BoardTool::circle:
            return {assets::kCircleIcon, "圆"};
        case BoardTool::dashedLine:
            return {assets::kDashedLineIcon, "虚线"};
        case BoardTool::solidLine:
            return {assets::kSolidLineIcon, "直线"};
        case BoardTool::freehand:
            return {assets::kPenIcon, "画笔"};
        case BoardTool::eraser:
            return {assets::kEraserIcon, "橡皮擦"};
        case BoardTool::trash:
            return {assets::kTrashIcon, "清空白板"};
    }
    // An out-of-range value gets an empty icon path and an empty name.
    return {"", ""};
}

// The glyph as white at full strength wherever the asset has ink.
QImage whiteGlyph(const QString& path, double ratio) {
    // The pixmap is taken at the logical size times the device ratio, so the glyph stays sharp on
    // dense screens.
    const QSize logical(assets::kToolIconSize, assets::kToolIconSize);
    QImage image = assets::icon(path)
                       .pixmap(logical, ratio)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    QPainter p(&image);
    // SourceIn keeps each pixel's alpha from the asset and takes its colour from the fill, so
    // transparent parts stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), style::kToolGlyph);
    p.end();
    return image;
}

}  // namespace

// ---- button ----

BoardToolButton::BoardToolButton(BoardTool tool, QWidget* parent) : QAbstractButton(parent), tool_(tool) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    const ToolLook look = lookOf(tool);
    setAccessibleName(QString::fromUtf8(look.name));
    setToolTip(QString::fromUtf8(look.name));
    // The button does not toggle on click; the chosen state comes only from setSelected, driven by
    // sync.
    setCheckable(false);
    ui::makeAccessibleChoice(this);  // the chosen tool is announced as checked
}

void BoardToolButton::setSelected(bool selected) {
    // Nothing changed, so neither the accessibility state nor a repaint is touched.
    if (selected_ == selected)
        return;
    selected_ = selected;
    ui::setAccessibleChosen(this, selected);
    update();
}

void BoardToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button is drawn whole at this opacity and never gets the lit square.
    if (!isEnabled())
        p.setOpacity(BoardToolbar::kDisabledOpacity);
    const bool lit = selected_ || isDown();
    if (isEnabled() && lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(style::kToolButtonLit);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const double ratio = devicePixelRatioF();
    // The tinted glyph is cached and made again only when the device ratio differs, as on moving
    // to another screen.
    if (glyph_.isNull() || glyph_.devicePixelRatio() != ratio)
        glyph_ = whiteGlyph(QString::fromLatin1(lookOf(tool_).icon), ratio);
    // Unlit glyphs are drawn at 80 % of the current opacity; a disabled one ends at
    // kDisabledOpacity × 0.8.
    p.setOpacity(p.opacity() * (lit ? 1.0 : 0.8));
    const QRectF box((width() - assets::kToolIconSize) / 2.0, (height() - assets::kToolIconSize) / 2.0,
                     assets::kToolIconSize, assets::kToolIconSize);
    p.drawImage(box, glyph_);
}

ui::FocusShape BoardToolButton::focusShape() const {
    // The focus ring uses the same 8-pixel corners as the lit square.
    return {QRectF(rect()), 8};
}

// ---- bar ----

BoardToolbar::BoardToolbar(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("白板工具"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::vector<BoardTool> BoardToolbar::toolsFor(const BoardFeatures& features) {
    std::vector<BoardTool> tools;
    // The picture tool appears only when images are supported, and then heads the bar.
    if (features.imageSupported)
        tools.push_back(BoardTool::image);
    for (BoardTool t : {BoardTool::hanziGrid, BoardTool::fourlines, BoardTool::circle, BoardTool::dashedLine,
                        BoardTool::solidLine, BoardTool::freehand, BoardTool::eraser, BoardTool::trash})
        tools.push_back(t);
    return tools;
}

QSize BoardToolbar::sizeHint() const {
    const int n = static_cast<int>(buttons_.size());
    // Each of n buttons adds kSide and each gap between two of them adds kSpacing. With 9 tools
    // that is 2 × kMargin + 9 × kSide + 8 × kSpacing.
    return {kWidth, 2 * kMargin + n * BoardToolButton::kSide + std::max(n - 1, 0) * kSpacing};
}

void BoardToolbar::sync(const BoardController& controller) {
    // The bar is built on the first sync and again when features change. Deleting a child button
    // also takes it out of the layout.
    if (!built_ || controller.features() != features_) {
        for (BoardToolButton* b : buttons_) delete b;
        buttons_.clear();
        features_ = controller.features();
        for (BoardTool tool : toolsFor(features_)) {
            auto* button = new BoardToolButton(tool, this);
            button->setFixedSize(BoardToolButton::kSide, BoardToolButton::kSide);
            // The tool is captured by value, so each button reports its own tool.
            connect(button, &QAbstractButton::clicked, this, [this, tool] {
                if (onSelect_)
                    onSelect_(tool);
            });
            layout()->addWidget(button);
            button->show();
            buttons_.push_back(button);
        }
        built_ = true;
        // Sizing comes after the buttons are added, because sizeHint counts buttons_.
        setFixedSize(sizeHint());
        layout()->activate();
    }
    for (BoardToolButton* b : buttons_) {
        b->setEnabled(controller.enabled());
        // Trash is an action, so it is never shown as chosen, even when the controller's tool
        // equals it.
        b->setSelected(b->tool() != BoardTool::trash && b->tool() == controller.tool());
    }
    update();
}

void BoardToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.setClipPath(panel);
    // Without a visible backdrop the panel colour is drawn alone.
    if (backdrop_ && backdrop_->isVisible()) {
        // Only the part of the board behind the bar is rendered and blurred, so the cost follows
        // the bar's size, not the board's content.
        const double ratio = devicePixelRatioF();
        // The bar's top-left is mapped through the window into backdrop coordinates, so the region
        // is the part of the board under the bar.
        const QRect behind(backdrop_->mapFrom(window(), mapTo(window(), QPoint(0, 0))), size());
        // The buffer is sized in device pixels. Its ratio lets render paint in logical
        // coordinates.
        QImage under(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        under.setDevicePixelRatio(ratio);
        under.fill(Qt::transparent);
        // The region's top-left is drawn at the buffer's origin, so the board behind the bar fills
        // the buffer exactly.
        backdrop_->render(&under, QPoint(), QRegion(behind), QWidget::DrawWindowBackground);
        // Sigma is scaled by the ratio so the blur looks the same size in logical pixels.
        QImage blurred = gaussianBlur(under, kBlurSigma * ratio);
        blurred.setDevicePixelRatio(ratio);
        p.drawImage(QPointF(0, 0), blurred);
    }
    // The translucent panel goes over the blur, clipped to the rounded shape.
    p.fillRect(rect(), style::kToolbarPanel);
}

QImage gaussianBlur(const QImage& source, double sigma) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A null image, or a sigma that is zero, negative or NaN, is returned converted but not
    // blurred.
    if (image.isNull() || !(sigma > 0))
        return image;
    // The kernel reaches three sigmas: sigma 2 gives radius 6 and 13 taps.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Normalised to sum 1, so a flat area keeps its value.
    for (double& k : kernel) k /= sum;

    const int w = image.width(), h = image.height();
    // One row or column of results, four channels each, is held apart. Writing a pixel back before
    // its neighbours have been read would feed blurred values into the rest of the line.
    std::vector<double> line(4 * static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb& {
                const int x = horizontal ? i : o, y = horizontal ? o : i;
                return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
            };
            for (int i = 0; i < inner; ++i) {
                double acc[4] = {0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    // Indices are clamped, so edge pixels repeat beyond the border.
                    const QRgb px = at(std::clamp(i + k, 0, inner - 1));
                    const double weight = kernel[k + radius];
                    acc[0] += qAlpha(px) * weight;
                    acc[1] += qRed(px) * weight;
                    acc[2] += qGreen(px) * weight;
                    acc[3] += qBlue(px) * weight;
                }
                for (int c = 0; c < 4; ++c) line[4 * i + c] = acc[c];
            }
            for (int i = 0; i < inner; ++i) {
                auto channel = [&](int c) {
                    return std::clamp(static_cast<int>(std::lround(line[4 * i + c])), 0, 255);
                };
                // acc[0] holds alpha, so the channels are rotated back into qRgba's order.
                // Premultiplied values are blurred as they are.
                at(i) = qRgba(channel(1), channel(2), channel(3), channel(0));
            }
        }
    };
    // Horizontal then vertical: the separable kernel costs 2(2r + 1) taps per pixel instead of (2r
    // + 1)².
    pass(true);
    pass(false);
    return image;
}

// ---- selection ----

BoardToolSelection::BoardToolSelection(BoardController& controller, ImagePicker& picker, QWidget* context)
    : QObject(context), controller_(controller), picker_(picker), context_(context) {}

void BoardToolSelection::select(BoardTool tool) {
    // While the controller is disabled, clicks do nothing.
    if (!controller_.enabled())
        return;
    switch (tool) {
        case BoardTool::trash:
            // The task runs with this object as its context and an empty continuation, so select
            // returns at once.
            QCoro::connect(confirmClear(), this, [] {});
            return;
        case BoardTool::image:
            QCoro::connect(insertPicture(), this, [] {});
            // The tool becomes image right away, while the insertion is still running.
            controller_.setTool(BoardTool::image);
            return;
        default:
            controller_.setTool(tool);
    }
}

QCoro::Task<> BoardToolSelection::confirmClear() {
    // The QPointer shows whether this selection was destroyed while the alert was open, so nothing
    // is cleared afterwards.
    QPointer<BoardToolSelection> self(this);
    // Options built apart from the co_await: temporaries inside it may be destroyed twice (GCC 12).
    ui::AlertOptions options{.title = QStringLiteral("清空白板内容？"),
                             .cancelText = QStringLiteral("取消"),
                             .confirmText = QStringLiteral("清空"),
                             .confirmStyle = ui::AlertStyle::destructive};
    QCoro::Task<bool> answer = ui::showAlert(context_, std::move(options));
    const bool confirmed = co_await std::move(answer);
    if (!self || !confirmed)
        co_return;
    controller_.clear();
}

QCoro::Task<> BoardToolSelection::insertPicture() {
    QPointer<BoardToolSelection> self(this);
    QCoro::Task<Result<void>> insertion = controller_.insertImage(picker_);
    const Result<void> inserted = co_await std::move(insertion);
    // Success needs no message; only a failure is logged and shown.
    if (!self || inserted)
        co_return;
    // A failure without an error object gives an alert with empty content.
    const QString text = inserted.error() ? inserted.error()->toString() : QString();
    appLogger().error(QStringLiteral("Failed to insert image"), inserted.error());
    ui::AlertOptions options{.title = QStringLiteral("图片插入失败"), .content = text};
    QCoro::Task<bool> shown = ui::showAlert(context_, std::move(options));
    // Waits until the alert is dismissed; the answer is not used.
    co_await std::move(shown);
}

}  // namespace orvela::board
