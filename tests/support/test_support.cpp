/*
 * Implements the shared test helpers. spin runs the nested loop behind run(), bounded by a guard
 * timer. waitUntil and drainEvents pump the event loop, including deferred deletes. testDataRoot
 * returns the folder set up by the test main. missingService probes the environment for the
 * services named in ORVELA_REQUIRE_SERVICE, and servicesRequired tells from CI whether a missing
 * one fails or skips.
 */
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace orvela::testing {

void detail::spin(QEventLoop& loop, const bool& done, std::chrono::milliseconds timeout) {
    // A task that finished before spin started has already called quit; exec would then wait until
    // the timeout.
    if (done)
        return;
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(timeout);
    loop.exec();
    // done is checked too, in case the task finished in the same pass as the timer.
    if (timedOut && !done)
        throw std::runtime_error("task did not finish in time");
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // At most 10 ms per pass; objects given to deleteLater are deleted only by the explicit
        // DeferredDelete send.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A short sleep keeps the wait from running the CPU at full load.
        QThread::msleep(1);
    }
    return true;
}

void drainEvents() {
    // Three passes, because handling one event can post more.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString testDataRoot() {
    // The test main points XDG_DATA_HOME at its private temporary folder.
    return qEnvironmentVariable("XDG_DATA_HOME");
}

namespace {
bool commandSucceeds(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A command that hangs for 5 s is killed and counted as absent.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    // A crash or a nonzero exit both count as failure.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

QString missingService(const QString& service) {
    if (service == QLatin1String("x11")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral(
                "missing service x11: no X display (DISPLAY is not set; run under scripts/test)");
        if (!commandSucceeds(QStringLiteral("xdpyinfo"), {}))
            return QStringLiteral("missing service x11: the X display %1 does not answer")
                .arg(qEnvironmentVariable("DISPLAY"));
        return {};
    }
    if (service == QLatin1String("pulseaudio")) {
        if (!commandSucceeds(QStringLiteral("pactl"), {QStringLiteral("info")})) {
            return QStringLiteral(
                "missing service pulseaudio: no PulseAudio server answers (run under scripts/test)");
        }
        return {};
    }
    if (service == QLatin1String("keyring")) {
        // The keyring is only trusted when a session bus exists and the test environment sets
        // ORVELA_TEST_KEYRING to "1".
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
            qEnvironmentVariable("ORVELA_TEST_KEYRING") != QLatin1String("1")) {
            return QStringLiteral(
                "missing service keyring: no unlocked keyring on a private D-Bus session (run under "
                "scripts/test)");
        }
        return {};
    }
    // An unknown name gives a non-empty reason, so the test is skipped or failed rather than run.
    return QStringLiteral("unknown service ") + service;
}

bool servicesRequired() {
    // Only the exact value "true" counts.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

}  // namespace orvela::testing
