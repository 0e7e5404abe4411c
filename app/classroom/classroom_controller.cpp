/*
 * Runs the classroom: restores sign-in, sets up the board and audio, pre-checks the lesson, and
 * keeps a lesson link whose messages drive voice turns. Control arrives through signals: the
 * schedule reports re-checks, start and end; the link reports messages, states and its end; auth,
 * preferences and the audio session report changes. Each handler either updates a value notifier
 * or starts a coroutine. Handlers check disposed_, and coroutines re-check a QPointer to
 * themselves after awaiting, since disposal or destruction can happen while they are suspended.
 * One-off UI requests leave through the actions signal.
 */
#include "app/classroom/classroom_controller.h"

#include "app/account/api_exception.h"
#include "app/classroom/chat_protocol.h"
#include "app/classroom/microphone_readiness.h"
#include "app/shell/logger.h"
#include "app/shell/text_form.h"

#include <QPointer>

namespace orvela::classroom {

using account::AuthUser;
using account::LogoutReason;
using namespace std::chrono_literals;

namespace {

const QString kBusyConnecting = QStringLiteral("~~正在连接...");

// A null error prints as "null", so the log lines keep their shape.
QString errorText(const Error& error) {
    return error ? error->toString() : QStringLiteral("null");
}

}  // namespace

// ---- ClassroomState ----------------------------------------------------------------------

ClassroomState ClassroomState::copyWith(std::optional<std::optional<AuthUser>> newUser) const {
    // The outer optional separates "keep the user" (nullopt) from "set it", and the value set may
    // itself be empty, meaning signed out; e.g. copyWith(std::optional<AuthUser>()) clears the
    // user. Every copy ends loading.
    return ClassroomState{newUser ? *newUser : user, false};
}

QString ClassroomState::toString() const {
    return QStringLiteral("ClassroomState(user: %1, isLoading: %2)")
        .arg(user ? user->toString() : QStringLiteral("null"),
             isLoading ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- the controller ----------------------------------------------------------------------

ClassroomController::ClassroomController(Services services, Options options, QObject* parent)
    : QObject(parent),
      state(ClassroomState{}),
      status(std::nullopt),
      connectionReady(false),
      subject(std::nullopt),
      remaining(std::nullopt),
      services_(services),
      scheduler_(*options.scheduler),
      boardSync_(services.boardStore),
      schedule_(services.chat, *this, scheduler_, std::move(options.localNow)),
      link_(services.chat) {
    // Created in the body, after every member above is initialised, because its callbacks reach
    // into them through this.
    voice_ = std::make_unique<VoiceInteractor>(services_.audioSession, services_.recorder,
                                               services_.messenger, voiceCallbacks(), scheduler_);
    authSubscription_ = QObject::connect(&services_.auth, &account::AuthRepository::event, this,
                                         [this](account::AuthRepositoryEvent event) {
                                             // Only a logout reloads the screen; other repository
                                             // events are ignored here.
                                             if (event == account::AuthRepositoryEvent::loggedOut) {
                                                 emitAction(UIActionType::reload);
                                             }
                                         });
    QObject::connect(&schedule_, &LessonSchedule::rechecked, this, [this](const ChatCheckResult& result) {
        tasks_.start(onRechecked(result), QStringLiteral("apply the lesson re-check"));
    });
    QObject::connect(&schedule_, &LessonSchedule::startReached, this,
                     [this] { tasks_.start(startSession(), QStringLiteral("start the lesson session")); });
    QObject::connect(&schedule_, &LessonSchedule::remainingChanged, this,
                     [this](std::optional<std::chrono::milliseconds> left) { remaining.setValue(left); });
    QObject::connect(&schedule_, &LessonSchedule::endReached, this, &ClassroomController::finishLesson);
    QObject::connect(&link_, &LessonLink::message, this, &ClassroomController::onChatMessage);
    // From the start: the user's devices are handed over before the lesson has set up.
    deviceFallbackSubscription_ =
        QObject::connect(&services_.audioSession, &bridges::AudioSession::deviceFallback, this,
                         [this](bridges::AudioDeviceKind kind) {
                             if (disposed_)
                                 return;
                             setStatus(kind == bridges::AudioDeviceKind::input
                                           ? QStringLiteral("所选麦克风不可用，已改用系统默认麦克风")
                                           : QStringLiteral("所选扬声器不可用，已改用系统默认扬声器"),
                                       false);
                         });
    QObject::connect(&link_, &LessonLink::stateChanged, this, &ClassroomController::onLinkState);
    QObject::connect(&link_, &LessonLink::ended, this,
                     [this](CloseAction action, ChatConnectionState ending, std::optional<int> closeCode) {
                         // The closed status is shown only for a plain close that carried a code;
                         // error endings and closes without a code skip it.
                         onLinkEnded(action, ending == ChatConnectionState::closed && closeCode);
                     });
    // Whatever took the link away (its end, the lesson's end, a switch of account), a voice turn
    // waiting on it can no longer be answered.
    QObject::connect(&link_, &LessonLink::wentAway, this, [this] {
        if (!disposed_)
            voice_->interrupt();
    });
    // The board takes input only between voice turns.
    voiceStateSubscription_ = QObject::connect(&voice_->state, &core::ValueNotifier::changed, this,
                                               [this] { updateBoardEnabled(); });
}

ClassroomController::~ClassroomController() {
    // Destruction without an explicit dispose still releases the notifiers, timers and
    // subscriptions.
    if (!disposed_)
        dispose();
}

std::optional<std::int64_t> ClassroomController::currentUserId() const {
    const std::optional<AuthUser>& user = services_.auth.currentUser();
    if (!user)
        return std::nullopt;
    return user->id;
}

VoiceInteractor::Callbacks ClassroomController::voiceCallbacks() {
    VoiceInteractor::Callbacks callbacks;
    callbacks.ensureConnected = [this] {
        return ensureConnected();
    };
    // Permission prompts go out as UI actions through emitAction, so they are dropped once the
    // controller is disposed.
    callbacks.ensureMicrophone = [this]() -> QCoro::Task<bool> {
        return ensureMicrophoneReady(
            services_.permissions, [this](UIActionType type) { emitAction(type); }, this);
    };
    callbacks.sendAudioChunk = [this](const QByteArray& bytes, bool isFirst) {
        sendAudioChunk(bytes, isFirst);
    };
    callbacks.sendAudioEnd = [this]() -> QCoro::Task<> {
        return sendAudioEnd();
    };
    callbacks.onAudioSessionError = [this](const Error& error) {
        reportAudioFailure(error, UIActionType::showAudioSessionErrorDialog);
    };
    callbacks.onRecorderStartError = [this](const Error& error) {
        reportAudioFailure(error, UIActionType::showRecordingErrorDialog);
    };
    callbacks.onRecorderStopError = [this](const Error& error) {
        reportAudioFailure(error, UIActionType::showRecordingErrorDialog);
    };
    callbacks.onPlayerError = [this](const Error& error) {
        reportAudioFailure(error, UIActionType::showPlayerErrorDialog);
    };
    callbacks.onPlayerWriteError = [this](const Error& error) {
        // A failed write is reported, but unlike the other audio failures it raises no dialog.
        if (!disposed_)
            services_.crashReporter.report(error);
    };
    callbacks.onTooShort = [this] {
        emitAction(UIActionType::showRecordingTooShortDialog);
    };
    return callbacks;
}

void ClassroomController::reportAudioFailure(const Error& error, UIActionType action) {
    if (disposed_)
        return;
    services_.crashReporter.report(error);
    emitAction(action);
}

// ---- status and actions ------------------------------------------------------------------

void ClassroomController::setStatus(const std::optional<QString>& text, bool persistent) {
    if (disposed_)
        return;
    status.setValue(text);
    // A persistent status stays until it is replaced; dropping statusTimer_ stops an earlier
    // transient status's timer from clearing this text.
    if (persistent) {
        statusTimer_.reset();
        return;
    }
    // Assigning replaces the previous timer, so only the latest transient status is cleared after
    // kStatusDuration.
    statusTimer_ = scheduler_.schedule(kStatusDuration, [this] {
        statusTimer_.reset();
        if (!disposed_)
            status.setValue(std::nullopt);
    });
}

void ClassroomController::emitAction(UIActionType type, const std::optional<UIActionPayload>& payload) {
    // The stream closes with dispose().
    if (disposed_)
        return;
    Q_EMIT actions(UIAction{type, payload});
}

void ClassroomController::signOutKickedByOtherClient() {
    tasks_.start(signOut(LogoutReason::kickedByOtherClient), QStringLiteral("sign out"));
}

QCoro::Task<> ClassroomController::signOut(LogoutReason reason) {
    // The QPointer becomes null if the controller is destroyed while logout is awaited; it is
    // checked before any member is touched.
    const QPointer<ClassroomController> self(this);
    if (disposed_)
        co_return;
    const Result<void> loggedOut = co_await services_.auth.logout(reason);
    if (!self || disposed_)
        co_return;
    // A failed logout is only logged; the screen reloads only on the repository's loggedOut event.
    if (!loggedOut)
        appLogger().error(QStringLiteral("Failed to sign out: ") + errorText(loggedOut.error()),
                          loggedOut.error());
}

// ---- start-up and sign-in ----------------------------------------------------------------

QCoro::Task<> ClassroomController::initialize() {
    const QPointer<ClassroomController> self(this);
    // Persistent, so the text stays until sign-in ends or the session's status replaces it.
    setStatus(QStringLiteral("~~正在初始化..."), true);
    const Result<QString> users = services_.boardStore.usersDirectory();
    appLogger().debug(QStringLiteral("Users directory: ") +
                      (users ? users.value() : errorText(users.error())));
    // Started without awaiting, so the picture clean-up runs alongside restoring the sign-in.
    tasks_.start(services_.boardStore.deleteUnreferencedImages(),
                 QStringLiteral("delete unreferenced pictures"));
    // The sync is given a callback rather than a value, so it can read whatever subject is current
    // whenever it asks.
    boardSync_.start([this] { return subject.value(); });

    const Result<void> restored = co_await services_.auth.restoreSignIn();
    if (!self || disposed_)
        co_return;
    // A restored sign-in continues silently, without the success status.
    if (restored) {
        co_await onAuthenticated(/*silent=*/true);
        co_return;
    }
    // Signed out: the status clears, the board opens for drawing, and the state records no user
    // and stops loading.
    setStatus(std::nullopt, false);
    boardSync_.board().setEnabled(true);
    state.setValue(state.value().copyWith(std::optional<AuthUser>()));
}

QCoro::Task<> ClassroomController::onAuthenticated(bool silent) {
    const QPointer<ClassroomController> self(this);
    if (disposed_)
        co_return;
    if (!silent)
        setStatus(QStringLiteral("认证成功"), true);
    const std::optional<AuthUser> user = services_.auth.currentUser();
    state.setValue(state.value().copyWith(user));
    // A bound user takes over the drawing on the board at once; another user's board is theirs
    // only once it loads, and a touch that ends before that is nobody's.
    if (user && user->isBound)
        boardSync_.adopt(user->id);

    // Applied once now, then again on each change through the subscription made below.
    co_await applyPreferences();
    if (!self || disposed_)
        co_return;
    // The old subscription is cut first, so signing in again does not leave two handlers applying
    // preferences.
    QObject::disconnect(preferencesSubscription_);
    preferencesSubscription_ =
        QObject::connect(&services_.preferences, &shell::PreferencesRepository::changed, this,
                         [this] { tasks_.start(applyPreferences(), QStringLiteral("apply preferences")); });

    // An invalid colour from the user, or having no user at all, gives kDefaultBoardColor.
    boardSync_.board().setBackgroundColor(user && user->backgroundColor.isValid() ? user->backgroundColor
                                                                                  : kDefaultBoardColor);
    if (user && !user->isBound) {
        // Loading starts by clearing the board; an enabled board would save that empty state over
        // the file being loaded (signing in from the signed-out classroom, whose board is open).
        co_await loadBoard(subject.value(), user->id);
        if (!self || disposed_)
            co_return;
    } else {
        // The drawing stays on the board, but it now belongs to the user who signed in.
        boardSync_.board().startHistoryAnew();
    }
    // With no load pending and the voice idle, this is what opens the board after sign-in.
    updateBoardEnabled();

    const Result<void> configured =
        co_await services_.audioSession.configure(bridges::AudioSessionConfiguration::voiceConfiguration());
    if (!self || disposed_)
        co_return;
    // A failed configuration is only logged; the session still starts.
    if (!configured) {
        appLogger().error(
            QStringLiteral("Failed to configure audio session: ") + errorText(configured.error()),
            configured.error());
    }
    // Cut before connecting again, so a repeated sign-in keeps a single handler for each signal.
    QObject::disconnect(interruptionSubscription_);
    QObject::disconnect(deviceChangeSubscription_);
    interruptionSubscription_ = QObject::connect(
        &services_.audioSession, &bridges::AudioSession::interruption, this,
        [this](const bridges::AudioSessionInterruptionEvent& event) {
            appLogger().debug(
                QStringLiteral("Audio session interruption event: AudioSessionInterruptionEvent(begin: %1)")
                    .arg(event.begin ? QStringLiteral("true") : QStringLiteral("false")));
            // Only the start of an interruption stops the voice turn; its end changes nothing.
            if (event.begin && !disposed_)
                voice_->interrupt();
        });
    deviceChangeSubscription_ = QObject::connect(
        &services_.audioSession, &bridges::AudioSession::devicesChanged, this,
        [this](const bridges::AudioDeviceChangeEvent&) {
            appLogger().debug(QStringLiteral("Audio session device change event: AudioDeviceChangeEvent()"));
            if (!disposed_)
                voice_->interrupt();
        });

    // The pre-check and the lesson link come last, once the board and audio are set up.
    co_await startSession();
}

QCoro::Task<> ClassroomController::selectDevices(bridges::AudioDeviceChoice choice) {
    // Failure is only logged.
    const Result<void> selected = co_await services_.audioSession.selectDevices(std::move(choice));
    if (!selected) {
        appLogger().error(QStringLiteral("Failed to select audio devices: ") + errorText(selected.error()),
                          selected.error());
    }
}

QCoro::Task<> ClassroomController::applyPreferences() {
    const QPointer<ClassroomController> self(this);
    // The id is read before any await, so the preferences loaded are those of the user signed in
    // when this began.
    const std::optional<std::int64_t> userId = currentUserId();
    if (disposed_)
        co_return;
    if (!userId) {
        // Nobody's choice: the system's devices.
        if (services_.audioSession.deviceChoice() != bridges::AudioDeviceChoice{})
            tasks_.start(selectDevices({}), QStringLiteral("select audio devices"));
        co_return;
    }
    const Result<shell::Preferences> loaded = co_await services_.preferences.load(*userId);
    // A failed load changes nothing: the devices, the key and the pressure setting keep their
    // current values.
    if (!self || disposed_ || !loaded)
        co_return;
    const shell::Preferences& preferences = loaded.value();
    const bridges::AudioDeviceChoice choice{preferences.microphoneDeviceId, preferences.speakerDeviceId};
    if (choice != services_.audioSession.deviceChoice())
        tasks_.start(selectDevices(choice), QStringLiteral("select audio devices"));
    // With the physical key disabled, the key id is cleared whatever key is stored.
    voice_->pttKeyId.setValue(preferences.physicalPttEnabled
                                  ? std::optional<std::int64_t>(preferences.pttKeyboardKeyId)
                                  : std::nullopt);
    boardSync_.board().setPressureEnabled(preferences.boardPressureEnabled);
}

// ---- the board ---------------------------------------------------------------------------

QCoro::Task<> ClassroomController::switchSubject(std::optional<LessonSubject> lessonSubject) {
    const QPointer<ClassroomController> self(this);
    // The board reloads only when the subject changes. The notifier is set either way, and only
    // after the load, so listeners see the new subject with its board already in place.
    if (lessonSubject != subject.value()) {
        co_await loadBoard(lessonSubject, currentUserId());
        if (!self || disposed_)
            co_return;
    }
    subject.setValue(lessonSubject);
}

QCoro::Task<> ClassroomController::loadBoard(std::optional<LessonSubject> lessonSubject,
                                             std::optional<std::int64_t> userId) {
    const QPointer<ClassroomController> self(this);
    // Locked until the snapshot is in: the end of a voice turn meanwhile must not open a board
    // whose clearing would be saved over the file of the subject being left.
    ++boardLoads_;
    updateBoardEnabled();
    co_await boardSync_.load(lessonSubject, userId);
    if (!self || disposed_)
        co_return;
    --boardLoads_;
    updateBoardEnabled();
}

void ClassroomController::updateBoardEnabled() {
    if (disposed_)
        return;
    // Enabled only when both hold; e.g. boardLoads_ at 0 while a turn is responding still keeps
    // the board disabled.
    boardSync_.board().setEnabled(boardLoads_ == 0 && voice_->state.value() == VoiceInteractorState::idle);
}

// ---- the session -------------------------------------------------------------------------

QCoro::Task<> ClassroomController::startSession() {
    const QPointer<ClassroomController> self(this);
    if (disposed_)
        co_return;
    // A persistent busy status while the pre-check runs; the link's states replace it later.
    setStatus(kBusyConnecting, true);
    const std::optional<ChatCheckResult> checked = co_await schedule_.check();
    // Without a pre-check result, the session does not start.
    if (!self || disposed_ || !checked)
        co_return;
    const ChatCheckResult result = *checked;

    // The subject's board is loaded before the features are set and the link opens, so the lesson
    // starts on its own board.
    co_await switchSubject(result.subject);
    if (!self || disposed_)
        co_return;
    boardSync_.board().setFeatures(board::BoardFeatures{result.boardImageSupported});
    followCheck(result);
}

void ClassroomController::followCheck(const ChatCheckResult& result) {
    // Remembered so that refreshSignIn acts only during a trial.
    isTrial_ = result.isTrial;
    if (result.isTrial) {
        // A fresh lesson of either kind starts unfinished: its own end raises its dialog.
        lessonFinished_ = false;
        stopLessonClock();
        // A trial opens at once, with no schedule id and no clock counting to an end.
        link_.open(result.connectionToken, /*trial=*/true, std::nullopt);
        return;
    }
    // A scheduled lesson needs all four fields; if any is missing, the answer cannot be followed
    // and the error dialog below is raised.
    if (result.subject && result.scheduleId && result.lessonStartAt && result.lessonEndAt) {
        // Compared on the schedule's adjusted clock; a start still ahead counts down, and a start
        // already passed begins the lesson with its end and id.
        if (schedule_.clock().adjustedNow() < *result.lessonStartAt) {
            stopLessonClock();
            schedule_.startCountdown();
        } else {
            beginLesson(result.connectionToken, *result.lessonEndAt, *result.scheduleId);
        }
        appLogger().debug(QStringLiteral("scheduleId: %1, lessonStartAt: %2, lessonEndAt: %3")
                              .arg(*result.scheduleId)
                              .arg(dateTimeText(*result.lessonStartAt), dateTimeText(*result.lessonEndAt)));
        return;
    }
    // The dialog carries the whole pre-check answer as text after the prefix.
    emitAction(
        UIActionType::showChatCheckErrorDialog,
        UIActionPayload{{QStringLiteral("message"), QStringLiteral("预检数据异常，") + result.toString()}});
}

QCoro::Task<> ClassroomController::onRechecked(ChatCheckResult result) {
    const QPointer<ClassroomController> self(this);
    if (disposed_)
        co_return;
    co_await switchSubject(result.subject);
    if (!self || disposed_)
        co_return;
    boardSync_.board().setFeatures(board::BoardFeatures{result.boardImageSupported});
    // The service no longer describes a lesson still to come (it became a trial, or lost its
    // start): counting down would only re-check for ever. The answer is followed like a fresh
    // pre-check's instead.
    if (result.isTrial || !result.lessonStartAt) {
        schedule_.cancelCountdown();
        followCheck(result);
    }
}

void ClassroomController::beginLesson(std::optional<Secret<>> token, QDateTime lessonEndAt,
                                      std::int64_t scheduleId) {
    // Reset so that this lesson's end raises its finished dialog, even if an earlier lesson
    // already did.
    lessonFinished_ = false;
    schedule_.beginLesson(lessonEndAt);
    link_.open(std::move(token), /*trial=*/false, scheduleId);
}

// Stops counting to the lesson's end: at that end, and when the lesson set up again (4002, 4003)
// is no longer the one counted to, whose end must not close what replaced it.
void ClassroomController::stopLessonClock() {
    schedule_.cancelLesson();
    remaining.setValue(std::nullopt);
}

void ClassroomController::finishLesson() {
    // Both the schedule's end and a link ending with finishLesson lead here; only the first call
    // closes the link and raises the dialog.
    if (lessonFinished_)
        return;
    lessonFinished_ = true;
    stopLessonClock();
    link_.close();
    // Cleared here by hand, because onLinkState only ever sets it true.
    connectionReady.setValue(false);
    emitAction(UIActionType::showChatFinishedDialog);
}

// ---- the connection ----------------------------------------------------------------------

void ClassroomController::onChatMessage(const ChatMessage& message) {
    if (disposed_)
        return;
    // Unknown enum numbers arrive already turned into their UNKNOWN members, so they match no
    // check below and have no effect.
    switch (payloadOf(message)) {
        case MessagePayload::binary:
            // Only audio binaries feed the answer; other binary kinds are ignored.
            if (message.binary().kind() == mavrin::ai::BINARY_KIND_AUDIO) {
                const std::string& data = message.binary().data();
                voice_->takeAnswerAudio(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
            }
            return;
        case MessagePayload::event:
            // The end of the service's audio closes the answer; finishing is a coroutine, so it
            // runs as a task.
            if (message.event().kind() == mavrin::ai::EVENT_KIND_AUDIO_END)
                tasks_.start(voice_->finishAnswer(), QStringLiteral("finish the answer"));
            return;
        case MessagePayload::error:
            // Only a turn that awaits its answer can have been empty: a repeated or late error
            // must not raise the dialog again over the one already shown.
            if (message.error().code() == mavrin::ai::ERROR_CODE_AUDIO_INPUT_EMPTY &&
                voice_->state.value() == VoiceInteractorState::responding) {
                // The service did not take the utterance: its picture must go again.
                boardSync_.resendLastImage();
                tasks_.start(voice_->finishAnswer(), QStringLiteral("finish the answer"));
                emitAction(UIActionType::showRecordingEmptyDialog);
            }
            return;
        case MessagePayload::notSet:
            return;
    }
}

void ClassroomController::onLinkState(ChatConnectionState linkState) {
    if (disposed_)
        return;
    switch (linkState) {
        case ChatConnectionState::connecting:
            setStatus(kBusyConnecting, true);
            return;
        case ChatConnectionState::reconnecting:
            setStatus(QStringLiteral("~~正在重连..."), true);
            // A turn abandoned by an earlier drop has been reported already; the key may still be
            // held through every retry.
            if (voice_->state.value() != VoiceInteractorState::idle && !voice_->isInterrupted()) {
                voice_->interrupt();
                emitAction(UIActionType::showPttInterruptedDialog);
            }
            return;
        case ChatConnectionState::connected:
            // Set true only here; finishLesson sets it false.
            connectionReady.setValue(true);
            // Transient: the success text clears after kStatusDuration.
            setStatus(QStringLiteral("连接成功"), false);
            return;
        case ChatConnectionState::closed:
        case ChatConnectionState::unauthorizedError:
        case ChatConnectionState::unrecoverableError:
            return;  // reported as `ended`
    }
}

void ClassroomController::onLinkEnded(CloseAction action, bool closedWithCode) {
    if (disposed_)
        return;
    // The closed status is set first and may be replaced at once by the action's own status, e.g.
    // the one for connectionLost.
    if (closedWithCode)
        setStatus(QStringLiteral("连接已关闭"), true);
    switch (action) {
        case CloseAction::signOut:
            tasks_.start(signOut(LogoutReason::kickedByOtherClient), QStringLiteral("sign out"));
            return;
        case CloseAction::finishLesson:
            finishLesson();
            return;
        case CloseAction::setUpAgain:
            // Setting up again re-runs the whole pre-check, which may open a different lesson.
            tasks_.start(startSession(), QStringLiteral("start the lesson session"));
            return;
        case CloseAction::connectionLost:
            setStatus(QStringLiteral("连接中断"), true);
            emitAction(UIActionType::showConnectionClosedDialog);
            return;
        case CloseAction::endedByClient:  // a replaced or finished connection: nothing was lost
        case CloseAction::unexplained:    // the peer said nothing more
        case CloseAction::reconnect:      // the connection starts over by itself
            return;
    }
}

bool ClassroomController::ensureConnected() {
    // Uses the link's last reported state, so a connection that is reconnecting counts as not
    // connected and shows the dialog.
    if (link_.lastState() == ChatConnectionState::connected)
        return true;
    emitAction(UIActionType::showNotConnectedDialog);
    return false;
}

void ClassroomController::sendAudioChunk(const QByteArray& bytes, bool isFirst) {
    // Without a connection the audio is dropped silently; with one, a failed send is only logged.
    if (disposed_ || !link_.hasConnection())
        return;
    // The first chunk of a turn is preceded by the start event; if that send fails, the chunk is
    // still tried.
    if (isFirst && !link_.send(chat::audioStart())) {
        appLogger().error(
            QStringLiteral("Failed to send audio frame data: the lesson connection is not open"));
    }
    if (!link_.send(chat::audioChunk(bytes))) {
        appLogger().error(
            QStringLiteral("Failed to send audio frame data: the lesson connection is not open"));
    }
}

QCoro::Task<> ClassroomController::sendAudioEnd() {
    const QPointer<ClassroomController> self(this);
    if (disposed_)
        co_return;
    // The board picture is taken before the end event goes out, because the event carries it.
    auto taking = boardSync_.takeImage();
    const std::optional<QByteArray> image = co_await std::move(taking);
    if (!self || disposed_)
        co_return;
    // Checked after the await, because the link may have gone while the picture was being taken.
    if (!link_.hasConnection())
        co_return;
    if (!link_.send(chat::audioEnd(image))) {
        appLogger().error(
            QStringLiteral("Failed to send audio end event: the lesson connection is not open"));
    }
}

QCoro::Task<> ClassroomController::afterSettings() {
    // Coming back from settings starts a fresh run of retries.
    refreshAttempts_ = 0;
    co_await refreshSignIn();
}

QCoro::Task<> ClassroomController::refreshSignIn() {
    const QPointer<ClassroomController> self(this);
    // Any pending retry is dropped first, so calls from settings and from the timer do not stack
    // up.
    refreshRetry_.reset();
    // Only a trial refreshes its user; during a scheduled lesson this does nothing.
    if (disposed_ || !isTrial_)
        co_return;
    const Result<void> refreshed = co_await services_.auth.refreshUser();
    if (!self || disposed_)
        co_return;
    if (!refreshed) {
        appLogger().error(QStringLiteral("Failed to refresh auth user: ") + errorText(refreshed.error()),
                          refreshed.error());
        const auto api = errorAs<account::ApiException>(refreshed.error());
        // A 401 or 403 means the session itself is refused, so the user is signed out instead of
        // retried.
        if (api && (api->statusCode() == 401 || api->statusCode() == 403)) {
            co_await signOut(LogoutReason::kickedByOtherClient);
            co_return;
        }
        // Unreachable or failing only for now: the child stays signed in, the board keeps being
        // saved, and the refresh is tried again a few times.
        if (services_.auth.currentUser() && refreshAttempts_ < kMaxRefreshRetries) {
            ++refreshAttempts_;
            refreshRetry_ = scheduler_.schedule(kRecheckInterval, [this] {
                refreshRetry_.reset();
                tasks_.start(refreshSignIn(), QStringLiteral("refresh the sign-in"));
            });
        }
        co_return;
    }
    const std::optional<AuthUser>& user = services_.auth.currentUser();
    // Only a user who is now bound ends the trial; otherwise the trial link stays as it is.
    if (!user || !user->isBound)
        co_return;
    // Cleared before the new session, so a later refresh does nothing; the trial link is closed so
    // that startSession opens the bound user's lesson.
    isTrial_ = false;
    link_.close();
    co_await startSession();
}

// ---- disposal ----------------------------------------------------------------------------

void ClassroomController::dispose() {
    if (disposed_)
        return;
    // Set first, so every handler and task still running sees it and stops touching the notifiers
    // disposed below.
    disposed_ = true;
    state.dispose();
    status.dispose();
    connectionReady.dispose();
    subject.dispose();
    remaining.dispose();

    boardSync_.dispose();
    statusTimer_.reset();
    refreshRetry_.reset();
    // Cut before the interactor is disposed, so its last state change no longer calls back here.
    QObject::disconnect(voiceStateSubscription_);
    voice_->dispose();
    // Deactivation, like the recorder's stop below, runs as a task; dispose does not wait for
    // either.
    tasks_.start(services_.audioSession.deactivate(), QStringLiteral("deactivate the audio session"));
    QObject::disconnect(interruptionSubscription_);
    QObject::disconnect(deviceChangeSubscription_);
    QObject::disconnect(deviceFallbackSubscription_);
    // If closing the link emits its signals, their handlers return early because disposed_ is
    // already set.
    link_.close();
    tasks_.start(services_.recorder.stop(), QStringLiteral("stop the recorder"));
    schedule_.stop();
    QObject::disconnect(preferencesSubscription_);
    QObject::disconnect(authSubscription_);
}

}  // namespace orvela::classroom
