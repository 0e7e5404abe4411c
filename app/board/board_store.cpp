/*
 * Keeps whiteboard snapshots per user and subject under the app data folder's users tree, and
 * pictures under images. Snapshot reads, writes, renames, picture decoding and the reference scan
 * run on QtConcurrent workers awaited from coroutines. Saves of one path are ordered by sequence
 * numbers in a SaveOrder shared with the workers, whose mutex also keeps set-aside renames from
 * running during a replace or delete. Loading creates a missing snapshot file empty and copies an
 * undecodable one aside. deleteUnreferencedImages removes pictures that no snapshot names and that
 * were not touched since the scan began.
 */
#include "app/board/board_store.h"

#include "app/board/native_file_path.h"
#include "app/board/snapshot_format.h"
#include "app/shell/logger.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>

#include <filesystem>
#include <map>
#include <mutex>

namespace orvela::board {

// Sequence numbers of the saves of each file: a save writes only while it is the newest one
// started for its file, so an older document never lands after a newer one.
struct BoardStore::SaveOrder {
    std::mutex mutex;  // held while a snapshot file is replaced or deleted
    // Each path mapped to the sequence of its latest started save; entries are never removed.
    std::map<QString, std::uint64_t> newest;
    // One counter for all paths, bumped under the mutex, so every sequence is unique.
    std::uint64_t next = 0;
};

namespace {

const QString kSnapshotPrefix = QStringLiteral("snapshot_v2_");
const QString kSnapshotSuffix = QStringLiteral(".json");

bool isPlainName(const QString& name) {
    // Only letters, digits, underscore and hyphen, so a subject code cannot add a separator or
    // dots: "math_1" passes, "../x" does not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(name).hasMatch();
}

Error fileError(const QString& message, const QString& path) {
    return makeError<FileFailure>(message, path);
}

// The file's text, or none if it does not exist (when `create` it is then made, empty).
Result<std::optional<QByteArray>> readFile(const QString& path, bool create) {
    using R = Result<std::optional<QByteArray>>;
    QFile file(path);
    if (!file.exists()) {
        if (!create)
            return R::ok(std::nullopt);
        // Parent folders are made first; a failure reports the folder, not the file.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return R::error(fileError(QStringLiteral("Creation failed"), QFileInfo(path).absolutePath()));
        // NewOnly: a save that lands meanwhile is not truncated.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return R::ok(std::nullopt);
        // The open failed but the file now exists: another writer created it in between, so it is
        // read below instead.
        if (!file.exists())
            return R::error(fileError(QStringLiteral("Cannot create file: ") + file.errorString(), path));
    }
    if (!file.open(QIODevice::ReadOnly))
        return R::error(fileError(QStringLiteral("Cannot open file: ") + file.errorString(), path));
    QByteArray text = file.readAll();
    // readAll reports no error of its own, so the device error tells a failed read from an empty
    // file.
    if (file.error() != QFileDevice::NoError)
        return R::error(fileError(QStringLiteral("Cannot read file: ") + file.errorString(), path));
    return R::ok(std::move(text));
}

struct Loaded {
    Result<std::optional<QList<SketchElement>>> result;
    QString keptAs;  // where an unreadable document was copied, or empty
};

// The board is left unchanged after a failed load and its next save replaces the file: an
// unreadable document is copied aside first (under a name no scan reads as a snapshot), so
// that the child's work can still be recovered.
QString keepAside(const QString& path, const QByteArray& bytes, const QString& stamp) {
    // The suffix keeps the name from ending in .json, so isSnapshotFile skips it in later scans.
    const QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // An existing copy with this stamp is reused, not overwritten.
    if (QFile::exists(aside))
        return aside;
    QSaveFile file(aside);
    // A failed copy returns empty, so the caller logs the load failure with no kept-as path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return aside;
}

Loaded loadOnWorker(const QString& path, const QString& stamp) {
    using R = Result<std::optional<QList<SketchElement>>>;
    // Called with create set, so a first load leaves an empty file behind.
    auto text = readFile(path, true);
    if (!text)
        return {R::error(text.error()), {}};
    // A missing or empty file is an ok result with no elements, not a failure.
    if (!text.value() || text.value()->isEmpty())
        return {R::ok(std::nullopt), {}};
    const QByteArray& bytes = *text.value();
    auto decoded =
        decodeSnapshot(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Only a decode failure copies the bytes aside; read failures leave nothing to keep.
    if (!decoded)
        return {R::error(decoded.error()), keepAside(path, bytes, stamp)};
    return {R::ok(std::move(decoded).value()), {}};
}

Result<void> saveOnWorker(const std::shared_ptr<BoardStore::SaveOrder>& order, const QString& path,
                          std::uint64_t sequence, const QList<SketchElement>& elements) {
    std::string text;
    // Encoding runs before the lock so other saves are not held up by it; an empty list encodes
    // nothing because it deletes the file below.
    if (!elements.isEmpty()) {
        auto encoded = encodeSnapshot(elements);
        if (!encoded)
            return Result<void>::error(encoded.error());
        text = std::move(encoded).value();
    }

    const std::lock_guard lock(order->mutex);
    // Example: saves 5 and 6 of one path run on workers; once 6 has started, 5 finds newest 6 here
    // and returns ok without touching the file, whichever reaches the lock first.
    if (order->newest[path] != sequence)
        return Result<void>::ok();  // a newer save of this file follows

    if (elements.isEmpty()) {
        // An empty board removes the file; a file that is already gone is reported as a failure.
        QFile file(path);
        if (!file.exists())
            return Result<void>::error(fileError(QStringLiteral("Cannot delete file: no such file"), path));
        if (!file.remove())
            return Result<void>::error(
                fileError(QStringLiteral("Cannot delete file: ") + file.errorString(), path));
        return Result<void>::ok();
    }

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Result<void>::error(
            fileError(QStringLiteral("Creation failed"), QFileInfo(path).absolutePath()));
    // Written beside the old file and renamed over it: a crash leaves the old or the new document.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result<void>::error(
            fileError(QStringLiteral("Cannot open file: ") + file.errorString(), path));
    // commit renames the new file over the old one; when the write falls short, commit is skipped
    // and the old document stays.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        return Result<void>::error(
            fileError(QStringLiteral("Cannot write file: ") + file.errorString(), path));
    return Result<void>::ok();
}

Result<QString> setAsideOnWorker(const std::shared_ptr<BoardStore::SaveOrder>& order, const QString& path,
                                 const QString& stamp) {
    const std::lock_guard lock(order->mutex);  // not while a save replaces the file
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // A name never overwrites an earlier set-aside: the plain stamp first, then "<stamp>-2",
    // "<stamp>-3" and so on.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    QFile file(path);
    // The file is moved, not copied, so the next load finds no snapshot and creates an empty one.
    if (!file.rename(aside))
        return Result<QString>::error(
            fileError(QStringLiteral("Cannot move file: ") + file.errorString(), path));
    return Result<QString>::ok(aside);
}

Result<QImage> decodeImageOnWorker(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QImage>::error(
            fileError(QStringLiteral("Cannot open file: ") + file.errorString(), path));
    // The whole file is read first, then decoded from memory through a buffer.
    QByteArray bytes = file.readAll();
    file.close();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();  // the first frame
    // A null image covers unknown formats and corrupt data alike; the reader's message tells
    // which.
    if (image.isNull())
        return Result<QImage>::error(
            makeError<FormatFailure>(QStringLiteral("Invalid image data: ") + reader.errorString()));
    return Result<QImage>::ok(std::move(image));
}

bool isSnapshotFile(const QString& fileName) {
    // Matched on the file's own name alone, in any folder under users.
    return fileName.startsWith(kSnapshotPrefix) && fileName.endsWith(kSnapshotSuffix);
}

// Files older than the scan's start whose names no snapshot mentions.
Result<QStringList> scanOnWorker(const QString& usersDir, const QString& imagesDir,
                                 const QDateTime& scanStart) {
    QSet<QString> referenced;
    QDirIterator snapshots(usersDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (snapshots.hasNext()) {
        const QString path = snapshots.next();
        if (!isSnapshotFile(snapshots.fileName()))
            continue;
        auto text = readFile(path, false);
        // Any unreadable or undecodable snapshot fails the whole scan, so no picture is listed
        // from a partial set of references.
        if (!text)
            return Result<QStringList>::error(text.error());
        if (!text.value() || text.value()->isEmpty())
            continue;
        const QByteArray& bytes = *text.value();
        const auto decoded =
            decodeSnapshot(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!decoded)
            return Result<QStringList>::error(decoded.error());
        // References are bare file names, matched below against each picture's name, not its path.
        for (const SketchElement& e : decoded.value())
            if (const auto* image = e.as<ImageElement>())
                referenced.insert(image->fileName);
    }

    QStringList unreferenced;
    QDirIterator images(imagesDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (images.hasNext()) {
        const QString path = images.next();
        if (referenced.contains(images.fileName()))
            continue;
        // A picture inserted while the scan runs is not in any snapshot yet: keep it.
        const QFileInfo info(path);
        // The later of content change and metadata change counts, so either kind of recent touch
        // keeps the file.
        const QDateTime changed = std::max(info.lastModified(), info.metadataChangeTime());
        // A file whose times cannot be read is listed as unreferenced.
        if (changed.isValid() && changed >= scanStart)
            continue;
        unreferenced << path;
    }
    return Result<QStringList>::ok(unreferenced);
}

void logLoadFailure(const QString& path, const Error& error) {
    // A null error is written as "null" instead of being dereferenced.
    appLogger().error(QStringLiteral("Failed to load whiteboard snapshot: ") + path +
                      QStringLiteral(", error: ") + (error ? error->toString() : QStringLiteral("null")));
}

Error invalidSubject(const SubjectCode& subject) {
    // An absent subject is logged with an empty path.
    return fileError(QStringLiteral("Invalid subject code"), subject.value_or(QString()));
}

}  // namespace

// An empty folder falls back to the platform's writable app data location, which may itself be
// empty; usersDirectory, snapshotPath and the scan check root_ for that. Without a clock the
// current UTC time is used. The save order is held by shared pointer and each worker gets its own
// copy of it, so it stays alive while a save or set-aside still runs.
BoardStore::BoardStore(QString appDataFolder, Clock clock)
    : root_(appDataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    : std::move(appDataFolder)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      saveOrder_(std::make_shared<SaveOrder>()) {}

BoardStore::~BoardStore() = default;

Result<QString> BoardStore::usersDirectory() const {
    if (root_.isEmpty())
        return Result<QString>::error(fileError(QStringLiteral("No application support folder"), QString()));
    const QString path = QDir(root_).filePath(QStringLiteral("users"));
    if (!QDir().mkpath(path))
        return Result<QString>::error(fileError(QStringLiteral("Creation failed"), path));
    return Result<QString>::ok(QDir::toNativeSeparators(path));
}

QString BoardStore::userDirectory(std::optional<UserId> userId) const {
    // Without a user id, files go under users/anonymous.
    const QString user = userId ? QString::number(*userId) : QStringLiteral("anonymous");
    return QDir::toNativeSeparators(QDir(root_).filePath(QStringLiteral("users/") + user));
}

QString BoardStore::snapshotPath(std::optional<UserId> userId, const SubjectCode& subject) const {
    // No subject uses "unknown". An empty return means no root or an unsafe code, and each caller
    // turns it into an error. Example: user 7 and subject math give users/7/snapshot_v2_math.json
    // under the root.
    const QString code = subject.value_or(QStringLiteral("unknown"));
    if (root_.isEmpty() || !isPlainName(code))
        return {};
    return userDirectory(userId) + QLatin1Char('/') + kSnapshotPrefix + code + kSnapshotSuffix;
}

QString BoardStore::imagesDirectory() const {
    return QDir::toNativeSeparators(QDir(root_).filePath(QStringLiteral("images")));
}

QString BoardStore::imagePath(const QString& fileName) const {
    return QDir::toNativeSeparators(QDir(root_).filePath(QStringLiteral("images/") + fileName));
}

QCoro::Task<Result<std::optional<QList<SketchElement>>>> BoardStore::loadSnapshot(
    SubjectCode subject, std::optional<UserId> userId) {
    using R = Result<std::optional<QList<SketchElement>>>;
    const QString path = snapshotPath(userId, subject);
    if (path.isEmpty()) {
        const Error error = root_.isEmpty()
                                ? fileError(QStringLiteral("No application support folder"), QString())
                                : invalidSubject(subject);
        logLoadFailure(path, error);
        co_return R::error(error);
    }
    // The stamp has the form yyyyMMdd-HHmmss and is taken from the clock on the calling thread
    // before the worker starts.
    const QString stamp = clock_().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFuture<Loaded> work = QtConcurrent::run(loadOnWorker, path, stamp);
    Loaded loaded = co_await work;
    // Failures are logged here, and a kept-aside copy is named in a warning; the result is handed
    // back either way for the caller to act on.
    if (!loaded.result) {
        logLoadFailure(path, loaded.result.error());
        if (!loaded.keptAs.isEmpty())
            appLogger().warning(QStringLiteral("Kept the unreadable whiteboard snapshot as: ") +
                                loaded.keptAs);
    }
    co_return std::move(loaded.result);
}

QCoro::Task<Result<void>> BoardStore::saveSnapshot(QList<SketchElement> elements, SubjectCode subject,
                                                   std::optional<UserId> userId) {
    const QString path = snapshotPath(userId, subject);
    if (path.isEmpty())
        co_return Result<void>::error(invalidSubject(subject));
    std::uint64_t sequence;
    {
        // The sequence is taken and recorded under the same mutex the workers check, so a save
        // started later always wins over an earlier one for its path.
        const std::lock_guard lock(saveOrder_->mutex);
        sequence = ++saveOrder_->next;
        saveOrder_->newest[path] = sequence;
    }
    QFuture<Result<void>> work =
        QtConcurrent::run(saveOnWorker, saveOrder_, path, sequence, std::move(elements));
    // An outdated save reports ok although it wrote nothing.
    co_return co_await work;
}

QCoro::Task<Result<QString>> BoardStore::setSnapshotAside(SubjectCode subject, std::optional<UserId> userId) {
    const QString path = snapshotPath(userId, subject);
    if (path.isEmpty())
        co_return Result<QString>::error(invalidSubject(subject));
    const QString stamp = clock_().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Runs under the save mutex on the worker, so it waits for a replace or delete already in
    // progress.
    QFuture<Result<QString>> work = QtConcurrent::run(setAsideOnWorker, saveOrder_, path, stamp);
    Result<QString> moved = co_await work;
    if (moved) {
        appLogger().warning(QStringLiteral("Kept the whiteboard snapshot that cannot be shown as: ") +
                            moved.value());
    } else {
        appLogger().error(QStringLiteral("Failed to set the whiteboard snapshot aside: ") + path,
                          moved.error());
    }
    co_return moved;
}

QCoro::Task<Result<std::optional<QString>>> BoardStore::readSnapshotText(SubjectCode subject,
                                                                         std::optional<UserId> userId) {
    using R = Result<std::optional<QString>>;
    const QString path = snapshotPath(userId, subject);
    if (path.isEmpty()) {
        const Error error = invalidSubject(subject);
        logLoadFailure(path, error);
        co_return R::error(error);
    }
    // Read without creating: a missing file gives no text, and nothing is decoded.
    QFuture<Result<std::optional<QByteArray>>> work = QtConcurrent::run(readFile, path, false);
    const auto text = co_await work;
    if (!text) {
        logLoadFailure(path, text.error());
        co_return R::error(text.error());
    }
    if (!text.value() || text.value()->isEmpty())
        co_return R::ok(std::nullopt);
    co_return R::ok(QString::fromUtf8(*text.value()));
}

QCoro::Task<Result<QImage>> BoardStore::loadImage(QString fileName) {
    const QString path = imagePath(fileName);
    // Starts as the rejection so that a refused name and a failed decode share the logging below.
    Result<QImage> result = Result<QImage>::error(fileError(QStringLiteral("Not a picture file name"), path));
    // Names come from snapshots; one that leads out of the picture folder is not followed.
    if (!fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) &&
        !fileName.contains(QLatin1Char('\\')) && fileName != QLatin1String(".") &&
        fileName != QLatin1String("..")) {
        QFuture<Result<QImage>> work = QtConcurrent::run(decodeImageOnWorker, path);
        result = co_await work;
    }
    if (!result)
        appLogger().error(QStringLiteral("Failed to load image from file: ") + path, result.error());
    co_return result;
}

QCoro::Task<Result<QStringList>> BoardStore::findUnreferencedImages() {
    if (root_.isEmpty())
        co_return Result<QStringList>::error(
            fileError(QStringLiteral("No application support folder"), QString()));
    const QString usersDir = QDir(root_).filePath(QStringLiteral("users"));
    const QString imagesDir = QDir(root_).filePath(QStringLiteral("images"));
    // With either folder missing there is nothing to scan, so an empty list is returned.
    if (!QFileInfo(usersDir).isDir() || !QFileInfo(imagesDir).isDir())
        co_return Result<QStringList>::ok({});
    // Taken before the worker starts: pictures changed after this moment are kept by the scan.
    const QDateTime scanStart = clock_();
    QFuture<Result<QStringList>> work = QtConcurrent::run(scanOnWorker, usersDir, imagesDir, scanStart);
    co_return co_await work;
}

QCoro::Task<void> BoardStore::deleteUnreferencedImages() {
    // Only logged, though the call also creates the users folder.
    const auto users = usersDirectory();
    appLogger().debug(QStringLiteral("Users directory: ") +
                      (users ? users.value() : users.error()->toString()));

    const auto found = co_await findUnreferencedImages();
    if (!found) {
        appLogger().error(QStringLiteral("Failed to find unreferenced images"), found.error());
        co_return;
    }
    const QStringList& files = found.value();
    if (files.isEmpty())
        co_return;

    // Sizes are summed first for the log; a file whose size cannot be read is left out of the
    // total but is still removed below.
    std::uintmax_t total = 0;
    for (const QString& path : files) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(nativeFilePath(path.toStdU16String()), ec);
        if (ec) {
            appLogger().error(QStringLiteral("Failed to get size of file: ") + path,
                              fileError(QString::fromStdString(ec.message()), path));
            continue;
        }
        total += size;
    }
    for (const QString& path : files) {
        std::error_code ec;
        // A failed removal is logged and the loop goes on; the final count is of listed files, not
        // of removed ones.
        std::filesystem::remove(nativeFilePath(path.toStdU16String()), ec);
        if (ec)
            appLogger().error(QStringLiteral("Failed to delete file: ") + path,
                              fileError(QString::fromStdString(ec.message()), path));
    }
    appLogger().debug(QStringLiteral("Deleted %1 unused image files, total size: %2 bytes")
                          .arg(files.size())
                          .arg(static_cast<qulonglong>(total)));
}

}  // namespace orvela::board
