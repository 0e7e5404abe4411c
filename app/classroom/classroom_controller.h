#pragma once
// The object behind the classroom page: restores the sign-in, applies the user's preferences,
// runs the lesson pre-check, counts down to a scheduled lesson or opens the lesson connection,
// watches the lesson's end, routes the connection's messages and states to the voice, and
// sends the whiteboard's picture with each finished utterance. It tells the page what to show
// through value holders, a status line and the `actions` signal; it never calls the view.
//
//   ClassroomController controller(services);
//   connect(&controller, &ClassroomController::actions, page, &ClassroomPage::show);
//   startWithoutWaiting(controller.initialize());
//   ...
//   controller.dispose();  // then delete it later
//
// Thread contract: UI thread only. The services outlive the controller. After dispose()
// nothing is written, emitted or called back, also when an awaited step completes later.
// Timers run on the injected Scheduler and lesson time on the ServerClock over the injected
// local clock, so tests drive both by hand.

#include "app/account/auth_repository.h"
#include "app/board/board_controller.h"
#include "app/board/board_store.h"
#include "app/board/board_style.h"
#include "app/board/store_picture_files.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/permission_bridge.h"
#include "app/classroom/board_sync.h"
#include "app/classroom/chat_repository.h"
#include "app/classroom/close_code_action.h"
#include "app/classroom/lesson_link.h"
#include "app/classroom/lesson_schedule.h"
#include "app/classroom/pre_check.h"
#include "app/classroom/server_clock.h"
#include "app/classroom/ui_action.h"
#include "app/classroom/voice_interactor.h"
#include "app/core/scheduler.h"
#include "app/core/task_scope.h"
#include "app/core/value_holder.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/preferences_repository.h"
#include "engine/messenger.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace orvela::classroom {

// Who the classroom shows as signed in; `isLoading` until the first restore has answered.
struct ClassroomState {
    std::optional<account::AuthUser> user;
    bool isLoading = true;

    bool operator==(const ClassroomState&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("ClassroomState"); }
    // Keeps or replaces the user; always ends the loading.
    [[nodiscard]] ClassroomState copyWith(
        std::optional<std::optional<account::AuthUser>> user = std::nullopt) const;
    [[nodiscard]] QString toString() const;
};

// Test seams of the classroom: the timers' scheduler and the local clock under the server clock.
struct ClassroomOptions {
    core::Scheduler* scheduler = &core::Scheduler::system();
    ServerClock::LocalClock localNow = &QDateTime::currentDateTimeUtc;
};

class ClassroomController final : public QObject, private PreCheckHost {
    Q_OBJECT

public:
    // What the classroom works with; all outlive the controller.
    struct Services {
        account::AuthRepository& auth;
        ChatRepository& chat;
        shell::PreferencesRepository& preferences;
        board::BoardStore& boardStore;
        bridges::AudioSession& audioSession;
        bridges::AudioRecorder& recorder;
        const bridges::PermissionBridge& permissions;
        // Where the voice makes the player of each answer.
        engine::Messenger messenger;
        shell::CrashReporter& crashReporter;
    };

    using Options = ClassroomOptions;

