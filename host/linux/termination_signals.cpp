/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls of onSignal_ on the UI thread: forwardSignal writes
 * each signal number into a non-blocking socket pair through the global writeEnd, and a
 * QSocketNotifier on the other end runs readSignals in the event loop.
 */
#include "host/linux/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvela::host {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe, for the handler; -1 while no instance listens.
volatile sig_atomic_t writeEnd = -1;

void forwardSignal(int signal) {
    // errno is saved and restored so the interrupted code does not see write's error.
    const int saved = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // Non-blocking: a full pipe already holds a request to end, so a lost byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe_) != 0)
        return;
    notifier_ = new QSocketNotifier(pipe_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    writeEnd = pipe_[0];

    struct sigaction action = {};
    action.sa_handler = &forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = true;
    // installed_ comes after the call so every signal is tried even when an earlier one failed;
    // one failure makes it false.
    for (const int signal : kSignals) installed_ = ::sigaction(signal, &action, nullptr) == 0 && installed_;
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    // Cleared after the handlers are reset and before the descriptors are closed, so a late
    // handler never writes to a closed or reused descriptor.
    writeEnd = -1;
    delete notifier_;
    for (const int fd : pipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignals::readSignals() {
    std::array<unsigned char, 16> received{};
    ssize_t count = 0;
    // Reads 16 signal numbers at a time until the drained non-blocking socket makes read return
    // -1.
    while ((count = ::read(pipe_[1], received.data(), received.size())) > 0) {
        for (ssize_t i = 0; i < count; ++i) onSignal_(received[static_cast<std::size_t>(i)]);
    }
}

}  // namespace orvela::host
