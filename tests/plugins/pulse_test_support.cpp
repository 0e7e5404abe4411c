/*
 * Implements the helpers tests use against PulseAudio: a capture stream on the speaker's monitor
 * that gathers heard bytes under an EventLog, a private daemon run as a child process with its own
 * socket and runtime folders, and PCM16 tone making and Goertzel power for judging what was heard.
 * The daemon's server() address and pactl() both point at its socket, so tests and streams reach
 * it rather than the shared daemon.
 */
#include "tests/plugins/pulse_test_support.h"

#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/support/test_support.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <cmath>
#include <numbers>

namespace orvela::testing {

SpeakerMonitor::SpeakerMonitor() = default;

SpeakerMonitor::~SpeakerMonitor() {
    // The stream's callbacks write into log_ and heard_, so it is closed before those members go.
    close();
}

bool SpeakerMonitor::listen(std::chrono::milliseconds timeout) {
    voxlane::PulseStream::Options options;
    options.device = "orvela_speaker.monitor";
    voxlane::PulseStream::Events events;
    events.opened = [this](const std::string& error) {
        // An open error sets listening_ false, so the wait below then runs out its timeout and
        // returns false.
        log_.update([&] { listening_ = error.empty(); });
    };
    events.captured = [this](std::string data) {
        log_.update([&] { heard_ += data; });
    };
    stream_ =
        voxlane::PulseStream::create(voxlane::PulseStream::Direction::capture, options, std::move(events));
    stream_->open();
    return log_.waitFor([&] { return listening_; }, timeout);
}

void SpeakerMonitor::close() {
    if (stream_)
        stream_->close();
}

std::size_t SpeakerMonitor::heardBytes() {
    return log_.read([&] { return heard_.size(); });
}

std::string SpeakerMonitor::heard(std::size_t from) {
    // A start past the end gives an empty string instead of the out_of_range substr would throw.
    return log_.read([&] { return from < heard_.size() ? heard_.substr(from) : std::string(); });
}

bool SpeakerMonitor::waitForBytes(std::size_t bytes, std::chrono::milliseconds timeout) {
    return log_.waitFor([&] { return heard_.size() >= bytes; }, timeout);
}

std::string pcmTone(double frequency, double seconds, double amplitude, int rate) {
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::string pcm(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // The peak is amplitude × 32767, so the default 0.5 reaches 16383; the low byte goes
        // first, giving little-endian samples.
        const auto s = static_cast<std::int16_t>(amplitude * 32767 *
                                                 std::sin(2 * std::numbers::pi * frequency * i / rate));
        pcm[2 * i] = static_cast<char>(s & 0xff);
        pcm[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
    }
    return pcm;
}

double tonePower(const std::string& pcm, double frequency, int rate) {
    const std::size_t count = pcm.size() / 2;
    if (count == 0)
        return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Reassembles the little-endian bytes; the int16 cast restores the sign, so bytes ff ff
        // read as -1.
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                   (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
        const double s0 = raw / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude at the frequency; dividing by count² frees it from the length, so a
    // tone of amplitude A filling the buffer gives about A²/4, 0.0625 for 0.5.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (static_cast<double>(count) * static_cast<double>(count));
}

PrivatePulseDaemon::~PrivatePulseDaemon() {
    kill();
}

bool PrivatePulseDaemon::start(const QStringList& modules) {
    socket_ = dir_.filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Runtime and state folders inside the temporary directory keep this daemon from sharing the
    // session daemon's, and dropping the bus address keeps it off the session bus.
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    daemon_.setProcessEnvironment(env);
    // Runs in the foreground so QProcess owns and can kill it, never exits for idleness, and with
    // -n loads only the modules listed here.
    QStringList arguments{QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("-n"), QStringLiteral("--system=false")};
    for (const QString& module : modules) arguments << QStringLiteral("--load=") + module;
    // Anonymous authentication lets clients connect without the session's cookie.
    arguments << QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_;
    daemon_.start(QStringLiteral("pulseaudio"), arguments);
    if (!daemon_.waitForStarted())
        return false;
    // The socket file appears when it is bound, a moment before the daemon listens on it.
    return waitUntil(
        [&] {
            return daemon_.state() == QProcess::Running && QFileInfo::exists(socket_) &&
                   pactl({QStringLiteral("info")});
        },
        std::chrono::seconds(10));
}

void PrivatePulseDaemon::kill() {
    // Returns early when already stopped, so an explicit kill followed by the destructor's call
    // does nothing the second time.
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.kill();
    daemon_.waitForFinished();
}

std::string PrivatePulseDaemon::server() const {
    // The unix: prefix is the form both PulseAudio clients and pactl's --server take.
    return "unix:" + socket_.toStdString();
}

bool PrivatePulseDaemon::pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"),
                  QStringList{QStringLiteral("--server=unix:") + socket_} + arguments);
    // A timeout, a crash or a non-zero exit all count as failure.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace orvela::testing
