#include "devserver/devserver_files.h"

#include <QFile>
#include <QSaveFile>

namespace orvela::devserver {

bool writeOwnerOnly(const QString& path, const QByteArray& bytes, QString& error) {
    QSaveFile file(path);
    // The mode is set on the temporary file before it takes the name, so the content is never
    // readable by others, not even for a moment.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace orvela::devserver