    static constexpr std::chrono::milliseconds kTickInterval = LessonSchedule::kTickInterval;
    static constexpr std::chrono::milliseconds kRecheckInterval = LessonSchedule::kRecheckInterval;
    static constexpr std::chrono::milliseconds kStatusDuration{1'500};
    // A refresh after the settings panel that failed for want of the service is tried again
    // this often, every re-check interval.
    static constexpr int kMaxRefreshRetries = 3;
    static inline const QColor kDefaultBoardColor = board::style::kPaper;

    explicit ClassroomController(Services services, Options options = {}, QObject* parent = nullptr);
    ~ClassroomController() override;

    ClassroomController(const ClassroomController&) = delete;
    ClassroomController& operator=(const ClassroomController&) = delete;

    // ---- what the page shows ----
    core::ValueHolder<ClassroomState> state;
    // A text starting with "~~" marks a busy state.
    core::ValueHolder<std::optional<QString>> status;
    // True from the first `connected` until the lesson is finished: push-to-talk is shown.
    core::ValueHolder<bool> connectionReady;
    core::ValueHolder<std::optional<LessonSubject>> subject;
    // Time left in a running scheduled lesson.
    core::ValueHolder<std::optional<std::chrono::milliseconds>> remaining;

    [[nodiscard]] board::BoardController& board() { return boardSync_.board(); }
    [[nodiscard]] VoiceInteractor& voice() { return *voice_; }
    [[nodiscard]] const ServerClock& clock() const { return schedule_.clock(); }
    [[nodiscard]] bool isTrial() const { return isTrial_; }
    [[nodiscard]] bool boardDirty() const { return boardSync_.dirty(); }
    [[nodiscard]] bool isDisposed() const { return disposed_; }
    // The current lesson connection, if any (for the page's diagnostics and tests).
    [[nodiscard]] const ChatConnection* connection() const { return link_.connection(); }
    [[nodiscard]] ChatConnectionState lastConnectionState() const { return link_.lastState(); }

    // ---- operations ----
    // Called once, right after construction.
    QCoro::Task<> initialize();
    // After a sign-in (`silent` false from the login screen; true when restored at start).
    QCoro::Task<> onAuthenticated(bool silent);
    // The pre-check and what follows it; also the action of several dialog buttons.
    QCoro::Task<> startSession();
    // After the settings panel has closed: a trial user who bound a parent meanwhile is
    // reconnected without trial. The refresh of the user never signs out for a network failure
    // or a failing service (it is tried again later); 401/403 sign out.
    QCoro::Task<> afterSettings();
    QCoro::Task<> signOut(account::LogoutReason reason);
    void dispose();

signals:
    // Requests to the page: dialogs, or `reload`. Silent once disposed.
    void actions(const orvela::classroom::UIAction& action);

private:
    // PreCheckHost
    void setStatus(const std::optional<QString>& text, bool persistent) override;
    void emitAction(UIActionType type, const std::optional<UIActionPayload>& payload) override;
    void signOutKickedByOtherClient() override;

    void emitAction(UIActionType type) { emitAction(type, std::nullopt); }
    [[nodiscard]] VoiceInteractor::Callbacks voiceCallbacks();
    void reportAudioFailure(const Error& error, UIActionType action);

    QCoro::Task<> applyPreferences();
    // Hands the user's devices to the audio plug-in for the next turn.
    QCoro::Task<> selectDevices(bridges::AudioDeviceChoice choice);
    // Reloads the board when the lesson's subject changed, then takes the new subject.
    QCoro::Task<> switchSubject(std::optional<LessonSubject> lessonSubject);
    // The saved board of that subject and user, the board locked meanwhile.
    QCoro::Task<> loadBoard(std::optional<LessonSubject> lessonSubject, std::optional<std::int64_t> userId);
    // Open for input exactly between voice turns, and never while a snapshot loads.
    void updateBoardEnabled();
    // A countdown re-check answered: its subject and board features apply.
    QCoro::Task<> onRechecked(ChatCheckResult result);
    // What a pre-check's answer leads to: a trial connection, the countdown, the lesson, or the
    // dialog of an answer that lacks what a scheduled lesson needs.
    void followCheck(const ChatCheckResult& result);
    void beginLesson(std::optional<Secret<>> token, QDateTime lessonEndAt, std::int64_t scheduleId);
    void finishLesson();
    void stopLessonClock();
    void onChatMessage(const ChatMessage& message);
    void onLinkState(ChatConnectionState state);
    // The connection reached a final state; `closedWithCode` when the peer's close frame had a code.
    void onLinkEnded(CloseAction action, bool closedWithCode);
    bool ensureConnected();
    void sendAudioChunk(const QByteArray& bytes, bool isFirst);
    QCoro::Task<> sendAudioEnd();
    QCoro::Task<> refreshSignIn();
    [[nodiscard]] std::optional<std::int64_t> currentUserId() const;

    Services services_;
    core::Scheduler& scheduler_;
    BoardSync boardSync_;
    std::unique_ptr<VoiceInteractor> voice_;
    LessonSchedule schedule_;
    LessonLink link_;

    bool isTrial_ = true;
    bool lessonFinished_ = false;
    int boardLoads_ = 0;
    bool disposed_ = false;

    // Work started without waiting: sign-outs, saves, re-checks, native stops.
    core::TaskScope tasks_;
    std::unique_ptr<core::ScheduledCall> statusTimer_;
    std::unique_ptr<core::ScheduledCall> refreshRetry_;
    int refreshAttempts_ = 0;

    QMetaObject::Connection preferencesSubscription_;
    QMetaObject::Connection interruptionSubscription_;
    QMetaObject::Connection deviceChangeSubscription_;
    QMetaObject::Connection deviceFallbackSubscription_;
    QMetaObject::Connection authSubscription_;
    QMetaObject::Connection voiceStateSubscription_;
};

}  // namespace orvela::classroom
