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
#include "app/board/board_layer.h"
#include "app/shell/result.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvela::board {

enum class BoardTool { freehand, eraser, solidLine, dashedLine, circle, image, hanziGrid, fourlines, trash };
// "BoardTool.freehand"
[[nodiscard]] QString toString(BoardTool tool);

// Which optional tools the lesson offers.
struct BoardFeatures {
    bool imageSupported = false;

    bool operator==(const BoardFeatures&) const = default;
    [[nodiscard]] BoardFeatures copyWith(std::optional<bool> imageSupported = {}) const {
        return {imageSupported.value_or(this->imageSupported)};
    }
    // {"imageSupported":false}
    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static std::optional<BoardFeatures> fromJson(const QByteArray& json);
    // "BoardFeatures(imageSupported: false)"
    [[nodiscard]] QString toString() const;
};

// One pointer event of the board view, position in view coordinates.
struct BoardPointerEvent {
    int pointer = 0;
    QPointF position{};
    QPointF delta{};  // movement since this pointer's previous event
    double pressure = 1.0;
    // A device that cannot sense pressure reports the same minimum and maximum.
    double pressureMin = 1.0;
    double pressureMax = 1.0;

    [[nodiscard]] bool sensesPressure() const { return pressureMin != pressureMax; }
};

// Where the board's picture files live and how they are decoded (the board store in the app).
class BoardPictureFiles {
public:
    virtual ~BoardPictureFiles() = default;
    [[nodiscard]] virtual QString imagePath(const QString& fileName) const = 0;
    [[nodiscard]] virtual QCoro::Task<Result<QImage>> loadImage(QString fileName) = 0;
};

// The platform's image picker: one chosen file, or none when the user cancels.
struct PickedImage {
    QString path;
    QByteArray bytes;
};
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    [[nodiscard]] virtual QCoro::Task<Result<std::optional<PickedImage>>> pickImage() = 0;
};

// A picture could not be put on the board: the copy failed, or the board broke an invariant.
class BoardImageFailure final : public Failure {
public:
    explicit BoardImageFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] QString toString() const override { return message_; }

private:
    QString message_;
};

class BoardController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kStripScreens = 8;
    static constexpr double kEraserSize = 30;
    static constexpr double kMinPictureSide = 50;
    static constexpr double kHandleReach = 20;
    static constexpr double kMaxInsertedWidth = 680;
    static constexpr double kCaptureMargin = 50;
    static constexpr double kCaptureMaxWidth = 1080;
    static inline const QColor kPaper = QColor(250, 249, 222);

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
    [[nodiscard]] const std::vector<std::unique_ptr<BoardLayer>>& layers() const { return layers_; }
    [[nodiscard]] std::vector<std::unique_ptr<BoardLayer>>& layers() { return layers_; }
    // The finished content flattened for the view; kept in step with every change of the layers.
    [[nodiscard]] BoardComposite& composite() { return composite_; }
    // The last runtime of the top layer.
    [[nodiscard]] ElementRuntime* currentRuntime() const;
    // Strip point + offset = view point.
    [[nodiscard]] Point boardOffset() const;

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
    static constexpr int kMaxUndoSteps = 100;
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
    [[nodiscard]] std::size_t heldPictureCount() const { return pictures_.size(); }
    // The board's content as PNG, cropped to what was drawn, at most 1080 pixels wide; none
    // for a board without layers. Rasterising and encoding run on a worker.
    QCoro::Task<std::optional<QByteArray>> captureImage();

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

    BoardPictureFiles& pictureFiles_;
    double pixelRatio_ = 1.0;
    BoardFeatures features_;
    bool pressureEnabled_ = false;
    bool enabled_ = false;
    BoardTool tool_ = BoardTool::freehand;
    BoardTool previousTool_ = BoardTool::freehand;
    QColor backgroundColor_ = kPaper;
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
    // History: the board as of the last commit, the boards before it (oldest first) and the
    // boards undone since. Elements share their point lists, so a step costs little.
    QList<SketchElement> committed_;
    std::vector<QList<SketchElement>> undoSteps_;
    std::vector<QList<SketchElement>> redoSteps_;
    // Decoded pictures by file name, so that undoing a removal shows a picture again at once;
    // one is let go when neither the board nor any step of the history shows it.
    std::map<QString, QImage> pictures_;
};

// "data:image/png;base64," + the standard Base64 of the bytes.
[[nodiscard]] QString pngDataUrl(const QByteArray& png);

}  // namespace orvela::board
