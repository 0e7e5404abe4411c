#pragma once
// Where a child's boards live on disk: one snapshot file per user and subject, and one shared
// folder of inserted pictures. Stateless apart from the ordering of saves; created once for the
// whole program.
//
//   A/users/<user id | "anonymous">/snapshot_v2_<subject | "unknown">.json
//   A/images/<picture file>
//
//   auto loaded = co_await store.loadSnapshot(QStringLiteral("math"), userId);
//   store.saveSnapshot(elements, subject, userId);   // may be started without waiting
//
// Thread contract: call from the UI thread. JSON of whole snapshots, file reads and writes, and
// the picture reference scan run on a background worker and touch only copies. A snapshot is
// replaced atomically (temporary file, then rename), and when saves of one file overlap the
// newest one always lands last. Pictures must be written (not moved in with their old times) at
// insertion: the clean-up only deletes files older than the start of its scan.

#include "app/board/sketch_element.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvela::board {

// A file or folder could not be read, written, created or deleted.
class FileFailure final : public Failure {
public:
    FileFailure(QString message, QString path) : message_(std::move(message)), path_(std::move(path)) {}
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const QString& path() const { return path_; }
    // "FileSystemException: Cannot open file, path = '/a/b'"
    [[nodiscard]] QString toString() const override {
        return QStringLiteral("FileSystemException: ") + message_ + QStringLiteral(", path = '") + path_ +
               QLatin1Char('\'');
    }

private:
    QString message_;
    QString path_;
};

using UserId = std::int64_t;
// A lesson subject's code ("math", "english", "chinese"); none means "unknown".
using SubjectCode = std::optional<QString>;

class BoardStore {
public:
    using Clock = std::function<QDateTime()>;

    // The application data folder; empty means the platform's per-user one (AppDataLocation).
    // The clock dates the start of a picture scan (tests move it).
    explicit BoardStore(QString appDataFolder = {}, Clock clock = {});
    ~BoardStore();
    BoardStore(const BoardStore&) = delete;
    BoardStore& operator=(const BoardStore&) = delete;

    // A/users, created with its parents if missing.
    [[nodiscard]] Result<QString> usersDirectory() const;
    // A/users/<user>, not created.
    [[nodiscard]] QString userDirectory(std::optional<UserId> userId) const;
    // Empty for a subject code that is not a plain word (it must not lead out of the folder).
    [[nodiscard]] QString snapshotPath(std::optional<UserId> userId, const SubjectCode& subject) const;
    // A/images, not created.
    [[nodiscard]] QString imagesDirectory() const;
    [[nodiscard]] QString imagePath(const QString& fileName) const;

    // None when the file is new (it is then created empty) or empty. A corrupt snapshot is an
    // error (logged) and stays on disk; a copy is also kept beside it as
    // "<file>.unreadable-<UTC time>", which the next save does not replace.
    [[nodiscard]] QCoro::Task<Result<std::optional<QList<SketchElement>>>> loadSnapshot(
        SubjectCode subject, std::optional<UserId> userId);
    // Moves a snapshot that decodes but cannot be shown (it would take too much memory) aside as
    // "<file>.unreadable-<UTC time>", logged: the board starts empty and the work stays
    // recoverable. Returns where it went.
    [[nodiscard]] QCoro::Task<Result<QString>> setSnapshotAside(SubjectCode subject,
                                                                std::optional<UserId> userId);
    // An empty list deletes the file. Failures are returned, not logged.
    [[nodiscard]] QCoro::Task<Result<void>> saveSnapshot(QList<SketchElement> elements, SubjectCode subject,
                                                         std::optional<UserId> userId);
    // The raw text for diagnostics; none for a missing or empty file.
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> readSnapshotText(SubjectCode subject,
                                                                               std::optional<UserId> userId);
    // The first frame of a picture file, decoded by the platform's image codecs.
    [[nodiscard]] QCoro::Task<Result<QImage>> loadImage(QString fileName);

    // Picture files that no snapshot of any user names (and that existed before the scan began).
    // One snapshot that cannot be read or decoded fails the whole search.
    [[nodiscard]] QCoro::Task<Result<QStringList>> findUnreferencedImages();
    // The start-up clean-up: deletes what findUnreferencedImages returns, logging what it did.
    QCoro::Task<void> deleteUnreferencedImages();

    // The order of overlapping saves; shared with the background worker.
    struct SaveOrder;

private:
    QString root_;
    Clock clock_;
    std::shared_ptr<SaveOrder> saveOrder_;
};

}  // namespace orvela::board
