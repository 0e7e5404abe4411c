/*
 * Turns pointer input, tool and view settings into element runtimes stacked in layers, and keeps
 * the flattened composite, the undo history and the saved board in step with them. Each gesture
 * starts at pointer down with a runtime of the tool's kind, grows it on each move and closes it at
 * pointer up. Closing or erasing marks the touched area in the composite, and `commit` then
 * records a history snapshot and hands the board to the owner's save callback. Loading, undo and
 * redo rebuild every layer by replaying element lists. Each visible change bumps `version_` and
 * emits `changed` until `dispose`.
 */
#include "app/board/board_controller.h"

#include "app/board/element_drawing.h"
#include "app/shell/logger.h"

#include <QPointer>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <set>

namespace orvela::board {

BoardController::BoardController(BoardPictureFiles& pictureFiles, QObject* parent)
    : QObject(parent), pictures_(pictureFiles) {}

BoardController::~BoardController() {
    // Only the layers are released here; unlike `dispose`, an open stroke or picture is not
    // committed.
    for (auto& layer : layers_) layer->dispose();
}

ElementRuntime* BoardController::currentRuntime() const {
    // The newest runtime of the top layer is the one gestures act on; with no layers there is
    // none.
    return layers_.empty() ? nullptr : layers_.back()->lastRuntime();
}

Point BoardController::boardOffset() const {
    const double height = viewportSize_ ? viewportSize_->height() : 0;
    // Scroll 0..1 shifts the strip up by 0 to (kStripScreens - 1) view heights, so at scroll 1 the
    // strip's last screen fills the view. Without a known view size the offset is 0.
    return {0, -scroll_ * (kStripScreens - 1) * height};
}

Point BoardController::toStrip(QPointF viewPoint) const {
    // The offset is subtracted: with an offset of y -1600, a view point at y 100 is strip point y
    // 1700.
    return Point{viewPoint.x(), viewPoint.y()} - boardOffset();
}

// ---- painting and capture ----

BoardPainter BoardController::painter(PaintSource source) {
    // Only the composite source is given the flattened squares; any other source gets a null
    // composite.
    return BoardPainter(version_, layers_, boardOffset(), backgroundColor_,
                        source == PaintSource::composite ? &composite_ : nullptr);
}

std::optional<BoardCapture> BoardController::prepareCapture() {
    return prepareBoardCapture(layers_, version_, backgroundColor_, viewportSize_);
}

QCoro::Task<std::optional<QByteArray>> BoardController::captureImage() {
    // No capture to take means no image, not an error.
    std::optional<BoardCapture> capture = prepareCapture();
    if (!capture)
        co_return std::nullopt;
    // Two statements: a capturing lambda inside a co_await expression can be destroyed twice.
    QFuture<QByteArray> encoding =
        QtConcurrent::run([c = std::move(*capture)] { return encodePng(rasterise(c)); });
    // The capture was moved into the worker's lambda, so the encoding thread works on its own data
    // while this coroutine waits.
    const QByteArray png = co_await encoding;
    // An empty encoding counts as a failed capture.
    if (png.isEmpty())
        co_return std::nullopt;
    co_return png;
}

ImageRuntime* BoardController::openPicture() const {
    // Only an open picture that is the top runtime counts; a closed picture below it does not.
    auto* picture = dynamic_cast<ImageRuntime*>(currentRuntime());
    return picture && picture->isOpen() ? picture : nullptr;
}

void BoardController::notify() {
    // After `dispose` no signal goes out, even to receivers connected again later.
    if (!disposed_)
        emit changed();
}

void BoardController::commit() {
    // Recording comes first so the snapshot exists before the owner saves.
    record();
    save();
}

void BoardController::record() {
    // Unused picture files are released only when `record` reports true.
    if (history_.record(collectElements()))
        releaseUnusedPictures();
}

void BoardController::releaseUnusedPictures() {
    // A file is kept if any history snapshot or any live runtime, open ones included, names it;
    // every other file is released.
    std::set<QString> used;
    history_.addPictureNames(used);
    for (const auto& layer : layers_) {
        for (const auto& runtime : layer->runtimes()) {
            if (const auto* image = runtime->element().as<ImageElement>())
                used.insert(image->fileName);
        }
    }
    pictures_.releaseAllBut(used);
}

void BoardController::save() {
    // While disabled, commits still go into history but nothing is saved.
    if (enabled_ && onCommit_)
        onCommit_();
}

void BoardController::bumpVersion() {
    // The version is what painters and captures are built with, so it must change with every
    // visible edit.
    ++version_;
}

void BoardController::dispose() {
    // Calling `dispose` twice does nothing the second time.
    if (disposed_)
        return;
    // A picture still being placed, or ink still being drawn, is the child's work: it is kept
    // the way disabling the board keeps it, before the owner stops listening.
    if (ElementRuntime* runtime = currentRuntime(); runtime && runtime->isOpen()) {
        // Pointer state is dropped before closing, so the closed gesture cannot be continued by a
        // late move.
        activePointer_.reset();
        lastPosition_.reset();
        closeTopRuntime();
        bumpVersion();
        commit();
    }
    // Set before disconnecting, so `notify` stays silent even if `changed` is connected again.
    disposed_ = true;
    disconnect(this, &BoardController::changed, nullptr, nullptr);
}

// ---- runtimes and layers ----

bool BoardController::addRuntime(std::unique_ptr<ElementRuntime> runtime) {
    // A runtime with no layer kind only joins the top layer; with no layers it is refused and
    // destroyed here.
    const std::optional<LayerKind> kind = layerKindFor(*runtime);
    if (!kind) {
        // An eraser joins whatever is on top and never makes a layer of its own.
        if (layers_.empty())
            return false;
        layers_.back()->addRuntime(std::move(runtime));
        return true;
    }
    // The layer is obtained from `ensureTopLayer` with the current pixel ratio and the shared tile
    // budget.
    BoardLayer& layer = ensureTopLayer(layers_, *kind, pixelRatio_, &tileBudget_);
    ElementRuntime& added = layer.addRuntime(std::move(runtime));
    // A runtime added already closed, as in a replay, is baked at once; an open one is baked only
    // when `closeTopRuntime` closes it.
    if (!added.isOpen()) {
        layer.updateBounds(added);
        layer.bake(added);
        composite_.invalidate(added.bounds());
    }
    return true;
}

void BoardController::closeTopRuntime() {
    if (layers_.empty())
        return;
    // `closeLast` may give nothing, in which case no area is marked.
    const ElementRuntime* closed = layers_.back()->closeLast();
    // An eraser's track reached the composite as it was drawn.
    if (closed && closed->element().kind() != SketchElement::Kind::eraser)
        composite_.invalidate(closed->bounds());
    // An empty top layer is removed, so any runtime pointer into it no longer points anywhere.
    if (layers_.back()->isEmpty()) {
        layers_.back()->dispose();
        layers_.pop_back();
    }
}

void BoardController::giveErasure(const std::vector<const EraserSegment*>& segments) {
    // The composite squares are marked first, then every tiled layer, not only the top one, gets
    // the erasure.
    for (const EraserSegment* s : segments) composite_.invalidate(s->bounds());
    for (auto& layer : layers_) {
        if (auto* tiled = dynamic_cast<TiledLayer*>(layer.get()))
            tiled->applyErasure(segments);
    }
}

// ---- input ----

void BoardController::onPointerDown(const BoardPointerEvent& event) {
    if (!enabled_)
        return;
    // A second down from the active pointer means its release never came (a pen taken out of
    // range, a grab lost to another window): that gesture ends here instead of blocking input.
    if (activePointer_ == event.pointer)
        onPointerUp(event);
    // Only one pointer draws at a time; others are ignored until it lifts.
    if (activePointer_)
        return;
    activePointer_ = event.pointer;
    const Point p = toStrip(event.position);
    // Stored as the base for the move threshold and for picture drags.
    lastPosition_ = p;

    // Any tool but the picture tool first finishes and commits a picture left open.
    if (tool_ != BoardTool::image && openPicture()) {
        closeTopRuntime();
        commit();
    }

    switch (tool_) {
        case BoardTool::freehand: {
            // Pressure is used only if it is enabled and the device senses it; otherwise every
            // point gets 1.0 and the stroke is marked for simulated pressure.
            const bool usePressure = pressureEnabled_ && event.sensesPressure();
            const InkPoint first{p.x, p.y, usePressure ? event.pressure : 1.0};
            addRuntime(std::make_unique<StrokeRuntime>(
                StrokeElement{.closed = false, .simulatePressure = !usePressure, .points = {first}}));
            break;
        }
        case BoardTool::eraser: {
            // With no layers there is nothing to erase, so no eraser is made.
            if (layers_.empty())
                break;
            // The eraser goes straight onto the top layer rather than through `addRuntime`, and
            // its first segments are applied at once, so a tap erases.
            auto& eraser =
                static_cast<EraserRuntime&>(layers_.back()->addRuntime(std::make_unique<EraserRuntime>(
                    EraserElement{.closed = false, .size = kEraserSize, .points = {p}})));
            std::vector<const EraserSegment*> segments;
            for (const auto& s : eraser.segments()) segments.push_back(&s);
            giveErasure(segments);
            break;
        }
        case BoardTool::solidLine:
        case BoardTool::dashedLine:
            // Start and end are both the down point: the line has no length until a move sets its
            // end.
            addRuntime(std::make_unique<LineRuntime>(LineElement{.closed = false,
                                                                 .dashed = tool_ == BoardTool::dashedLine,
                                                                 .strokeWidth = kDefaultStrokeWidth,
                                                                 .start = p,
                                                                 .end = p}));
            break;
        case BoardTool::circle:
            addRuntime(std::make_unique<CircleRuntime>(
                CircleElement{.closed = false, .strokeWidth = kDefaultStrokeWidth, .center = p, .end = p}));
            break;
        case BoardTool::hanziGrid:
        case BoardTool::fourlines:
            addRuntime(std::make_unique<RectBoundsShapeRuntime>(RectBoundsShapeElement{
                .closed = false,
                .fillStyle = tool_ == BoardTool::hanziGrid ? FillStyle::hanziGrid : FillStyle::fourlines,
                .leftTop = p,
                .rightBottom = p}));
            break;
        case BoardTool::image:
            // Only an open picture reacts; the control type picked here steers every following
            // move.
            if (ImageRuntime* picture = openPicture()) {
                const Rect r = picture->element().as<ImageElement>()->rect();
                const auto handles = pictureHandles(r);
                // Index i of `pictureHandles` maps to entry i here, so the two orders must match.
                constexpr ImageControlType byHandle[] = {
                    ImageControlType::topResize, ImageControlType::rightResize,
                    ImageControlType::bottomResize, ImageControlType::leftResize};
                ImageControlType type = ImageControlType::none;
                for (std::size_t i = 0; i < handles.size(); ++i) {
                    // The first handle within reach wins, even if a later one is nearer.
                    if (handles[i].distanceTo(p) < kHandleReach) {
                        type = byHandle[i];
                        break;
                    }
                }
                // The rectangle test is half-open; a down outside both handles and rectangle
                // leaves the type none, so moves do nothing.
                if (type == ImageControlType::none && r.left <= p.x && p.x < r.right && r.top <= p.y &&
                    p.y < r.bottom) {
                    type = ImageControlType::drag;
                }
                picture->setControlType(type);
            }
            break;
        case BoardTool::trash:
            break;
    }
    // The version is bumped even when the down added nothing, as with trash.
    bumpVersion();
    notify();
}

void BoardController::onPointerMove(const BoardPointerEvent& event) {
    // Moves from any pointer but the active one are ignored.
    if (!enabled_ || activePointer_ != event.pointer)
        return;
    const Point p = toStrip(event.position);
    // Moves under 1 unit are dropped without updating `lastPosition_`, so they add up: three moves
    // of 0.4 are dropped, dropped, then taken as one move of 1.2.
    if (lastPosition_ && lastPosition_->distanceTo(p) < 1.0)
        return;
    // Movement since the last accepted event: the dropped sub-unit moves add up instead of
    // being lost, so a slow drag keeps pace with the pointer.
    const Point moved = lastPosition_ ? p - *lastPosition_ : Point{event.delta.x(), event.delta.y()};
    lastPosition_ = p;

    ElementRuntime* runtime = currentRuntime();
    if (auto* stroke = dynamic_cast<StrokeRuntime*>(runtime)) {
        // Whether pressure is used was decided at pointer down; the device's value is kept anyway.
        stroke->addPoint(InkPoint{p.x, p.y, event.sensesPressure() ? event.pressure : 1.0});
    } else if (auto* guide = dynamic_cast<RectBoundsShapeRuntime*>(runtime)) {
        guide->dragTo(p);
    } else if (auto* line = dynamic_cast<LineRuntime*>(runtime)) {
        line->setEnd(p);
    } else if (auto* circle = dynamic_cast<CircleRuntime*>(runtime)) {
        circle->setEnd(p);
    } else if (auto* eraser = dynamic_cast<EraserRuntime*>(runtime)) {
        // Only a newly made segment is applied; `addSegmentTo` gives none otherwise.
        if (const EraserSegment* segment = eraser->addSegmentTo(p))
            giveErasure({segment});
    } else if (auto* picture = dynamic_cast<ImageRuntime*>(runtime)) {
        if (picture->isOpen())
            moveOpenPicture(*picture, p, moved.toQPointF());
    }
    bumpVersion();
    notify();
}

// Dragging shifts by `d`; each resize moves the grabbed edge to the pointer, keeps the opposite
// edge and scales the other side to keep the aspect ratio.
void BoardController::moveOpenPicture(ImageRuntime& picture, Point p, QPointF d) {
    const Rect r = picture.element().as<ImageElement>()->rect();
    const double w = r.width(), h = r.height();
    Rect next = r;
    switch (picture.controlType()) {
        case ImageControlType::none:
            return;
        case ImageControlType::drag:
            next = {r.left + d.x(), r.top + d.y(), r.right + d.x(), r.bottom + d.y()};
            break;
        case ImageControlType::topResize:
            next = {r.left, p.y, r.left + w * (r.bottom - p.y) / h, r.bottom};
            break;
        case ImageControlType::rightResize:
            // Example: rect (0,0)-(200,100) dragged right to x 300 gives width 300 and height 100
            // * 300 / 200 = 150.
            next = {r.left, r.top, p.x, r.top + h * (p.x - r.left) / w};
            break;
        case ImageControlType::bottomResize:
            next = {r.left, r.top, r.left + w * (p.y - r.top) / h, p.y};
            break;
        case ImageControlType::leftResize:
            next = {p.x, r.top, r.right, r.top + h * (r.right - p.x) / w};
            break;
    }
    // A move that would leave a side at or below the minimum is ignored whole; the negated test
    // also rejects a NaN side.
    if (!(next.width() > kMinPictureSide && next.height() > kMinPictureSide))
        return;
    // `setRect` takes left, top, width and height rather than two corners.
    picture.setRect(QRectF(next.left, next.top, next.width(), next.height()));
}

void BoardController::onPointerUp(const BoardPointerEvent& event) {
    if (!enabled_ || activePointer_ != event.pointer)
        return;
    // Cleared before anything else, so `canUndo` and `canRedo` allow history again once the
    // gesture ends.
    activePointer_.reset();
    lastPosition_.reset();
    ElementRuntime* runtime = currentRuntime();
    // A picture stays open for further gestures.
    if (dynamic_cast<ImageRuntime*>(runtime))
        return;
    if (!runtime || !runtime->isOpen())
        return;
    // Close, then bump and notify so the view shows the closed element, then commit it.
    closeTopRuntime();
    bumpVersion();
    notify();
    commit();
}

// ---- settings ----

void BoardController::setTool(BoardTool tool) {
    if (tool == tool_)
        return;
    // Kept so the tool can return here after a picture or a cancelled pick.
    previousTool_ = tool_;
    tool_ = tool;
    notify();
}

void BoardController::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    // Toggling the board ends any gesture in progress, keeping its work.
    activePointer_.reset();
    lastPosition_.reset();
    if (ElementRuntime* runtime = currentRuntime(); runtime && runtime->isOpen()) {
        // Closing a picture also leaves the picture tool for the previous one.
        if (dynamic_cast<ImageRuntime*>(runtime))
            setTool(previousTool_);
        closeTopRuntime();
        bumpVersion();
        // `save` reads `enabled_`: work closed while disabling is saved, work closed while
        // enabling is only recorded.
        commit();  // still under the old `enabled`
    }
    enabled_ = enabled;
    notify();
}

