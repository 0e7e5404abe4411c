#pragma once
// Catches what ends the process: the fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) and
// std::terminate (an uncaught C++ exception). Each writes a crash record into a file opened at
// installation, with async-signal-safe calls only in the signal path (a pre-opened descriptor,
// backtrace() loaded beforehand, raw write()), then lets the process end as it would have. The
// record is turned into an event on the next launch (see crash_record.h).
//
// The record file is "crash-<pid>.record" in the given folder, locked for as long as the process
// lives, so that a later launch takes only the records of processes that are gone.
//
// Thread contract: install, uninstall and setContext on one thread (the UI thread); the handlers
// run on whichever thread fails. One installation per process.

#include <QByteArray>
#include <QString>

namespace orvela::crash {

class CrashHandler {
public:
    // Opens the record file and installs the handlers; false with `error` set when it cannot.
    static bool install(const QString& folder, QString& error);
    // Restores the previous handlers and removes the (empty) record file of a clean end.
    static void uninstall();
    [[nodiscard]] static bool installed();

    // What a record carries about the program's state (release, user, breadcrumbs): JSON, kept
    // in a buffer the handlers can write as it is. Longer text is cut.
    static void setContext(const QByteArray& json);

    static constexpr qsizetype kMaxContextBytes = 64 * 1024;
};

}  // namespace orvela::crash
