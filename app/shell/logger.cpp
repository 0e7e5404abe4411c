/*
 * Implements both logging layers. AppLogger hands each line to one replaceable sink: the stderr
 * console sink when ORVELA_DEV_LOGS is defined, otherwise none, which drops the line. Named
 * Loggers live in a process-wide registry keyed by dotted name, and each is linked to its parent.
 * A record is checked against the effective level of the logger that logs it, then published to
 * that logger's listeners and to every ancestor's. installLogForwarding puts one listener on the
 * root that maps the numeric level to a LogLevel and passes the text on to appLogger.
 */
#include "app/shell/logger.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace orvela {

QString toString(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
            return QStringLiteral("TRACE");
        case LogLevel::debug:
            return QStringLiteral("DEBUG");
        case LogLevel::info:
            return QStringLiteral("INFO");
        case LogLevel::warning:
            return QStringLiteral("WARNING");
        case LogLevel::error:
            return QStringLiteral("ERROR");
        case LogLevel::fatal:
            return QStringLiteral("FATAL");
    }
    // Reached only if `level` holds a value outside the enumerators; the name is then empty.
    return {};
}

AppLogger::AppLogger() {
#ifdef ORVELA_DEV_LOGS
    sink_ = &AppLogger::writeToConsole;
#endif
}

AppLogger& appLogger() {
    static AppLogger logger;
    return logger;
}

void AppLogger::log(LogLevel level, const QString& message, const Error& error) {
    // Turns the error into text (empty when there is none) so that both overloads reach the sink
    // the same way.
    log(level, message, error ? error->toString() : QString());
}

void AppLogger::log(LogLevel level, const QString& message, const QString& errorText) {
    if (sink_)
        sink_(level, message, errorText);
}

AppLogger::Sink AppLogger::setSink(Sink sink) {
    // After the swap the argument holds the old sink, and returning it lets a caller, such as a
    // test, put it back later.
    std::swap(sink, sink_);
    return sink;
}

void AppLogger::writeToConsole(LogLevel level, const QString& message, const QString& error) {
    // The level is padded to seven characters, the length of "WARNING", so messages line up:
    // "14:03:07.125 INFO    message | error".
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') +
                   toString(level).leftJustified(7) + QLatin1Char(' ') + message;
    if (!error.isEmpty())
        line += QStringLiteral(" | ") + error;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<QString, std::unique_ptr<Logger>>& registry() {
    static std::map<QString, std::unique_ptr<Logger>> loggers;
    return loggers;
}

}  // namespace

Logger::Logger(QString name, Logger* parent) : name_(std::move(name)), parent_(parent) {
    if (!parent_)
        level_ = log_level::info;
}

Logger& Logger::named(const QString& dottedName) {
    // The lock covers the whole recursive lookup, so missing ancestors are created in the same
    // critical section. `get` must not call named() again, because std::mutex is not recursive.
    std::lock_guard lock(registryMutex());
    auto& loggers = registry();
    // Missing ancestors are created first. named("a.b.c") on an empty registry creates "", then
    // "a", then "a.b", then "a.b.c", each pointing to the one before. Loggers are heap-allocated
    // and never removed, so parent pointers stay valid.
    std::function<Logger&(const QString&)> get = [&](const QString& name) -> Logger& {
        auto it = loggers.find(name);
        if (it != loggers.end())
            return *it->second;
        Logger* parent = nullptr;
        if (!name.isEmpty()) {
            const auto dot = name.lastIndexOf(QLatin1Char('.'));
            parent = &get(dot < 0 ? QString() : name.left(dot));
        }
        auto logger = std::unique_ptr<Logger>(new Logger(name, parent));
        return *loggers.emplace(name, std::move(logger)).first->second;
    };
    return get(dottedName);
}

int Logger::level() const {
    // Walks upward until some logger has a level of its own. The root gets info in its constructor
    // and setLevel refuses to clear it, so the return after the loop is only a guard.
    for (const Logger* l = this; l; l = l->parent_) {
        if (l->level_)
            return *l->level_;
    }
    return log_level::info;
}

void Logger::setLevel(std::optional<int> level) {
    if (!parent_ && !level)
        return;
    level_ = level;
}

void Logger::log(int level, const QString& message, const Error& error) {
    // Only this logger's level filters the record. Ancestors' listeners receive it even when their
    // own level is higher.
    if (!isLoggable(level))
        return;
    publish(LogRecord{level, name_, message, error ? error->toString() : QString()});
}

void Logger::publish(const LogRecord& record) {
    // This logger's listeners run before its parent's, so listeners on the root, forwarding
    // included, see each record last.
    for (Logger* l = this; l; l = l->parent_) {
        // Copy: a listener may unsubscribe itself.
        const auto listeners = l->listeners_;
        for (const auto& [handle, listener] : listeners) listener(record);
    }
}

int Logger::subscribe(Listener listener) {
    // Handles start at 1 and only grow, so a handle that has been unsubscribed is never handed out
    // again.
    const int handle = nextHandle_++;
    listeners_.emplace(handle, std::move(listener));
    return handle;
}

void Logger::unsubscribe(int handle) {
    listeners_.erase(handle);
}

LogLevel appLevelFor(int recordLevel) {
    // 1200 and above is fatal, severe (1000) is error, 900 is warning, 800 is info, config (700)
    // is trace, and anything lower (fine, finer, finest) is debug. For example, 1100 becomes
    // error.
    if (recordLevel >= 1200)
        return LogLevel::fatal;
    if (recordLevel >= 1000)
        return LogLevel::error;
    if (recordLevel >= 900)
        return LogLevel::warning;
    if (recordLevel >= 800)
        return LogLevel::info;
    if (recordLevel >= 700)
        return LogLevel::trace;
    return LogLevel::debug;
}

void installLogForwarding() {
    static bool installed = false;
    Logger& root = Logger::root();
    // The root is reset to INFO on every call, repeated ones included; only the subscription is
    // guarded.
    root.setLevel(log_level::info);
    if (installed)
        return;
    installed = true;
    root.subscribe([](const LogRecord& record) {
        const QString text = QLatin1Char('[') + record.loggerName + QStringLiteral("] ") + record.message;
        const LogLevel level = appLevelFor(record.level);
        // Only error records carry their error object along.
        appLogger().log(level, text, level == LogLevel::error ? record.error : QString());
    });
}

}  // namespace orvela
