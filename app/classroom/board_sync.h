#pragma once
// The classroom's whiteboard and what keeps it in step: the board's saved snapshot per user and
// subject (loaded on a subject change, saved after each committed change without waiting), and
// whether it changed since its picture last went to the AI.
//
//   BoardSync sync(store);
//   sync.start([&] { return subject; });
//   co_await sync.load(subject, userId);  // the board is now that user's
//   const std::optional<QByteArray> png = co_await sync.takeImage();  // with the utterance's end
//
// Thread contract: UI thread only; `store` outlives it. After dispose() nothing is saved or set.

#include "app/board/board_controller.h"
#include "app/board/board_store.h"
#include "app/board/store_picture_files.h"
#include "app/classroom/lesson_subject.h"
#include "app/core/task_scope.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace orvela::classroom {

// The board store's subject code of a lesson subject ("math", "english", "chinese").
[[nodiscard]] board::SubjectCode subjectCode(std::optional<LessonSubject> subject);

class BoardSync final : public QObject {
    Q_OBJECT

public:
    explicit BoardSync(board::BoardStore& store, QObject* parent = nullptr);

    [[nodiscard]] board::BoardController& board() { return board_; }
    // Changed since its picture last went out.
    [[nodiscard]] bool dirty() const { return dirty_; }

    // From now on each committed change marks the board changed and is saved for the subject of
    // that moment and the board's owner (none: not saved).
    void start(std::function<std::optional<LessonSubject>()> subject);
    // The drawing on the board belongs to `userId` from now on (none: nobody's, never saved).
    void adopt(std::optional<std::int64_t> userId);
    // The saved board of that user and subject, with a history of its own; the board is that
    // user's from the call on. A failure is logged and changes nothing else. A board too large to
    // show opens empty, and its file is moved aside. A newer load supersedes one still under way.
    QCoro::Task<> load(std::optional<LessonSubject> subject, std::optional<std::int64_t> userId);
    // The PNG to send with an utterance's end: none when unchanged or empty (an empty board stays
    // marked as changed).
    QCoro::Task<std::optional<QByteArray>> takeImage();
    // The service did not take the last utterance: its picture must go again.
    void resendLastImage();
    void dispose();

private:
    board::BoardStore& store_;
    board::StorePictureFiles pictureFiles_;
    board::BoardController board_;
    bool dirty_ = false;
    // Whose file the board's changes go to: the user it was loaded or adopted for, not whoever
    // is signed in at the moment, so a touch that ends while a sign-in is under way stays out of
    // the new user's file.
    std::optional<std::int64_t> owner_;
    std::optional<QByteArray> lastImage_;
    bool disposed_ = false;
    quint64 loadGeneration_ = 0;
    int loading_ = 0;
    core::TaskScope tasks_;
};

}  // namespace orvela::classroom
