/*
 * Writes each message as one line with the local time to the millisecond in front and flushes it
 * at once. Ordinary lines go to standard output unless setQuiet has set the atomic flag; errors
 * always go to standard error.
 */
#include "devserver/devserver_log.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>

namespace orvela::devserver {
namespace {
std::atomic<bool> quietConsole{false};

void write(FILE* stream, const QString& message) {
    const QString line =
        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + message + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
}  // namespace

void logLine(const QString& message) {
    if (!quietConsole)
        write(stdout, message);
}

void logError(const QString& message) {
    write(stderr, message);
}

void setQuiet(bool quiet) {
    quietConsole = quiet;
}

}  // namespace orvela::devserver
