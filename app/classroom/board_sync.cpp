#include "app/classroom/board_sync.h"

#include "app/shell/logger.h"

#include <QPointer>

namespace orvela::classroom {

board::SubjectCode subjectCode(std::optional<LessonSubject> subject) {
    if (!subject)
        return std::nullopt;
    switch (*subject) {
        case LessonSubject::math:
            return QStringLiteral("math");
        case LessonSubject::english:
            return QStringLiteral("english");
        case LessonSubject::chinese:
            return QStringLiteral("chinese");
    }
    return std::nullopt;
}

BoardSync::BoardSync(board::BoardStore& store, QObject* parent)
    : QObject(parent), store_(store), pictureFiles_(store), board_(pictureFiles_) {}

void BoardSync::start(std::function<std::optional<LessonSubject>()> subject) {
    board_.setOnCommit([this, subject = std::move(subject)] {
        // A load replaces the board as a whole: what it passes through is nobody's drawing.
        if (disposed_ || loading_ > 0)
            return;
        dirty_ = true;
        if (!owner_)
            return;
        // Saves of one file land in order; the result is not needed here.
        tasks_.start(store_.saveSnapshot(board_.collectElements(), subjectCode(subject()), owner_),
                     QStringLiteral("save the board"));
    });
}

void BoardSync::adopt(std::optional<std::int64_t> userId) {
    owner_ = userId;
}

QCoro::Task<> BoardSync::load(std::optional<LessonSubject> subject, std::optional<std::int64_t> userId) {
    const QPointer<BoardSync> self(this);
    owner_ = userId;
    // Only the newest load fills the board; an older one answering late is dropped.
    const quint64 generation = ++loadGeneration_;
    const Result<std::optional<QList<board::SketchElement>>> loaded =
        co_await store_.loadSnapshot(subjectCode(subject), userId);
    if (!self || disposed_ || generation != loadGeneration_)
        co_return;
    if (!loaded) {
        appLogger().error(QStringLiteral("Failed to load whiteboard save: ") + loaded.error()->toString(),
                          loaded.error());
        co_return;
    }
    const std::optional<QList<board::SketchElement>>& elements = loaded.value();
    const bool empty = !elements || elements->isEmpty();
    // Loading, also of nothing, gives the board to its new owner with a history of its own: an
    // undo must never bring back the drawing of the subject or user before.
    ++loading_;
    auto loading = board_.load(empty ? QList<board::SketchElement>() : *elements);
    const bool shown = co_await std::move(loading);
    if (!self)
        co_return;
    --loading_;
    if (disposed_ || generation != loadGeneration_)
        co_return;
    if (!shown && !empty) {
        // The board opens empty; the file goes aside so that the next lesson does not fail again.
        tasks_.start(store_.setSnapshotAside(subjectCode(subject), userId),
                     QStringLiteral("set the whiteboard snapshot aside"));
        dirty_ = false;
        co_return;
    }
    // A restored board goes to the AI with the next utterance.
    dirty_ = !empty;
}

QCoro::Task<std::optional<QByteArray>> BoardSync::takeImage() {
    const QPointer<BoardSync> self(this);
    if (disposed_)
        co_return std::nullopt;
    if (!dirty_ || board_.isEmpty()) {
        // An empty board stays marked as changed, so a later drawing is sent.
        lastImage_.reset();
        co_return std::nullopt;
    }
    // Cleared before the capture, so a change made meanwhile is sent next time.
    dirty_ = false;
    std::optional<QByteArray> image = co_await board_.captureImage();
    if (!self || disposed_)
        co_return std::nullopt;
    lastImage_ = image;
    appLogger().debug(QStringLiteral("Whiteboard image data size: %1").arg(image ? image->size() : 0));
    co_return image;
}

void BoardSync::resendLastImage() {
    if (lastImage_)
        dirty_ = true;
}

void BoardSync::dispose() {
    if (disposed_)
        return;
    // A stroke still being drawn or a picture still being placed is finished and saved like
    // any other change: the page goes away when the program ends, too.
    board_.setEnabled(false);
    disposed_ = true;
    board_.setOnCommit({});
    board_.dispose();
}

}  // namespace orvela::classroom
