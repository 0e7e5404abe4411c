/*
 * Copies picked picture bytes into the picture folder under a fresh time-and-random name. It also
 * keeps a name-to-image map of decoded pictures, which callers fill with hold and prune with
 * releaseAllBut.
 */
#include "app/board/board_pictures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace orvela::board {

Result<QString> BoardPictures::copyIn(const PickedImage& picked) const {
    // The extension comes from the file's own name, never from a folder above it.
    const QString baseName = QFileInfo(picked.path).fileName();
    // The text after the last dot, dot included: "a.b.png" gives ".png", and a name with no dot
    // gives no extension.
    const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? baseName.mid(dot) : QString();
    // The random part is 100000 plus 0 to 899998, so it always has six digits.
    const QString name = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') +
                         QString::number(100000 + QRandomGenerator::global()->bounded(899999)) + extension;
    const QString destination = files_.imagePath(name);
    if (!QDir().mkpath(QFileInfo(destination).absolutePath())) {
        return Result<QString>::error(
            makeError<BoardImageFailure>(QStringLiteral("Cannot create the folder of ") + destination));
    }
    QFile out(destination);
    // A short write fails the copy just as a failed open does.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(picked.bytes) != picked.bytes.size()) {
        return Result<QString>::error(makeError<BoardImageFailure>(
            QStringLiteral("Cannot write ") + destination + QStringLiteral(": ") + out.errorString()));
    }
    return Result<QString>::ok(name);
}

std::optional<QImage> BoardPictures::find(const QString& fileName) const {
    const auto it = held_.find(fileName);
    if (it == held_.end())
        return std::nullopt;
    return it->second;
}

void BoardPictures::releaseAllBut(const std::set<QString>& used) {
    // Keeps only entries named in used; a name in used that was never held adds nothing.
    std::erase_if(held_, [&](const auto& entry) { return !used.contains(entry.first); });
}

}  // namespace orvela::board
