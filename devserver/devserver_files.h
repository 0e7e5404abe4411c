#pragma once
// Files of the data folder that hold secrets or children's data (the control secret, tokens,
// crash reports, uploads, boards): written whole or not at all, readable by the owner only.

#include <QByteArray>
#include <QString>

namespace orvela::devserver {

// Writes `bytes` to `path` atomically with mode 0600; false with `error` set otherwise.
bool writeOwnerOnly(const QString& path, const QByteArray& bytes, QString& error);

}  // namespace orvela::devserver
