#pragma once
// The board's tool bar: a narrow rounded panel of tool buttons over a blurred copy of the board
// behind it, and the handler that turns a choice into controller calls.
//
//   BoardToolbar bar(parent);
//   bar.setBackdrop(&boardView);
//   bar.setOnSelect([&](BoardTool tool) { selection.select(tool); });
//   bar.sync(controller);  // on every `changed`
//
// Thread contract: UI thread. The backdrop widget must outlive the bar or be cleared first.

#include "app/board/board_controller.h"
#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace orvela::board {

// One tool: a 20 × 20 white glyph on a dark rounded square while selected or pressed.
class BoardToolButton final : public QAbstractButton, public ui::FocusRingShape {
    Q_OBJECT
public:
    static constexpr int kSide = 42;  // the bar's width less its inner margins

    BoardToolButton(BoardTool tool, QWidget* parent = nullptr);

    [[nodiscard]] BoardTool tool() const { return tool_; }
    [[nodiscard]] bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] ui::FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoardTool tool_;
    bool selected_ = false;
    QImage glyph_;  // white, at the screen's pixel ratio
};

class BoardToolbar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 50;
    static constexpr int kMargin = 4;
    static constexpr int kSpacing = 4;
    static constexpr double kRadius = 12;
    static constexpr double kBlurSigma = 5;
    static constexpr double kDisabledOpacity = 0.4;

    explicit BoardToolbar(QWidget* parent = nullptr);

    // The tools offered, top to bottom: the picture only when pictures are supported.
    [[nodiscard]] static std::vector<BoardTool> toolsFor(const BoardFeatures& features);

    // Rebuilds the buttons from the controller's features, tool and enabled flag.
    void sync(const BoardController& controller);
    void setOnSelect(std::function<void(BoardTool)> onSelect) { onSelect_ = std::move(onSelect); }
    // The widget drawn blurred behind the bar (the board view); none draws the panel alone.
    void setBackdrop(QWidget* backdrop) { backdrop_ = backdrop; }

    [[nodiscard]] const std::vector<BoardToolButton*>& buttons() const { return buttons_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoardFeatures features_;
    bool built_ = false;
    std::vector<BoardToolButton*> buttons_;
    std::function<void(BoardTool)> onSelect_;
    QPointer<QWidget> backdrop_;
};

// A separable Gaussian blur of the image (edges extended), as the bar's backdrop uses it.
[[nodiscard]] QImage gaussianBlur(const QImage& image, double sigma);

// What a tool-bar choice does to the board: the trash asks first and clears; the picture button
// starts an insertion and selects the picture tool without waiting, reporting a failure in an
// alert; any other tool is selected. Alerts show over `context`'s window.
class BoardToolSelection final : public QObject {
    Q_OBJECT
public:
    BoardToolSelection(BoardController& controller, ImagePicker& picker, QWidget* context);

    void select(BoardTool tool);

private:
    QCoro::Task<> confirmClear();
    QCoro::Task<> insertPicture();

    BoardController& controller_;
    ImagePicker& picker_;
    QPointer<QWidget> context_;
};

}  // namespace orvela::board