void BoardController::setPixelRatio(double ratio) {
    // Zero, negative and NaN ratios are rejected, since `!(ratio > 0)` holds for all three.
    if (ratio == pixelRatio_ || !(ratio > 0))
        return;
    pixelRatio_ = ratio;
    // The ink is drawn again at the new ratio rather than stretched from the old pixels.
    for (auto& layer : layers_) {
        if (auto* tiled = dynamic_cast<TiledLayer*>(layer.get()))
            tiled->setPixelRatio(ratio);
    }
    // Every flattened square was made at the old ratio, so all are composed again.
    composite_.invalidateAll();
    notify();
}

void BoardController::setFeatures(const BoardFeatures& features) {
    if (features == features_)
        return;
    features_ = features;
    notify();
}

void BoardController::setBackgroundColor(QColor color) {
    backgroundColor_ = color;
    notify();
}

void BoardController::setScrollPosition(double position) {
    // NaN (a 0/0 from a wheel or a zero-height bar) is no position: keep the current one.
    if (std::isnan(position))
        return;
    // Out-of-range positions are clamped, so -0.2 becomes 0 and 1.5 becomes 1.
    scroll_ = std::clamp(position, 0.0, 1.0);
    notify();
}

// ---- content ----

void BoardController::clear() {
    // The layers are disposed before clearing the list, as in every other reset.
    for (auto& layer : layers_) layer->dispose();
    layers_.clear();
    composite_.invalidateAll();
    releaseUnusedPictures();
    // Resetting scroll also notifies once; the bump and notify after it cover the content change.
    setScrollPosition(0);
    bumpVersion();
    notify();
    // An enabled board saves the empty state right away.
    commit();
}

