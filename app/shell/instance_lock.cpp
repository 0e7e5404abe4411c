/*
 * Takes an exclusive, non-blocking flock on a file and returns an object that owns the descriptor;
 * destroying it closes the descriptor, which releases the lock.
 */
#include "app/shell/instance_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvela::shell {

std::unique_ptr<InstanceLock> InstanceLock::tryTake(const QString& path, QString* error) {
    const auto fail = [&](const QString& what) {
        if (error)
            *error =
                QStringLiteral("%1 %2: %3")
                    .arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    };
    if (error)
        error->clear();
    // Close-on-exec: a child process must not keep the lock after this one has ended.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot open"));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
    // errno is saved before close, which may overwrite it, and restored afterwards so the failure
    // message reports the flock error.
    const int cause = errno;
    ::close(fd);
    // Another process holding the lock is the expected case, so this returns null with `error`
    // left cleared.
    if (cause == EWOULDBLOCK)
        return nullptr;
    errno = cause;
    return fail(QStringLiteral("cannot lock"));
}

InstanceLock::~InstanceLock() {
    ::close(fd_);
}

}  // namespace orvela::shell
