#pragma once
// The one object behind the lesson whiteboard: turns pointer input into elements with the
// selected tool, finishes them into the layers, lets a placed picture be moved and resized,
// clears, replays a saved element list, inserts pictures, and captures the board as a PNG.
// The board is a strip as wide as the view and eight view heights tall; the scroll position
// (0..1) moves the view's window down it. Element coordinates are strip coordinates.
//
//   BoardController board(pictureFiles);
//   board.setOnCommit([&] { save(board.collectElements()); });
//   board.setEnabled(true);
//   board.onPointerDown(event);  ...
//
// Thread contract: UI thread. `changed` is emitted synchronously after each change, until the
// controller is disposed. Owns its layers, tiles and pictures.

#include "app/board/board_composite.h"
#include "app/board/board_export.h"
#include "app/board/board_features.h"
#include "app/board/board_geometry.h"
#include "app/board/board_history.h"
#include "app/board/board_layer.h"
#include "app/board/board_painter.h"
#include "app/board/board_picture_files.h"
#include "app/board/board_pictures.h"
#include "app/board/board_pointer_event.h"
#include "app/board/board_style.h"
#include "app/board/board_tool.h"
#include "app/board/image_picker.h"
#include "app/shell/result.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <vector>

namespace orvela::board {

class BoardController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kStripScreens = board::kStripScreens;
    static constexpr double kEraserSize = 30;
    static constexpr double kMinPictureSide = 50;
    static constexpr double kHandleReach = 20;
    static constexpr double kMaxInsertedWidth = 680;

    explicit BoardController(BoardPictureFiles& pictureFiles, QObject* parent = nullptr);
    ~BoardController() override;

    // ---- state ----
    [[nodiscard]] double pixelRatio() const { return pixelRatio_; }
    [[nodiscard]] const BoardFeatures& features() const { return features_; }
    [[nodiscard]] bool pressureEnabled() const { return pressureEnabled_; }
    [[nodiscard]] bool enabled() const { return enabled_; }
    [[nodiscard]] BoardTool tool() const { return tool_; }
    [[nodiscard]] BoardTool previousTool() const { return previousTool_; }
    [[nodiscard]] QColor backgroundColor() const { return backgroundColor_; }
    [[nodiscard]] std::optional<QSizeF> viewportSize() const { return viewportSize_; }
    [[nodiscard]] double scrollPosition() const { return scroll_; }
    [[nodiscard]] int version() const { return version_; }
    // A pointer is down and drawing or moving something.
    [[nodiscard]] bool hasActivePointer() const { return activePointer_.has_value(); }
    // The layers, bottom first, to read (`layers().size()`, `layers()[0].kind()`); they change
    // only through the controller.
    [[nodiscard]] auto layers() const {
        return layers_ |
               std::views::transform(
                   [](const std::unique_ptr<BoardLayer>& layer) -> const BoardLayer& { return *layer; });
    }
    // The finished content flattened for the view; kept in step with every change of the layers.
    [[nodiscard]] const BoardComposite& composite() const { return composite_; }
    // The last runtime of the top layer.
    [[nodiscard]] ElementRuntime* currentRuntime() const;
    // Strip point + offset = view point.
    [[nodiscard]] Point boardOffset() const;

    // ---- painting and capture ----
    // A painter of the board as it is now, for one frame: the view's takes the finished content
    // from the composite. Painting settles the visible tiles' pending erasures.
    [[nodiscard]] BoardPainter painter(PaintSource source = PaintSource::composite);
    // The board's content as PNG, cropped to what was drawn, at most 1080 pixels wide; none
    // for a board without layers. Rasterising and encoding run on a worker.
    QCoro::Task<std::optional<QByteArray>> captureImage();
    // The UI thread's half of captureImage: what the worker rasterises; none without layers.
    [[nodiscard]] std::optional<BoardCapture> prepareCapture();

    // ---- input ----
    void onPointerDown(const BoardPointerEvent& event);
    void onPointerMove(const BoardPointerEvent& event);
    // Also for a cancelled pointer.
    void onPointerUp(const BoardPointerEvent& event);

