#pragma once
// A crash record left by CrashHandler, read on a later launch and turned into the event it
// stands for: the signal or the uncaught exception, the scope of the moment (release, user,
// breadcrumbs) and the stack, symbolised now from the modules' symbol tables where the record
// names only an offset.

#include "app/crash/crash_event.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace orvela::crash {

struct CrashFrame {
    QString module;       // the file the code was in
    QString symbol;       // as recorded (mangled), or empty
    quint64 offset = 0;   // from the symbol, or from the module's base when there is no symbol
    quint64 address = 0;  // the instruction address in the crashed process
};

struct CrashRecord {
    int signal = 0;  // 0: an uncaught exception
    quint64 faultAddress = 0;
    quint64 pc = 0;
    QString exceptionType;
    QString exceptionMessage;
    Json context;                    // {"release", "environment", "user", "breadcrumbs"}, or null
    std::vector<CrashFrame> frames;  // innermost first

    // The record in `bytes`; none when it is not one (an empty file: the process ended cleanly
    // or was killed before it could write).
    [[nodiscard]] static std::optional<CrashRecord> parse(const QByteArray& bytes);
};

// "SIGSEGV" for 11, and so on.
[[nodiscard]] QString signalName(int signal);

// The function around `offset` in the ELF file `module` (demangled), or empty.
[[nodiscard]] QString symbolAt(const QString& module, quint64 offset);

// The event of a crash that happened at `time`.
[[nodiscard]] Json crashEvent(const CrashRecord& record, const QDateTime& time);

}  // namespace orvela::crash
