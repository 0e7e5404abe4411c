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

#include <functional>

namespace orvela::bridges {

enum class UpdateCheck {
    silent,       // the automatic check: the plug-in bothers the user only when there is an update
    interactive,  // asked for by the user: the plug-in shows its outcome
};

// A message of the update plug-in for the application to show.
struct UpdatePrompt {
    enum class Kind {
        offer,     // a newer version can be downloaded: the answer says whether to
        upToDate,  // a check the user asked for found nothing newer
    };
    // Every member has an initialiser so that designated initialisers may leave any out.
    Kind kind = Kind::offer;
    QString version = {};         // the offered version (offer)
    QString buildNumber = {};     // the offered build (offer), may be empty
    QString runningVersion = {};  // the version that runs
    QString releaseNotes = {};    // plain text (offer), may be empty

    bool operator==(const UpdatePrompt&) const = default;
};

// Shows a prompt until the user answers: true to download the offer (false for the notice).
using UpdatePrompter = std::function<QCoro::Task<bool>(UpdatePrompt prompt)>;

class UpdateBridge final : public QObject {
    Q_OBJECT

public:
    UpdateBridge(engine::Messenger messenger, UpdateConfiguration configuration, QObject* parent = nullptr);

    // Sends "init" unless an earlier one in this process succeeded.
    [[nodiscard]] QCoro::Task<Result<void>> initUpdate();
    // Whether the plug-in found an update; false when it answers nothing or is missing.
    [[nodiscard]] QCoro::Task<Result<bool>> checkForUpdate(UpdateCheck check);

    // Who shows the plug-in's messages ("showUpdateOffer", "showUpToDate"). Without one the
    // bridge answers them "Not implemented" and the plug-in shows its own dialogs.
    void setPrompter(UpdatePrompter prompter) { prompter_ = std::move(prompter); }

    // Process-wide: whether "init" has succeeded. Tests reset it.
    [[nodiscard]] static bool initialised();
    static void resetInitialisedForTesting();

signals:
    void event(const orvela::bridges::RelivoEvent& event);

private:
    [[nodiscard]] QCoro::Task<engine::MethodResponse> onCall(codec::MethodCall call);

    engine::MethodChannel channel_;
    UpdateConfiguration configuration_;
    UpdatePrompter prompter_;
};

// The classroom's start-up step: initUpdate, then a silent check; failures are logged only.
[[nodiscard]] QCoro::Task<> runStartupUpdateCheck(UpdateBridge& bridge);

}  // namespace orvela::bridges