bool BoardController::replay(const SketchElement& element, std::optional<QImage> picture) {
    std::unique_ptr<ElementRuntime> runtime;
    // One runtime type per element type; a picture element gets a runtime only when its image is
    // given.
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, StrokeElement>)
                runtime = std::make_unique<StrokeRuntime>(e);
            if constexpr (std::is_same_v<T, LineElement>)
                runtime = std::make_unique<LineRuntime>(e);
            if constexpr (std::is_same_v<T, CircleElement>)
                runtime = std::make_unique<CircleRuntime>(e);
            if constexpr (std::is_same_v<T, RectBoundsShapeElement>)
                runtime = std::make_unique<RectBoundsShapeRuntime>(e);
            if constexpr (std::is_same_v<T, EraserElement>)
                runtime = std::make_unique<EraserRuntime>(e);
            if constexpr (std::is_same_v<T, ImageElement>) {
                if (picture)
                    runtime = std::make_unique<ImageRuntime>(e, std::move(*picture));
            }
        },
        element.variant());
    // An element with no runtime, such as a picture whose image is missing, is skipped and
    // reported false.
    if (!runtime)
        return false;
    ElementRuntime* added = runtime.get();
    // Refused by `addRuntime` when it has no layer kind and there are no layers yet.
    if (!addRuntime(std::move(runtime)))
        return false;
    // Only finished elements are saved; one read back open (no "closed" key) is finished
    // here, or it would never be baked and would vanish at the next save.
    if (added->isOpen()) {
        closeTopRuntime();
        // Closing may have removed the top layer as empty; then `added` is no longer the top
        // runtime and is not touched again.
        if (currentRuntime() != added)
            return false;
    }
    // A replayed eraser with a real track erases again on the layers beneath it; a degenerate one
    // changes nothing.
    if (const auto* eraser = dynamic_cast<EraserRuntime*>(added);
        eraser && !eraser->element().isDegenerate()) {
        std::vector<const EraserSegment*> segments;
        for (const auto& s : eraser->segments()) segments.push_back(&s);
        giveErasure(segments);
    }
    return true;
}

