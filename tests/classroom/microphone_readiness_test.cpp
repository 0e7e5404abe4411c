/*
 * Drives ensureMicrophoneReady against a fake native "permora" channel and checks two things for
 * each outcome: what it answers at once, and which UI actions it raises later. The fake answers
 * the status check from the case's check reply but holds every permission request. That lets the
 * test confirm the answer has arrived and nothing was raised before it releases the request with
 * the case's request reply. A second test destroys the bridge and the owner before the held
 * request is released, and expects no action to be raised.
 */
#include "app/classroom/microphone_readiness.h"

#include "channels/permora_protocol.h"
#include "tests/bridges/fake_native.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

using codec::EncodableMap;
using engine::MethodResponse;
using orvela::testing::FakeNative;
using orvela::testing::run;
namespace wire = permora_protocol;

// An outcome of one "permora" call: a status code, a request reply without the microphone,
// or an error reply.
struct Reply {
    // kind picks how the fake answers; code is read only when kind is status.
    enum Kind { status, withoutMicrophone, error } kind = status;
    std::int64_t code = 0;
};
Reply statusOf(std::int64_t code) {
    return {Reply::status, code};
}
// Neither constant sets code, so it stays 0 and is ignored for these kinds.
const Reply kOmitted{Reply::withoutMicrophone};
const Reply kFails{Reply::error};

struct ReadinessCase {
    const char* name;
    Reply check;
    std::optional<Reply> request;  // none: nothing is asked
    // ready is the value ensureMicrophoneReady returns right away; raised is the full ordered list
    // of actions expected once any request has completed.
    bool ready;
    std::vector<UIActionType> raised;
};

// Makes gtest print the case name instead of the struct's bytes, both in failures and in the
// generated test names.
void PrintTo(const ReadinessCase& c, std::ostream* os) {
    *os << c.name;
}

class MicrophoneReadinessTest : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(MicrophoneReadinessTest, AnswersAtOnceAndRaisesWhatTheRequestLeadsTo) {
    const ReadinessCase& c = GetParam();
    FakeNative native;
    // Returning nullopt leaves the call held in the fake until releaseHeld; every other method is
    // answered as the status check.
    native.handle(wire::kChannel, [&](const codec::MethodCall& call) -> std::optional<MethodResponse> {
        if (call.method == wire::kRequestPermissions)
            return std::nullopt;  // the user takes a while
        if (c.check.kind == Reply::error)
            return MethodResponse::error("PERMISSION_ERROR", std::string("broken"));
        return MethodResponse::success(codec::EncodableValue::fromInt(c.check.code));
    });
    const bridges::PermissionBridge permissions(native.appMessenger());
    QObject owner;
    std::vector<UIActionType> raised;
    const auto raise = [&](UIActionType type) {
        raised.push_back(type);
    };

    // run waits only for the immediate answer, and any request is still held at this point, so
    // even DeniedThenGranted expects false.
    EXPECT_EQ(run(ensureMicrophoneReady(permissions, raise, &owner)), c.ready);
    if (c.request) {
        // The request goes out after the answer, so the test waits until the fake holds it before
        // checking that nothing was raised early.
        ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.heldCount() == 1; }));
        EXPECT_TRUE(raised.empty());
        switch (c.request->kind) {
            case Reply::status:
                // A granted or denied request reply is a map keyed by "7", while the omitted case
                // sends an empty map; that case expects the denied dialog.
                native.releaseHeld(MethodResponse::success(
                    EncodableMap{{"7", codec::EncodableValue::fromInt(c.request->code)}}));
                break;
            case Reply::withoutMicrophone:
                native.releaseHeld(MethodResponse::success(EncodableMap{}));
                break;
            case Reply::error:
                native.releaseHeld(MethodResponse::error("PERMISSION_ERROR"));
                break;
        }
        // With no action expected there is nothing to wait for, so pending events are drained to
        // give any stray action a chance to show up.
        if (c.raised.empty()) {
            orvela::testing::drainEvents();
        } else {
            ASSERT_TRUE(orvela::testing::waitUntil([&] { return raised.size() == c.raised.size(); }));
        }
    }
    EXPECT_EQ(raised, c.raised);
    // One call for the check, plus one for the request when the case has one.
    EXPECT_EQ(native.methods(wire::kChannel).size(), c.request ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, MicrophoneReadinessTest,
    ::testing::Values(
        ReadinessCase{"Granted", statusOf(wire::kGranted), std::nullopt, true, {}},
        ReadinessCase{"Limited", statusOf(wire::kLimited), std::nullopt, true, {}},
        ReadinessCase{"Provisional", statusOf(wire::kProvisional), std::nullopt, true, {}},
        ReadinessCase{"Restricted",
                      statusOf(wire::kRestricted),
                      std::nullopt,
                      false,
                      {UIActionType::showPermissionRestrictedDialog}},
        ReadinessCase{"CheckFails", kFails, std::nullopt, false, {UIActionType::showPermissionErrorDialog}},
        ReadinessCase{"UnknownStatusCode",
                      statusOf(99),
                      std::nullopt,
                      false,
                      {UIActionType::showPermissionErrorDialog}},
        ReadinessCase{"DeniedThenGranted", statusOf(wire::kDenied), statusOf(wire::kGranted), false, {}},
        ReadinessCase{"DeniedAgain",
                      statusOf(wire::kDenied),
                      statusOf(wire::kDenied),
                      false,
                      {UIActionType::showPermissionDeniedDialog}},
        ReadinessCase{"PermanentlyDenied",
                      statusOf(wire::kPermanentlyDenied),
                      statusOf(wire::kPermanentlyDenied),
                      false,
                      {UIActionType::showPermissionDeniedDialog}},
        ReadinessCase{"DeniedThenRestricted",
                      statusOf(wire::kDenied),
                      statusOf(wire::kRestricted),
                      false,
                      {UIActionType::showPermissionRestrictedDialog}},
        ReadinessCase{"RequestOmitsTheMicrophone",
                      statusOf(wire::kDenied),
                      kOmitted,
                      false,
                      {UIActionType::showPermissionDeniedDialog}},
        ReadinessCase{"RequestFails",
                      statusOf(wire::kDenied),
                      kFails,
                      false,
                      {UIActionType::showPermissionErrorDialog}}),
    [](const auto& info) { return std::string(info.param.name); });

// Destroys the bridge and the owner while the request is still held; releasing a denial afterwards
// must not reach the raise callback.
TEST(MicrophoneReadiness, NothingIsRaisedOnceTheOwnerIsGone) {
    FakeNative native;
    native.handle(wire::kChannel, [](const codec::MethodCall& call) -> std::optional<MethodResponse> {
        if (call.method == wire::kRequestPermissions)
            return std::nullopt;
        return MethodResponse::success(codec::EncodableValue::fromInt(wire::kDenied));
    });
    int raised = 0;
    {
        const bridges::PermissionBridge permissions(native.appMessenger());
        QObject owner;
        EXPECT_FALSE(run(ensureMicrophoneReady(
            permissions, [&](UIActionType) { ++raised; }, &owner)));
    }
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.heldCount() == 1; }));
    native.releaseHeld(
        MethodResponse::success(EncodableMap{{"7", codec::EncodableValue::fromInt(wire::kDenied)}}));
    orvela::testing::drainEvents();
    EXPECT_EQ(raised, 0);
}

}  // namespace
}  // namespace orvela::classroom
