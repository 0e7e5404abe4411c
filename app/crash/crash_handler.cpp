/*
 * Writes a crash record when the process dies from a fatal signal or std::terminate, using only
 * state that install prepared. install creates the per-process record file and locks it, warms up
 * backtrace, and sets an alternate signal stack. It then installs onSignal and onTerminate,
 * keeping the previous handlers for uninstall. setContext double-buffers a JSON context that both
 * handlers copy into the record byte for byte. The handling flag lets only the first path in
 * write, and recordWritten stops the SIGABRT that follows terminate from writing a second record.
 */
#include "app/crash/crash_handler.h"

#include "app/crash/crash_scrubber.h"

#include <QDir>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace orvela::crash {

namespace {

// previous holds the earlier action of each of these signals at the same index.
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxFrames = 128;

// Everything the handlers touch is made before they can run.
int recordFd = -1;
// Kept so that uninstall can unlink the file.
QByteArray recordPath;
struct sigaction previous[kSignalCount];
std::terminate_handler previousTerminate = nullptr;
bool isInstalled = false;
// Set by the first handler to enter; a later or nested entry skips writing and only ends the
// process.
std::atomic<bool> handling{false};
// The terminate handler wrote the record; the SIGABRT that follows adds nothing.
std::atomic<bool> recordWritten{false};

// Two buffers: the UI thread fills the one not in use, then makes it current.
char contextBuffers[2][CrashHandler::kMaxContextBytes];
std::atomic<qsizetype> contextLengths[2] = {0, 0};
std::atomic<int> currentContext{0};

// Signal handlers run on this stack, so a fault caused by an exhausted thread stack can still be
// recorded.
alignas(16) char alternateStack[64 * 1024];
// Static, so the signal path needs no allocation to collect frames.
void* frames[kMaxFrames];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<qsizetype>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// write() until done or failed: the only output of the signal path.
void writeAll(const char* data, size_t size) {
    // A short write advances and retries. An error or a zero return gives up silently, since
    // nothing else could report it.
    while (size > 0) {
        const ssize_t n = ::write(recordFd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void writeText(const char* text) {
    writeAll(text, std::strlen(text));
}

// Formats without printf or allocation: digits come out least significant first and are then
// reversed, and base 16 adds "0x". For 255 in base 16, the digits are "ff" and the output is
// "0xff"; zero still writes "0" because of the do-while.
void writeNumber(unsigned long long value, int base = 10) {
    char digits[32];
    int n = 0;
    do {
        const int d = int(value % unsigned(base));
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= unsigned(base);
    } while (value > 0 && n < int(sizeof(digits)));
    // Up to 32 digits plus the two-character prefix.
    char out[34];
    int m = 0;
    if (base == 16) {
        out[m++] = '0';
        out[m++] = 'x';
    }
    while (n > 0) out[m++] = digits[--n];
    writeAll(out, size_t(m));
}

// "<name> <length>\n<bytes>\n"
void writeField(const char* name, const char* data, size_t size) {
    // The length line lets a reader take the bytes as they are, newlines included. A 12-byte
    // context is written as "context 12", a newline, the 12 bytes and a newline.
    writeText(name);
    writeText(" ");
    writeNumber(size);
    writeText("\n");
    writeAll(data, size);
    writeText("\n");
}

void writeContextAndFrames(int skip) {
    // The index is read once, so the buffer and its length come from the same side even if
    // setContext switches meanwhile.
    const int current = currentContext.load();
    writeField("context", contextBuffers[current], size_t(contextLengths[current].load()));
    writeText("frames\n");
    // skip drops top frames; onTerminate passes 1 to leave out its own frame. backtrace_symbols_fd
    // writes straight to the descriptor without allocating.
    const int count = ::backtrace(frames, kMaxFrames);
    if (count > skip)
        ::backtrace_symbols_fd(frames + skip, count - skip, recordFd);
}

std::uintptr_t faultingAddress(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void onSignal(int signal, siginfo_t* info, void* context) {
    // Writes only on the first entry, only with a record file open, and only if terminate has not
    // already written.
    if (!handling.exchange(true) && recordFd >= 0 && !recordWritten.load()) {
        writeText("orvela-crash-record 1\nsignal ");
        writeNumber(unsigned(signal));
        writeText("\naddress ");
        // si_addr is the address the signal reports, such as the bad access for SIGSEGV; pc is
        // where the code was executing.
        writeNumber(std::uintptr_t(info ? info->si_addr : nullptr), 16);
        writeText("\npc ");
        writeNumber(faultingAddress(context), 16);
        writeText("\n");
        // The fsync after the frames puts the record on disk before the default action ends the
        // process.
        writeContextAndFrames(0);
        ::fsync(recordFd);
        recordWritten = true;
    }
    // End as the signal would have ended the process.
    struct sigaction fallback {};
    // With SIG_DFL restored, raising the signal again ends the process with that signal's usual
    // outcome, instead of returning to the faulting instruction.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void onTerminate() {
    if (!handling.exchange(true) && recordFd >= 0) {
        // Not a signal handler: naming the exception may allocate.
        QByteArray type = "std::terminate";
        QByteArray message;
        // With no active exception this is null, which leaves the type "std::terminate" and an
        // empty message.
        if (const std::type_info* info = abi::__cxa_current_exception_type()) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
            // A failed demangle falls back to the mangled name; free accepts the null that such a
            // failure may return.
            type = status == 0 && demangled ? QByteArray(demangled) : QByteArray(info->name());
            std::free(demangled);
            // Rethrowing the current exception is how its what() is reached; an exception not
            // derived from std::exception leaves the message empty.
            try {
                throw;
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {
            }
        }
        // The record waits on disk until the next launch: no credential goes there either.
        message = Scrubber().scrubText(QString::fromUtf8(message)).toUtf8();
        writeText("orvela-crash-record 1\nexception\n");
        writeField("type", type.constData(), size_t(type.size()));
        writeField("message", message.constData(), size_t(message.size()));
        writeContextAndFrames(1);
        ::fsync(recordFd);
        recordWritten = true;
        // Cleared so the SIGABRT from std::abort enters onSignal, which sees recordWritten and
        // only ends the process.
        handling = false;
    }
    std::abort();
}

}  // namespace

bool CrashHandler::install(const QString& folder, QString& error) {
    // A second call succeeds without changes; the first folder stays in use.
    if (isInstalled)
        return true;
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // Named after the process id, for example crash-4312.record; encodeName gives the bytes that
    // open() expects.
    recordPath = QFile::encodeName(QDir(folder).filePath(QStringLiteral("crash-%1.record").arg(::getpid())));
    // O_TRUNC empties a stale file left by a reused pid, 0600 limits the file to its owner, and
    // O_CLOEXEC keeps the descriptor out of child processes.
    recordFd = ::open(recordPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (recordFd < 0) {
        error = QStringLiteral("cannot open %1: %2")
                    .arg(QFile::decodeName(recordPath), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Held while the process lives: a later launch leaves this record alone until then.
    ::flock(recordFd, LOCK_EX | LOCK_NB);
    // backtrace() loads the unwinder on its first call, which is not safe in a signal handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // The alternate stack has to be registered before any handler asks for SA_ONSTACK.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        // SA_ONSTACK runs onSignal on alternateStack, and SA_SIGINFO passes it the siginfo and
        // ucontext.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, &previous[i]);
    }
    // The previous terminate handler is kept for uninstall; onTerminate does not call it.
    previousTerminate = std::set_terminate(onTerminate);
    isInstalled = true;
    return true;
}

void CrashHandler::uninstall() {
    if (!isInstalled)
        return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    std::set_terminate(previousTerminate);
    // recordFd becomes -1 before the close, so a handler that runs now finds no descriptor rather
    // than a closed one. The file is then unlinked, so only the records of crashed processes
    // remain for the next launch.
    const int fd = recordFd;
    recordFd = -1;
    ::close(fd);
    ::unlink(recordPath.constData());
    isInstalled = false;
}

bool CrashHandler::installed() {
    return isInstalled;
}

void CrashHandler::setContext(const QByteArray& json) {
    // Copies into the buffer that is not current and then publishes it by switching
    // currentContext, so a handler reading the current index sees a complete copy.
    const int next = 1 - currentContext.load();
    // Anything beyond kMaxContextBytes is dropped.
    const qsizetype size = std::min(json.size(), kMaxContextBytes);
    std::memcpy(contextBuffers[next], json.constData(), size_t(size));
    contextLengths[next] = size;
    currentContext = next;
}

}  // namespace orvela::crash