std::size_t BoardController::tileBytesToShowStrip() const {
    // Without a view yet, every tile counts.
    constexpr double kEverywhere = 1e9;
    // With a view, the strip is the view's width by kStripScreens view heights from the origin.
    const Rect strip = viewportSize_
                           ? Rect{0, 0, viewportSize_->width(), kStripScreens * viewportSize_->height()}
                           : Rect{-kEverywhere, -kEverywhere, kEverywhere, kEverywhere};
    std::size_t bytes = 0;
    // Only tiled layers hold tile images, so only they count toward the budget.
    for (const auto& layer : layers_) {
        if (const auto* tiled = dynamic_cast<const TiledLayer*>(layer.get()))
            bytes += tiled->imageBytesToShow(strip);
    }
    return bytes;
}

QCoro::Task<bool> BoardController::load(QList<SketchElement> elements) {
    // Each await may outlive the controller; the guard, with `disposed_`, stops the load then.
    QPointer<BoardController> self(this);
    // Clearing first also commits, so an enabled board saves an empty state before the new
    // elements arrive.
    clear();
    for (const SketchElement& element : elements) {
        std::optional<QImage> picture;
        if (const auto* image = element.as<ImageElement>()) {
            Result<QImage> decoded = co_await pictures_.decode(image->fileName);
            if (!self || disposed_)
                co_return false;
            // A picture that cannot be decoded is left out; the remaining elements still load.
            if (!decoded)
                continue;  // the loader has logged it
            picture = std::move(decoded).value();
            // Held under its file name, so undo and redo can replay it without decoding again.
            pictures_.hold(image->fileName, *picture);
        }
        replay(element, std::move(picture));
    }
    bool shown = true;
    // A board whose tiles would exceed the budget is dropped entirely and shown empty; the result
    // is false.
    if (const std::size_t needed = tileBytesToShowStrip(); needed > tileBudget_.limit()) {
        appLogger().error(
            QStringLiteral("Failed to show whiteboard: its tiles would take %1 bytes, beyond the "
                           "limit of %2 bytes")
                .arg(static_cast<qulonglong>(needed))
                .arg(static_cast<qulonglong>(tileBudget_.limit())));
        for (auto& layer : layers_) layer->dispose();
        layers_.clear();
        composite_.invalidateAll();
        shown = false;
    }
    // A loaded board starts its own history: the previous lesson's changes are not undone.
    history_.startAnew(collectElements());
    // Files held for pictures that did not survive the load are released here.
    releaseUnusedPictures();
    // An empty list was already announced by `clear`.
    if (!elements.isEmpty()) {
        bumpVersion();
        notify();
    }
    co_return shown;
}

