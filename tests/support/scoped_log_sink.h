#pragma once
// Sends the application logger's lines to a test's sink while it lives, and gives the previous
// sink back however the scope is left: a failed ASSERT returns early, and a sink left behind
// would go on writing into the finished test's captures.
//
//   QStringList lines;
//   const testing::ScopedLogSink capture([&](LogLevel, const QString& message, const QString&) {
//       lines << message;
//   });

#include "app/shell/logger.h"

#include <utility>

namespace orvela::testing {

class ScopedLogSink {
public:
    // An empty sink drops every line.
    explicit ScopedLogSink(AppLogger::Sink sink) : previous_(appLogger().setSink(std::move(sink))) {}
    ~ScopedLogSink() { appLogger().setSink(std::move(previous_)); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    AppLogger::Sink previous_;
};

}  // namespace orvela::testing