    // ---- settings ----
    void setTool(BoardTool tool);
    void setEnabled(bool enabled);
    void setFeatures(const BoardFeatures& features);
    void setBackgroundColor(QColor color);
    void setPressureEnabled(bool enabled) { pressureEnabled_ = enabled; }
    // The display's pixel ratio: tiles are made again at it when next shown.
    void setPixelRatio(double ratio);
    void setViewportSize(QSizeF size) { viewportSize_ = size; }
    // Clamped to 0..1; notifies without changing the version.
    void setScrollPosition(double position);
    // Run after each committed change, while enabled.
    void setOnCommit(std::function<void()> onCommit) { onCommit_ = std::move(onCommit); }

    // ---- history ----
    // The finished board before or after the last changes of this session (strokes, shapes,
    // guides, pictures, erasing, clearing); each step commits like a change. Nothing while the
    // board is disabled or a pointer is down. The history is never saved; loading starts anew.
    static constexpr int kMaxUndoSteps = BoardHistory::kMaxSteps;
    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;
    void undo();
    void redo();
    // The board changed owner without a load (a sign-in keeps what is drawn): what is shown
    // becomes the start of a new history, so no undo reaches the previous owner's changes.
    void startHistoryAnew();

    // ---- content ----
    void clear();
    // Replays a saved board in order, awaiting each picture; unreadable pictures are dropped.
    // False when showing it would take more tile memory than the limit: the board is then left
    // empty (without a commit) and the failure logged.
    QCoro::Task<bool> load(QList<SketchElement> elements);
    // Lets the user pick a picture, copies it into the picture folder and places it, open.
    QCoro::Task<Result<void>> insertImage(ImagePicker& picker);
    [[nodiscard]] QList<SketchElement> collectElements() const;
    [[nodiscard]] bool isEmpty() const;
    // The limit on the bytes of tile images (TileBudget::kDefaultLimit unless set).
    [[nodiscard]] const TileBudget& tileBudget() const { return tileBudget_; }
    void setTileByteLimit(std::size_t bytes) { tileBudget_.setLimit(bytes); }
    // Decoded pictures held for the board and its history.
    [[nodiscard]] std::size_t heldPictureCount() const { return pictures_.heldCount(); }

    // Finishes what is still open (a placed picture, an element being drawn) and commits it,
    // then stops notifying; the owner deletes the controller later.
    void dispose();
    [[nodiscard]] bool isDisposed() const { return disposed_; }

signals:
    void changed();

private:
    void notify();
    // Records the finished board as the newest step of the history, then saves it.
    void commit();
    void record();
    void save();
    // Rebuilds the layers from finished elements (a step of the history).
    void restore(const QList<SketchElement>& elements);
    // Puts one finished or saved element on the board; false when it had nothing to show.
    bool replay(const SketchElement& element, std::optional<QImage> picture);
    void closeOpenPictureForHistory();
    void releaseUnusedPictures();
    void bumpVersion();
    // Adds a runtime to a top layer of the kind it needs; a closed one is baked at once.
    // Returns false when an eraser finds no layer to join.
    bool addRuntime(std::unique_ptr<ElementRuntime> runtime);
    void closeTopRuntime();
    void giveErasure(const std::vector<const EraserSegment*>& segments);
    // The bytes of tile images that showing every part of the strip would take.
    [[nodiscard]] std::size_t tileBytesToShowStrip() const;
    [[nodiscard]] Point toStrip(QPointF viewPoint) const;
    [[nodiscard]] ImageRuntime* openPicture() const;
    void moveOpenPicture(ImageRuntime& picture, Point p, QPointF delta);

    double pixelRatio_ = 1.0;
    BoardFeatures features_;
    bool pressureEnabled_ = false;
    bool enabled_ = false;
    BoardTool tool_ = BoardTool::freehand;
    BoardTool previousTool_ = BoardTool::freehand;
    QColor backgroundColor_ = style::kPaper;
    std::optional<QSizeF> viewportSize_;
    double scroll_ = 0;
    // Before the layers: their tiles give their bytes back as they go.
    TileBudget tileBudget_;
    std::vector<std::unique_ptr<BoardLayer>> layers_;
    BoardComposite composite_;
    int version_ = 0;
    std::optional<int> activePointer_;
    std::optional<Point> lastPosition_;
    std::function<void()> onCommit_;
    bool disposed_ = false;
    BoardHistory history_;
    // One is let go when neither the board nor any step of the history shows it.
    BoardPictures pictures_;
};

}  // namespace orvela::board
