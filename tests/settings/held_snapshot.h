#pragma once
// A board snapshot file that holds whoever reads it: a named pipe whose reader waits until the test
// hands it the text, so a collection of the diagnostics stays in the middle for as long as a test
// needs, whatever the speed of the machine.

#include "tests/support/test_support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orvela::testing {

class HeldSnapshot {
public:
    explicit HeldSnapshot(const QString& path) : path_(QFile::encodeName(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(::mkfifo(path_.constData(), 0600), 0);
    }
    ~HeldSnapshot() { release(); }
    HeldSnapshot(const HeldSnapshot&) = delete;
    HeldSnapshot& operator=(const HeldSnapshot&) = delete;

    // Hands the reader its text once it reads; without a reader within the time, nothing.
    void release(const QByteArray& text = "held board") {
        if (std::exchange(released_, true))
            return;
        int fd = -1;
        waitUntil([&] { return (fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK)) >= 0; });
        if (fd < 0)
            return;
        EXPECT_EQ(::write(fd, text.constData(), static_cast<size_t>(text.size())), text.size());
        ::close(fd);
    }

private:
    QByteArray path_;
    bool released_ = false;
};

}  // namespace orvela::testing