// ---- history ----

bool BoardController::canUndo() const {
    // An open picture makes undo possible even with no history, since undo then just closes it.
    return enabled_ && !activePointer_ && (history_.canUndo() || openPicture());
}

bool BoardController::canRedo() const {
    return enabled_ && !activePointer_ && history_.canRedo();
}

void BoardController::closeOpenPictureForHistory() {
    // A placed picture still being moved is the newest change: it is finished first.
    if (!openPicture())
        return;
    closeTopRuntime();
    bumpVersion();
    record();  // saved with the undo that follows
}

void BoardController::undo() {
    if (!canUndo())
        return;
    closeOpenPictureForHistory();
    // When closing the picture was the only change, it is saved and nothing is undone.
    if (!history_.canUndo()) {
        save();
        return;
    }
    restore(history_.undo());
    save();
}

void BoardController::redo() {
    if (!canRedo())
        return;
    restore(history_.redo());
    save();
}

void BoardController::startHistoryAnew() {
    closeOpenPictureForHistory();
    history_.startAnew(collectElements());
    notify();
}

// Pictures come from the held files only; an element whose file is not held is dropped by
// `replay`.
void BoardController::restore(const QList<SketchElement>& elements) {
    for (auto& layer : layers_) layer->dispose();
    layers_.clear();
    composite_.invalidateAll();
    for (const SketchElement& element : elements) {
        std::optional<QImage> picture;
        if (const auto* image = element.as<ImageElement>())
            picture = pictures_.find(image->fileName);
        replay(element, std::move(picture));
    }
    bumpVersion();
    notify();
}

