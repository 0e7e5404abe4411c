#pragma once
// Logging. `appLogger()` is the one application logger every subsystem writes to;
// its console output exists only in development builds (ORVELA_DEV_LOGS). Named
// component loggers (`Logger::named("voxlane.AudioPlayer")`) carry numeric levels
// and, once `installLogForwarding()` has run, reach appLogger as "[name] message".
// Thread contract: UI thread only.
//
// Never log a credential: wrap tokens, codes and passwords in Secret (secret.h).

#include "app/shell/failure.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvela {

enum class LogLevel { trace, debug, info, warning, error, fatal };

[[nodiscard]] QString toString(LogLevel level);

class AppLogger {
public:
    // Receives every line: level, message and the text of the attached error (empty if none).
    using Sink = std::function<void(LogLevel, const QString& message, const QString& error)>;

    void trace(const QString& message) { log(LogLevel::trace, message); }
    void debug(const QString& message) { log(LogLevel::debug, message); }
    void info(const QString& message) { log(LogLevel::info, message); }
    void warning(const QString& message, const Error& error = {}) { log(LogLevel::warning, message, error); }
    void error(const QString& message, const Error& error = {}) { log(LogLevel::error, message, error); }
    void fatal(const QString& message, const Error& error = {}) { log(LogLevel::fatal, message, error); }

    void log(LogLevel level, const QString& message, const Error& error = {});
    void log(LogLevel level, const QString& message, const QString& errorText);

    // Sends lines elsewhere (tests capture them) and returns the previous sink.
    // An empty sink drops every line.
    Sink setSink(Sink sink);

    // The development console sink: one line per record on standard error.
    static void writeToConsole(LogLevel level, const QString& message, const QString& error);

private:
    friend AppLogger& appLogger();
    AppLogger();
    Sink sink_;
};

[[nodiscard]] AppLogger& appLogger();

// Numeric levels of the named loggers.
namespace log_level {
inline constexpr int all = 0;
inline constexpr int finest = 300;
inline constexpr int finer = 400;
inline constexpr int fine = 500;
inline constexpr int config = 700;
inline constexpr int info = 800;
inline constexpr int warning = 900;
inline constexpr int severe = 1000;
inline constexpr int shout = 1200;
inline constexpr int off = 2000;
}  // namespace log_level

struct LogRecord {
    int level = log_level::info;
    QString loggerName;
    QString message;
    QString error;
};

// A hierarchical named logger: "a.b" is a child of "a", every logger a descendant of
// the root (""). A logger without a level of its own uses its parent's.
class Logger {
public:
    using Listener = std::function<void(const LogRecord&)>;

    [[nodiscard]] static Logger& named(const QString& dottedName);
    [[nodiscard]] static Logger& root() { return named(QString()); }

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] int level() const;
    // A logger's own level; none makes it follow its parent. The root always keeps one.
    void setLevel(std::optional<int> level);
    [[nodiscard]] bool isLoggable(int level) const { return level >= this->level(); }

    void log(int level, const QString& message, const Error& error = {});
    void finest(const QString& m) { log(log_level::finest, m); }
    void fine(const QString& m) { log(log_level::fine, m); }
    void config(const QString& m) { log(log_level::config, m); }
    void info(const QString& m) { log(log_level::info, m); }
    void warning(const QString& m, const Error& e = {}) { log(log_level::warning, m, e); }
    void severe(const QString& m, const Error& e = {}) { log(log_level::severe, m, e); }
    void shout(const QString& m, const Error& e = {}) { log(log_level::shout, m, e); }

    // Every loggable record of this logger and its descendants; returns a handle for unsubscribe.
    int subscribe(Listener listener);
    void unsubscribe(int handle);

private:
    Logger(QString name, Logger* parent);
    void publish(const LogRecord& record);

    QString name_;
    Logger* parent_;
    std::optional<int> level_;
    std::map<int, Listener> listeners_;
    int nextHandle_ = 1;
};

// Start-up step one: root level INFO, and every record forwarded to appLogger as
// "[" + name + "] " + message at the level its number maps to. Idempotent.
void installLogForwarding();

// The level a numeric record level is written at.
[[nodiscard]] LogLevel appLevelFor(int recordLevel);

}  // namespace orvela
