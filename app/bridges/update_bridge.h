#pragma once
// Application updates through the update plug-in ("relivo"): "init" with the service's update
// addresses once per process, update checks, and the plug-in's events. A missing plug-in is
// tolerated: "init" then completes silently and a check answers false.
//
//   UpdateBridge& updates = ...;
//   co_await runStartupUpdateCheck(updates);           // after the classroom has set up
//   const Result<bool> r = co_await updates.checkForUpdate(UpdateCheck::interactive);
//
// Thread contract: UI thread only.

#include "app/bridges/relivo_types.h"
#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QCoroTask>
#include <QObject>

namespace orvela::bridges {

enum class UpdateCheck {
    silent,       // the automatic check: the plug-in bothers the user only when there is an update
    interactive,  // asked for by the user: the plug-in shows its outcome
};

class UpdateBridge final : public QObject {
    Q_OBJECT

public:
    UpdateBridge(engine::Messenger messenger, UpdateConfiguration configuration, QObject* parent = nullptr);

    // Sends "init" unless an earlier one in this process succeeded.
    [[nodiscard]] QCoro::Task<Result<void>> initUpdate();
    // Whether the plug-in found an update; false when it answers nothing or is missing.
    [[nodiscard]] QCoro::Task<Result<bool>> checkForUpdate(UpdateCheck check);

    // Process-wide: whether "init" has succeeded. Tests reset it.
    [[nodiscard]] static bool initialised();
    static void resetInitialisedForTesting();

signals:
    void event(const orvela::bridges::RelivoEvent& event);

private:
    [[nodiscard]] QCoro::Task<engine::MethodResponse> onCall(codec::MethodCall call);

    engine::MethodChannel channel_;
    UpdateConfiguration configuration_;
};

// The classroom's start-up step: initUpdate, then a silent check; failures are logged only.
[[nodiscard]] QCoro::Task<> runStartupUpdateCheck(UpdateBridge& bridge);

}  // namespace orvela::bridges