QCoro::Task<Result<void>> BoardController::insertImage(ImagePicker& picker) {
    QPointer<BoardController> self(this);
    // The board is disabled while the picker is up, so no gesture can start; that also closes and
    // commits open work.
    setEnabled(false);
    Result<std::optional<PickedImage>> picked = co_await picker.pickImage();
    if (!self || disposed_)
        co_return Result<void>::ok();
    setEnabled(true);
    if (!picked)
        co_return Result<void>::error(picked.error());
    // A cancelled pick returns to the previous tool and is not an error.
    if (!picked.value()) {
        setTool(previousTool_);
        co_return Result<void>::ok();
    }
    const PickedImage file = *picked.value();

    // A picture already open is finished and committed before the new one is placed.
    if (openPicture()) {
        closeTopRuntime();
        commit();
    }

    Result<QString> copied = pictures_.copyIn(file);
    if (!copied)
        co_return Result<void>::error(copied.error());
    const QString name = copied.value();

    Result<QImage> decoded = co_await pictures_.decode(name);
    if (!self || disposed_)
        co_return Result<void>::ok();
    if (!decoded)
        co_return Result<void>::error(decoded.error());
    QImage picture = std::move(decoded).value();
    pictures_.hold(name, picture);

    // Width is capped and height follows the aspect ratio: a 2000 by 1000 image gets height w / 2.
    const double w = std::min<double>(picture.width(), kMaxInsertedWidth);
    const double h = picture.height() * w / picture.width();
    // Placed 100 units in from the left and 100 below the top of the current view; with an offset
    // of y -1600, that is strip y 1700.
    const QRectF rect(100, 100 - boardOffset().y, w, h);
    addRuntime(std::make_unique<ImageRuntime>(
        ImageElement{.closed = false, .dstRect = rect, .fileName = name}, std::move(picture)));
    // The new picture must have landed on an eraser-immune top layer; otherwise an error is
    // returned without a bump or notify.
    if (layers_.empty() || layers_.back()->kind() != LayerKind::eraserImmune) {
        co_return Result<void>::error(makeError<BoardImageFailure>(
            QStringLiteral("Top layer is not a EraserImmuneLayer when adding an ImageRuntime.")));
    }
    bumpVersion();
    notify();
    co_return Result<void>::ok();
}

QList<SketchElement> BoardController::collectElements() const {
    QList<SketchElement> elements;
    for (const auto& layer : layers_) {
        for (const auto& runtime : layer->runtimes()) {
            const SketchElement& e = runtime->element();
            // Open and degenerate elements are left out of history and saves; the list keeps layer
            // order, bottom first.
            if (e.closed() && !e.isDegenerate())
                elements.append(e);
        }
    }
    return elements;
}

bool BoardController::isEmpty() const {
    // True with no layers, and also when every remaining layer is empty.
    return std::all_of(layers_.begin(), layers_.end(), [](const auto& layer) { return layer->isEmpty(); });
}

}  // namespace orvela::board
