/*
 * Checks the bridge from named Logger records into the app's log sink. installLogForwarding is
 * called before the fixture's sink collects each forwarded record as a Line of level, message and
 * error text. Tests cover the numeric-level mapping, the name prefix on forwarded messages, the
 * default threshold that drops records below info, inheritance of a parent logger's level, and the
 * error text appLogger attaches.
 */
#include "app/shell/logger.h"
#include "tests/support/scoped_log_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvela {
namespace {

struct Line {
    LogLevel level;
    QString message;
    QString error;
    // The defaulted equality lets whole vectors of Lines be compared in one EXPECT_EQ.
    bool operator==(const Line&) const = default;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        installLogForwarding();
        logSink_.emplace([this](LogLevel l, const QString& m, const QString& e) {
            lines_.push_back({l, m, e});
        });
    }
    void TearDown() override { logSink_.reset(); }

    std::vector<Line> lines_;
    std::optional<testing::ScopedLogSink> logSink_;
};

TEST_F(LoggerTest, LevelMapping) {
    struct Case {
        int record;
        LogLevel expected;
    };
    // Each band is tested at both edges: 1200 and up is fatal, 1000 to 1199 error, 900 to 999
    // warning, 800 to 899 info, 700 to 799 trace, and below 700 debug.
    const Case cases[] = {{2000, LogLevel::fatal}, {1200, LogLevel::fatal},  {1199, LogLevel::error},
                          {1000, LogLevel::error}, {999, LogLevel::warning}, {900, LogLevel::warning},
                          {899, LogLevel::info},   {800, LogLevel::info},    {799, LogLevel::trace},
                          {700, LogLevel::trace},  {699, LogLevel::debug},   {0, LogLevel::debug}};
    for (const auto& c : cases) EXPECT_EQ(appLevelFor(c.record), c.expected) << c.record;
}

TEST_F(LoggerTest, ForwardsNamedRecordsWithTheirName) {
    Logger& player = Logger::named(QStringLiteral("voxlane.AudioPlayer"));
    // Lowering this logger to all lets the 750 and 500 records through. The level is reset at the
    // end because the logger obtained by name outlives the test.
    player.setLevel(log_level::all);
    player.log(750, QStringLiteral("buffer grown"));
    player.log(500, QStringLiteral("chunk written"));
    player.severe(QStringLiteral("overflow"), makeError<FormatFailure>(QStringLiteral("too big")));
    player.setLevel(std::nullopt);

    // 750 maps to trace and 500 to debug, and severe maps to error. The error text is a type name,
    // here FormatException, followed by the message.
    const std::vector<Line> expected = {
        {LogLevel::trace, QStringLiteral("[voxlane.AudioPlayer] buffer grown"), {}},
        {LogLevel::debug, QStringLiteral("[voxlane.AudioPlayer] chunk written"), {}},
        {LogLevel::error, QStringLiteral("[voxlane.AudioPlayer] overflow"),
         QStringLiteral("FormatException: too big")},
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(LoggerTest, RecordsBelowInfoDroppedUnlessTheLoggerLowersItsLevel) {
    Logger& recorder = Logger::named(QStringLiteral("voxlane.AudioRecorder"));
    // Dropped because a logger without its own level is held at the info threshold.
    recorder.fine(QStringLiteral("dropped"));
    recorder.info(QStringLiteral("kept"));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].message, QStringLiteral("[voxlane.AudioRecorder] kept"));

    // A parent's level is inherited by children without a level of their own.
    Logger::named(QStringLiteral("voxlane")).setLevel(log_level::fine);
    recorder.fine(QStringLiteral("now kept"));
    // Clearing the parent's level restores the info threshold, so the next fine record is dropped
    // again.
    Logger::named(QStringLiteral("voxlane")).setLevel(std::nullopt);
    recorder.fine(QStringLiteral("dropped again"));
    ASSERT_EQ(lines_.size(), 2u);
    // fine records arrive at debug level.
    EXPECT_EQ(lines_[1].level, LogLevel::debug);
}

TEST_F(LoggerTest, AppLoggerAttachesErrorText) {
    // Lines from appLogger carry no name prefix, and the error is attached as its type name and
    // message.
    appLogger().warning(QStringLiteral("Failed to save"), makeError<NetworkFailure>(QStringLiteral("down")));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], (Line{LogLevel::warning, QStringLiteral("Failed to save"),
                               QStringLiteral("NetworkFailure: down")}));
}

}  // namespace
}  // namespace orvela
