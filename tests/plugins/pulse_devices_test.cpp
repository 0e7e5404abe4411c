// The device watcher against a PulseAudio daemon of its own, whose defaults a test may change
// without disturbing the shared one.
#include "plugins/voxlane_audio/pulse_devices.h"
#include "tests/plugins/pulse_test_support.h"
#include "tests/support/test_support.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace orvela::voxlane {
namespace {

using orvela::testing::EventLog;

// Without the pulseaudio program the test is skipped, unless servicesRequired() says services must
// be present, in which case it fails instead.
TEST(PulseDevices, ReportsDevicesWithoutMonitorsAndFollowsTheDefault) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        if (orvela::testing::servicesRequired())
            GTEST_FAIL() << "CI=true and missing service pulseaudio: the pulseaudio program is not installed";
        GTEST_SKIP() << "missing service pulseaudio: the pulseaudio program is not installed";
    }
    testing::PrivatePulseDaemon daemon;
    // Two null sinks give two outputs and the remap source, fed from first's monitor, gives one
    // input; the monitor sources the sinks bring with them must be left out of the inputs.
    ASSERT_TRUE(daemon.start({QStringLiteral("module-null-sink sink_name=first "
                                             "sink_properties=device.description=First"),
                              QStringLiteral("module-null-sink sink_name=second "
                                             "sink_properties=device.description=Second"),
                              QStringLiteral("module-remap-source source_name=mic master=first.monitor "
                                             "source_properties=device.description=Mic")}));
    // The default is set before the watcher opens, so the very first snapshot must already name
    // first.
    ASSERT_TRUE(daemon.pactl({QStringLiteral("set-default-sink"), QStringLiteral("first")}));

    EventLog log;
    std::vector<DeviceSnapshot> seen;
    PulseDevices::Events events;
    // Runs on the watcher's thread; the snapshot is appended under the log's lock, the same lock
    // the test thread's read() and waitFor() take.
    events.changed = [&](const DeviceSnapshot& snapshot) {
        log.update([&] { seen.push_back(snapshot); });
    };
    auto devices = PulseDevices::create({.server = daemon.server()}, std::move(events));
    devices->open();
    ASSERT_TRUE(log.waitFor([&] { return !seen.empty(); }));
    const DeviceSnapshot first = log.read([&] { return seen.front(); });
    EXPECT_EQ(first.outputs, (std::vector<AudioDevice>{{"first", "First"}, {"second", "Second"}}));
    EXPECT_EQ(first.inputs, (std::vector<AudioDevice>{{"mic", "Mic"}}));
    EXPECT_EQ(first.defaultOutput, "first");

    // A volume change is nothing the user chooses by; a new default is.
    ASSERT_TRUE(
        daemon.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("first"), QStringLiteral("50%")}));
    // Had the earlier volume change produced a snapshot, it would be seen[1] with first still the
    // default, so seen[1] naming second and a count of exactly two show it was ignored.
    ASSERT_TRUE(daemon.pactl({QStringLiteral("set-default-sink"), QStringLiteral("second")}));
    ASSERT_TRUE(log.waitFor([&] { return seen.size() >= 2; }));
    EXPECT_EQ(log.read([&] { return seen[1].defaultOutput; }), "second");
    EXPECT_EQ(log.read([&] { return seen.size(); }), 2u);
    // The watcher's own snapshot() must agree with the last one it delivered.
    EXPECT_EQ(devices->snapshot(), log.read([&] { return seen.back(); }));
    devices->close();
}

}  // namespace
}  // namespace orvela::voxlane
