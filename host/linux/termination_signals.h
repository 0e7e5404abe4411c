#pragma once
// The ways a desktop asks the program to end: SIGTERM (the session ends, a service manager stops
// it), SIGINT (Ctrl+C in its terminal) and SIGHUP (its terminal closes). Each is turned into a
// call on the UI thread, where the program ends as it does when its window is closed; by default
// the process would die on the spot and leave its lesson, board and log unfinished.
//
//   TerminationSignals signals([&window](int) { window.close(); });
//
// The handler only writes the signal number into a pipe (async-signal-safe); a QSocketNotifier
// reads it in the event loop. Thread contract: UI thread only; one instance per process at a time.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace orvela::host {

class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    // Gives the three signals back their default disposition.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then end the process as
    // they would without this object).
    [[nodiscard]] bool isInstalled() const { return installed_; }

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace orvela::host
