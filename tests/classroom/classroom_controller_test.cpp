// The classroom controller against the local lesson service over TLS (real HTTP, WebSocket and
// protobuf), with the audio plug-in's channels played by the test and time driven by hand: the
// timers run on a ManualScheduler and lesson time on an injected local clock.
#include "app/classroom/classroom_controller.h"
#include "app/account/tls_configuration.h"
#include "app/classroom/push_to_talk_input.h"
#include "app/shell/logger.h"
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "tests/classroom/classroom_services.h"
#include "tests/classroom/manual_scheduler.h"
#include "tests/classroom/test_tls.h"
#include "tests/classroom/test_web_socket_server.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/recording_crash_reporter.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

// Google Test finds a PrintTo overload by argument-dependent lookup, so this one sits in QString's
// namespace, the global one. It prints a failing QString as quoted UTF-8 text rather than as raw
// bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvela::classroom {

// This overload is declared in the classroom namespace so lookup finds it for UIActionType. Failed
// comparisons of action lists then show each action's name, as given by toString.
inline void PrintTo(UIActionType type, std::ostream* os) {
    *os << toString(type).toStdString();
}

namespace {

using namespace std::chrono_literals;
using account::LogoutReason;
using devserver::LessonCase;
using orvela::classroom::testing::ClassroomServices;
using orvela::testing::drainEvents;
using orvela::testing::run;
using orvela::testing::waitUntil;

// The development service's accounts are found by phone number. Each constant is named for the
// lesson case the tests use it for. The parameterised pre-check cases pair kTrialOver, kBalance
// and kNoSchedule with their own dialogs.
const QString kTrial = QStringLiteral("13800000001");
const QString kTrialOver = QStringLiteral("13800000002");
const QString kScheduled = QStringLiteral("13800000003");
const QString kBalance = QStringLiteral("13800000004");
const QString kNoSchedule = QStringLiteral("13800000005");

using orvela::testing::RecordingCrashReporter;

// Records the message of every log line written while an instance is alive, through a scoped log
// sink. Level and category are dropped.
class LogCapture {
public:
    // Linear in the number of captured lines. A prefix that never occurs gives 0, not an error.
    [[nodiscard]] qsizetype count(const QString& prefix) const {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& l) { return l.startsWith(prefix); });
    }
    // Declared before sink_, so it is built before the sink can write to it. It is destroyed after
    // the sink has been removed.
    QStringList lines;

private:
    orvela::testing::ScopedLogSink sink_{[this](LogLevel, const QString& message, const QString&) {
        lines << message;
    }};
};

// What a connection reported, seen from outside the controller.
struct ConnectionSpy {
    // Only state events are kept, each paired with its close code, which is empty when none was
    // given. Message events are ignored. The lambda is bound to `context`, so it stops being
    // called once the spy is destroyed.
    explicit ConnectionSpy(const ChatConnection* connection) {
        QObject::connect(connection, &ChatConnection::chatEvent, &context, [this](const ChatEvent& e) {
            if (!e.isMessage())
                states << std::make_pair(e.state(), e.closeCode());
        });
    }
    // True if any recorded state was `closed` with exactly this code. An earlier close on the same
    // connection counts too, not only the latest.
    [[nodiscard]] bool closedWith(int code) const {
        return states.contains(std::make_pair(ChatConnectionState::closed, std::optional<int>(code)));
    }
    QObject context;
    QList<std::pair<ChatConnectionState, std::optional<int>>> states;
};

// One committed stroke on `board`.
void drawStroke(board::BoardController& board, double y = 100) {
    // The viewport is set first so the pointer positions fall inside a known 800 by 600 area. Ten
    // moves of (20, 10) then take the pointer from (100, y) to (300, y + 100), where it is lifted.
    board.setViewportSize(QSizeF(800, 600));
    board.onPointerDown({.pointer = 1, .position = QPointF(100, y)});
    for (int i = 1; i <= 10; ++i) {
        board.onPointerMove(
            {.pointer = 1, .position = QPointF(100 + 20 * i, y + 10 * i), .delta = QPointF(20, 10)});
    }
    board.onPointerUp({.pointer = 1, .position = QPointF(300, y + 100)});
}

// Counts the lesson pre-checks and can hold the next one on a loopback port that takes the
// connection and never answers, until the test drops it: a service that stalls, then fails.
class CheckInterceptor {
public:
    // Two loopback servers on free ports. `held_` accepts connections and never reads or writes,
    // so a client waits on it indefinitely. `failing_` answers any request with a 503 and closes
    // the connection.
    CheckInterceptor() {
        held_.listen(QHostAddress::LocalHost);
        // Accepted sockets are kept as QPointers, so failHeld skips any that are already gone.
        // They are children of `held_` and live as long as it does.
        QObject::connect(&held_, &QTcpServer::newConnection, &held_, [this] {
            while (QTcpSocket* socket = held_.nextPendingConnection()) stalled_ << socket;
        });
        failing_.listen(QHostAddress::LocalHost);
        QObject::connect(&failing_, &QTcpServer::newConnection, &failing_, [this] {
            while (QTcpSocket* socket = failing_.nextPendingConnection()) {
                // The reply goes out only once request bytes have arrived, so the client has
                // really sent its request before it sees the 503.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->write(
                        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }

    // How the current-user requests fare from now on.
    enum class UserFault { none, unreachable, serverError };
    // Read by route() on every request, so changing it mid-test affects only the current-user
    // requests made after the change.
    UserFault userFault = UserFault::none;

    // The next pre-check stalls until failHeld().
    void holdNext() { holdNext_ = true; }
    // Becomes true only once the redirected pre-check has actually opened a connection to `held_`.
    // Waiting on it shows the request is in flight.
    [[nodiscard]] bool isHolding() const { return !stalled_.isEmpty(); }
    // std::exchange empties the list before the sockets are aborted, so a second call does
    // nothing. The abort resets the connection, and the controller's pending pre-check then ends
    // with a network error, late.
    void failHeld() {
        for (const QPointer<QTcpSocket>& socket : std::exchange(stalled_, {})) {
            if (socket)
                socket->abort();
        }
    }

    [[nodiscard]] QNetworkRequest route(const QNetworkRequest& request) {
        if (request.url().path().endsWith(QStringLiteral("/user/")) && userFault != UserFault::none) {
            QNetworkRequest failed(request);
            QUrl url = request.url();
            url.setScheme(QStringLiteral("http"));
            url.setHost(QStringLiteral("127.0.0.1"));
            // Nothing listens on port 1: the connection is refused.
            url.setPort(userFault == UserFault::unreachable ? 1 : failing_.serverPort());
            failed.setUrl(url);
            return failed;
        }
        // Requests that are neither a faulted current-user request nor a pre-check pass through
        // unchanged and are not counted.
        if (!request.url().path().endsWith(QStringLiteral("/ws/chat/check/")))
            return request;
        // Counted whether held or not, so tests can tell exactly how many pre-checks the
        // controller issued.
        ++checks;
        // The exchange clears the flag, so holdNext() affects just one pre-check and the next goes
        // to the service as usual.
        if (!std::exchange(holdNext_, false))
            return request;
        QNetworkRequest stalled(request);
        QUrl url = request.url();
        // Only host and port change; the https scheme stays. The client's TLS handshake to `held_`
        // is never answered, so the request stalls until failHeld() aborts it.
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(held_.serverPort());
        stalled.setUrl(url);
        return stalled;
    }

    // The number of pre-checks route() has seen since the fixture was built.
    int checks = 0;

private:
    QTcpServer held_;
    QTcpServer failing_;
    QList<QPointer<QTcpSocket>> stalled_;
    bool holdNext_ = false;
};

// A network access manager whose every request passes through CheckInterceptor::route before it is
// sent. It holds a reference, so the interceptor must outlive every manager made from it.
class InterceptingAccess final : public QNetworkAccessManager {
public:
    explicit InterceptingAccess(CheckInterceptor& interceptor) : interceptor_(interceptor) {}

protected:
    // createRequest is the path every get, post and custom request of QNetworkAccessManager takes.
    // Rewriting the request here covers all of the controller's HTTP calls.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        return QNetworkAccessManager::createRequest(op, interceptor_.route(request), data);
    }

private:
    CheckInterceptor& interceptor_;
};

class ClassroomControllerTest : public ::testing::Test {
protected:
    // The lesson socket goes to the service, or to a test peer that shows every byte.
    enum class SocketPeer { service, testPeer };

    // Tests derived with SocketPeer::testPeer send the lesson socket to a local WebSocket peer
    // instead of the service.
    explicit ClassroomControllerTest(SocketPeer peer = SocketPeer::service) : peer_(peer) {}

    // Each HTTP client the services create is an InterceptingAccess bound to `checks`, so
    // pre-checks and user refreshes can be counted and faulted. The test CA is added so TLS to the
    // local service and peer validates. The connection's own timers run on `socketScheduler`.
    void SetUp() override {
        ClassroomServices::Options options;
        options.httpClients = [this] {
            return std::make_unique<InterceptingAccess>(checks);
        };
        if (peer_ == SocketPeer::testPeer)
            options.chatSocketBaseUrl = peers.baseUrl();
        options.extraCaCertificates = orvela::testing::testTls().clientConfiguration().caCertificates();
        options.socketScheduler = &socketScheduler;
        // If the services fail to start, SetUp stops here. Derived SetUps check HasFatalFailure
        // before they go on.
        ASSERT_NO_FATAL_FAILURE(services.start(dir.path(), crashReporter, options));
    }

    // The controller is disposed before it is destroyed so its pending work ends first.
    // drainEvents then runs any queued events and deferred deletions while the services they may
    // touch still exist.
    void TearDown() override {
        if (controller)
            controller->dispose();
        controller.reset();
        drainEvents();
    }

    [[nodiscard]] qint64 userId(const QString& phone) const { return services.userId(phone); }

    // Signs `phone` in as the login screen would, then opens the classroom.
    void open(const QString& phone) {
        // The login has to succeed before the controller exists, so initialize() finds a signed-in
        // user. run() waits for initialize's result before open returns.
        ASSERT_NO_FATAL_FAILURE(services.login(phone));
        makeController();
        run(controller->initialize());
    }

    // The classroom on the test's timers and clock, its actions recorded.
    void makeController() {
        // The clock lambda reads `localNow` on each call through `this`. advance() therefore moves
        // the controller's lesson time without any real waiting.
        controller = std::make_unique<ClassroomController>(services.controllerServices(),
                                                           ClassroomController::Options{&scheduler, [this] {
                                                                                            return localNow;
                                                                                        }});
        // Only the action type is kept, which is all the tests compare. The controller is the
        // context object, so recording stops when it is destroyed.
        QObject::connect(controller.get(), &ClassroomController::actions, controller.get(),
                         [this](const UIAction& action) { actions << action.type; });
    }

    [[nodiscard]] bool waitConnected() {
        // Polls connectionReady for up to 10 s of real time, since the pre-check and socket
        // handshake go over real TLS.
        return waitUntil([&] { return controller->connectionReady.value(); }, 10s);
    }

    // Moves the local clock (and the service's with it, unless told otherwise).
    void advance(std::chrono::milliseconds by, bool serviceToo = true) {
        // With serviceToo false only the controller's clock moves. For example, a lesson can reach
        // its end locally while the service still sees it running.
        localNow = localNow.addMSecs(by.count());
        if (serviceToo)
            server->clock().advance(by.count());
    }

    // A scheduled lesson of `phone` starting `in` from the service's now.
    void schedule(const QString& phone, std::chrono::seconds in, std::chrono::seconds duration = 20min) {
        // The start is measured from the service's clock, not from `localNow`, and a negative `in`
        // gives a lesson already running. With -60 s and 10 min the lesson started a minute ago
        // and ends nine minutes from now.
        const QDateTime start = server->clock().now().addSecs(in.count());
        server->accounts().setCase(userId(phone), LessonCase::scheduled, start,
                                   start.addSecs(duration.count()));
    }

    [[nodiscard]] QString statusText() const {
        return controller->status.value().value_or(QStringLiteral("<none>"));
    }

    QTemporaryDir dir;
    SocketPeer peer_;
    // Declared before `services`, so it outlives the HTTP clients the services create with a
    // reference to it.
    CheckInterceptor checks;
    // Retry delays (at most 5 s) run at once; the handshake limit and the ping wait.
    orvela::testing::ManualScheduler socketScheduler;
    orvela::testing::TestWebSocketServer peers;
    RecordingCrashReporter crashReporter;
    ClassroomServices services;
    // Shorthands for what the tests reach most.
    devserver::DevServer*& server = services.server;
    account::AuthRepository*& auth = services.auth;
    shell::PreferencesRepository*& preferences = services.preferences;
    std::unique_ptr<board::BoardStore>& boardStore = services.boardStore;
    orvela::testing::FakeNative& native = services.native;
    // Ticks (500 ms) and the status clear (1.5 s) wait for the test.
    orvela::testing::ManualScheduler scheduler{400ms};
    // Lesson time starts at the real current time in UTC and then moves only through advance().
    QDateTime localNow = QDateTime::currentDateTimeUtc();
    QList<UIActionType> actions;
    // Declared last, so it is destroyed first, before the schedulers, the recorded actions and the
    // services it points into.
    std::unique_ptr<ClassroomController> controller;
};

TEST_F(ClassroomControllerTest, TrialConnectsAtOnceWithoutTimers) {
    open(kTrial);
    // A trial needs no start time, so the pre-check is followed at once by the socket.
    ASSERT_TRUE(waitConnected());
    // The service refuses a socket whose "trial" differs from what its pre-check issued.
    EXPECT_TRUE(server->chat().connected(userId(kTrial)));
    EXPECT_TRUE(controller->isTrial());
    EXPECT_EQ(controller->state.value().user->id, userId(kTrial));
    EXPECT_FALSE(controller->state.value().isLoading);
    // A trial has no countdown or lesson end, so no tick timer is held.
    EXPECT_FALSE(scheduler.isHeld(ClassroomController::kTickInterval));
    EXPECT_FALSE(controller->remaining.value());
    EXPECT_EQ(statusText(), QStringLiteral("连接成功"));
    // Firing the status duration clears the status once, and exactly one timer is waiting on it.
    EXPECT_EQ(scheduler.fire(ClassroomController::kStatusDuration), 1);
    EXPECT_FALSE(controller->status.value());
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(controller->board().enabled());
}

TEST_F(ClassroomControllerTest, ScheduledLessonCountsDownRechecksAndBegins) {
    // The lesson starts 90 s from the service's now. The capture is started before open() so the
    // first pre-check's RTT line is counted.
    schedule(kScheduled, 90s);
    LogCapture log;
    const QString checked = QStringLiteral("Chat check RTT: ");
    open(kScheduled);
    EXPECT_EQ(log.count(checked), 1);
    EXPECT_EQ(controller->subject.value(), LessonSubject::math);
    // Before the start there is a countdown and no socket.
    EXPECT_FALSE(controller->connection());

    // The first tick starts a re-check; the status waits for its answer.
    advance(500ms);
    ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    // The re-check's answer arrives asynchronously over HTTP, so the test waits for its RTT line.
    ASSERT_TRUE(waitUntil([&] { return log.count(checked) == 2; }));
    advance(500ms);
    scheduler.fire(ClassroomController::kTickInterval);
    // After two ticks, about 1 s has passed of the 90 s, so the pattern accepts 88 or 89 seconds
    // left to allow for rounding.
    const QRegularExpression about89(QStringLiteral("^距上课还有 01分2[89]秒$"));
    EXPECT_TRUE(about89.match(statusText()).hasMatch()) << statusText().toStdString();
    const QString first = statusText();

    // One status per tick, counting down; no re-check until 10 s after the last one.
    for (int tick = 3; tick <= 20; ++tick) {
        advance(500ms);
        ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    }
    drainEvents();
    // Still two: no re-check fell inside the 10 s gap.
    EXPECT_EQ(log.count(checked), 2);
    EXPECT_NE(statusText(), first);
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("距上课还有 01分1"))) << statusText().toStdString();
    advance(500ms);
    scheduler.fire(ClassroomController::kTickInterval);
    // The 21st tick, at 10.5 s, is the one that sends the third re-check.
    ASSERT_TRUE(waitUntil([&] { return log.count(checked) == 3; }));

    // At the start the whole session runs again and the lesson begins. Its own pre-check is the
    // only one: a re-check due at the same tick would answer a question already settled.
    const int before = checks.checks;
    // 10.5 s + 80 s = 90.5 s, past the 90 s start, so this tick begins the lesson.
    advance(80s);
    scheduler.fire(ClassroomController::kTickInterval);
    ASSERT_TRUE(waitConnected());
    // The lesson's own pre-check is the only new one.
    EXPECT_EQ(checks.checks, before + 1);
    EXPECT_EQ(log.count(checked), 4);
    EXPECT_FALSE(controller->isTrial());
    EXPECT_TRUE(server->chat().connected(userId(kScheduled)));
    // The first tick after connecting starts the lesson timer and sets `remaining`.
    ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    ASSERT_TRUE(controller->remaining.value());
    // The lesson is 20 min long and has barely begun, so the time left lies between 19 and 20
    // minutes.
    EXPECT_GT(*controller->remaining.value(), 19min);
    EXPECT_LE(*controller->remaining.value(), 20min);
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(ClassroomControllerTest, AStalledReCheckFailingLateIsDroppedOverTheLiveLesson) {
    // The lesson starts 15 s from now, so the countdown is short enough to reach the start with a
    // few ticks.
    schedule(kScheduled, 15s);
    LogCapture log;
    open(kScheduled);
    // The first re-check stalls; ten seconds later the next one takes its place and answers.
    checks.holdNext();
    advance(500ms);
    ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    ASSERT_TRUE(waitUntil([&] { return checks.isHolding(); }));
    // 10.5 s have now passed since the stalled re-check went out, so the next tick issues a fresh
    // one, and it answers.
    advance(10s);
    scheduler.fire(ClassroomController::kTickInterval);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("Chat check RTT: ")) == 2; }));
    advance(500ms);
    scheduler.fire(ClassroomController::kTickInterval);
    ASSERT_TRUE(statusText().startsWith(QStringLiteral("距上课还有 "))) << statusText().toStdString();

    // 16 s in total, past the 15 s start: the lesson's session runs and connects while the first
    // re-check is still stalled.
    advance(5s);
    scheduler.fire(ClassroomController::kTickInterval);
    ASSERT_TRUE(waitConnected());

    // The stalled re-check now fails after the lesson is live. The wait ends either on a dialog or
    // on the log line for a dropped check, so the test does not hang, and the checks below then
    // require that no dialog came.
    checks.failHeld();
    EXPECT_TRUE(waitUntil([&] {
        return !actions.isEmpty() || log.count(QStringLiteral("Dropped a superseded lesson check"));
    }));
    drainEvents();
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(controller->connectionReady.value());
    EXPECT_TRUE(server->chat().connected(userId(kScheduled)));
}

// A countdown re-check whose answer no longer describes a lesson still to come (the account
// became a trial, or the lesson lost its start): counting down on would re-check for ever. The
// countdown ends and the answer is followed like a fresh pre-check's.
enum class Unscheduled { becameTrial, lostItsStart };

// Parameterised over the two ways a countdown re-check can stop describing a lesson still to come.
class UnscheduledRecheckTest : public ClassroomControllerTest,
                               public ::testing::WithParamInterface<Unscheduled> {};

TEST_P(UnscheduledRecheckTest, EndsTheCountdownAndFollowsTheAnswer) {
    schedule(kScheduled, 90s);
    open(kScheduled);
    ASSERT_FALSE(controller->connection());
    if (GetParam() == Unscheduled::becameTrial) {
        // The account becomes a trial after the first pre-check, so only the countdown's re-check
        // sees it.
        server->accounts().setCase(userId(kScheduled), LessonCase::trial);
    } else {
        // The schedule keeps its entry but its start becomes a null QDateTime.
        server->accounts().byPhone(kScheduled)->schedule->startAt = QDateTime();
    }
    advance(500ms);
    // The first tick issues the re-check that meets the changed answer.
    ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    if (GetParam() == Unscheduled::becameTrial) {
        ASSERT_TRUE(waitConnected());
        EXPECT_TRUE(controller->isTrial());
        EXPECT_TRUE(actions.isEmpty());
    } else {
        // Without a start the answer is treated as a failed check, so its error dialog is raised.
        ASSERT_TRUE(waitUntil([&] { return !actions.isEmpty(); }));
        EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showChatCheckErrorDialog});
    }
    // 25 ticks of 500 ms cover 12.5 s, more than the 10 s gap between re-checks. A countdown still
    // running would have issued at least one more pre-check, and this count would have grown.
    const int answered = checks.checks;
    for (int tick = 0; tick < 25; ++tick) {
        advance(500ms);
        scheduler.fire(ClassroomController::kTickInterval);
    }
    drainEvents();
    EXPECT_EQ(checks.checks, answered);
    // No further actions either: a trial stays silent, and the lost start keeps its single dialog.
    EXPECT_EQ(actions.size(), GetParam() == Unscheduled::becameTrial ? 0 : 1);
}

// The third argument gives each instantiation a readable test name.
INSTANTIATE_TEST_SUITE_P(Cases, UnscheduledRecheckTest,
                         ::testing::Values(Unscheduled::becameTrial, Unscheduled::lostItsStart),
                         [](const auto& info) {
                             return std::string(info.param == Unscheduled::becameTrial ? "becameTrial"
                                                                                       : "lostItsStart");
                         });

class LessonEndTest : public ClassroomControllerTest {
protected:
    // Each test starts inside a 10 min lesson that began a minute ago, so it ends nine minutes
    // from now. The socket is connected and the lesson timer is running.
    void SetUp() override {
        ClassroomControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        schedule(kScheduled, -60s, 10min);
        open(kScheduled);
        ASSERT_TRUE(waitConnected());
        // The first tick after connecting starts the lesson timer that the tests then run out.
        ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
        ASSERT_TRUE(controller->remaining.value());
        // The spy is attached to the live connection before the test ends it, so the close event
        // is seen.
        spy = std::make_unique<ConnectionSpy>(controller->connection());
    }

    void expectFinishedOnce() {
        EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showChatFinishedDialog});
        EXPECT_FALSE(controller->remaining.value());
        EXPECT_FALSE(controller->connectionReady.value());
        EXPECT_FALSE(controller->connection());
        // A later tick finds no lesson timer, and nothing more happens.
        EXPECT_EQ(scheduler.fire(ClassroomController::kTickInterval), 0);
        drainEvents();
        EXPECT_EQ(actions.size(), 1);
    }

    std::unique_ptr<ConnectionSpy> spy;
};

TEST_F(LessonEndTest, EndTimeClosesTheConnectionWith4999) {
    // Only the local clock moves: the service would otherwise end the lesson itself.
    advance(10min, /*serviceToo=*/false);
    ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    expectFinishedOnce();
    // 4999 is the code the client closes with when it ends the lesson itself. Its closing must not
    // raise the connection-closed dialog.
    ASSERT_TRUE(waitUntil([&] { return spy->closedWith(4999); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return !server->chat().connected(userId(kScheduled)); }));
    EXPECT_FALSE(actions.contains(UIActionType::showConnectionClosedDialog));
}

TEST_F(LessonEndTest, CloseCode4001FinishesTheLessonTheSameWay) {
    // The service closes the lesson socket with 4001.
    server->chat().closeCurrent(4001, userId(kScheduled));
    ASSERT_TRUE(waitUntil([&] { return !actions.isEmpty(); }, 10s));
    EXPECT_TRUE(spy->closedWith(4001));
    // The status shows the connection closed, and the result is the same single finished dialog as
    // a lesson ending on time.
    EXPECT_EQ(statusText(), QStringLiteral("连接已关闭"));
    expectFinishedOnce();
}

// The service sets the lesson up again (4002) and now describes a trial: the scheduled lesson's
// clock stops with it, or its end would close the trial.
TEST_F(LessonEndTest, ASetUpThatTurnsIntoATrialStopsTheLessonsClock) {
    // The case changes before the 4002 close, so the setting up again triggered by that close
    // finds a trial.
    server->accounts().setCase(userId(kScheduled), LessonCase::trial);
    server->chat().closeCurrent(4002, userId(kScheduled));
    ASSERT_TRUE(waitUntil([&] { return controller->isTrial() && controller->connectionReady.value(); }, 10s));
    EXPECT_FALSE(controller->remaining.value());
    advance(10min, /*serviceToo=*/false);
    // Ten local minutes pass the old end, yet no lesson timer fires, so the trial is not closed by
    // the scheduled lesson's clock.
    EXPECT_EQ(scheduler.fire(ClassroomController::kTickInterval), 0);
    drainEvents();
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(controller->connectionReady.value());
}

// Each lesson's end raises its own dialog, whatever kind of lesson came before: a trial that
// ends starts no scheduled lesson, and the next trial must still be finished by its 4001.
TEST_F(ClassroomControllerTest, EveryTrialLessonThatEndsRaisesItsDialog) {
    // Two trial lessons in a row, each ended by the service with 4001.
    open(kTrial);
    for (int lesson = 1; lesson <= 2; ++lesson) {
        ASSERT_TRUE(waitConnected()) << "lesson " << lesson;
        ASSERT_TRUE(waitUntil([&] { return server->chat().connected(userId(kTrial)); }, 10s));
        server->chat().closeCurrent(4001, userId(kTrial));
        // `actions` counts dialogs across both lessons, so lesson n is finished once it holds n
        // entries.
        ASSERT_TRUE(waitUntil([&] { return actions.size() == lesson; }, 10s)) << "lesson " << lesson;
        EXPECT_EQ(actions.back(), UIActionType::showChatFinishedDialog);
        EXPECT_FALSE(controller->connectionReady.value());
        // The dialog's button starts the next lesson.
        run(controller->startSession());
    }
}

// One pre-check failure: the account it uses, the dialog expected and the status text expected.
// `name` names the test instance.
struct PreCheckCase {
    const char* name;
    QString phone;
    UIActionType action;
    QString status;
};

class PreCheckFailureTest : public ClassroomControllerTest,
                            public ::testing::WithParamInterface<PreCheckCase> {};

TEST_P(PreCheckFailureTest, RaisesItsDialogAndConnectsNothing) {
    open(GetParam().phone);
    EXPECT_EQ(actions, QList<UIActionType>{GetParam().action});
    EXPECT_EQ(statusText(), GetParam().status);
    // A failed pre-check opens no socket and starts no countdown.
    EXPECT_FALSE(controller->connection());
    EXPECT_FALSE(scheduler.isHeld(ClassroomController::kTickInterval));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreCheckFailureTest,
    ::testing::Values(PreCheckCase{"trialOver", kTrialOver, UIActionType::showChatTrialOverDialog,
                                   QStringLiteral("试用已结束")},
                      PreCheckCase{"insufficientBalance", kBalance,
                                   UIActionType::showChatInsufficientBalanceDialog,
                                   QStringLiteral("余额不足")},
                      PreCheckCase{"noSchedule", kNoSchedule, UIActionType::showChatNoScheduleDialog,
                                   QStringLiteral("无可用课程计划")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassroomControllerTest, RefusedPreCheckSignsOutAndReloads) {
    open(kTrial);
    ASSERT_TRUE(waitConnected());
    // The tokens are revoked while the first lesson is live, so the next session's pre-check is
    // refused.
    server->accounts().revokeTokens(userId(kTrial));
    run(controller->startSession());
    ASSERT_TRUE(waitUntil([&] { return actions.contains(UIActionType::reload); }));
    // A refused pre-check is treated as a sign-in taken over by another client: the user is signed
    // out and the page reloads.
    EXPECT_EQ(auth->takeLogoutReason(), LogoutReason::kickedByOtherClient);
    EXPECT_FALSE(auth->currentUser());
    EXPECT_EQ(statusText(), QStringLiteral("连接失败"));
}

TEST_F(ClassroomControllerTest, TakeoverOnTheSocketSignsOutAndReloads) {
    open(kTrial);
    ASSERT_TRUE(waitConnected());
    // 3003 on the socket is handled like a refused pre-check: the user is signed out with the same
    // reason, and the connection-closed dialog is not raised.
    server->chat().closeCurrent(3003, userId(kTrial));
    ASSERT_TRUE(waitUntil([&] { return actions.contains(UIActionType::reload); }, 10s));
    EXPECT_EQ(auth->takeLogoutReason(), LogoutReason::kickedByOtherClient);
    EXPECT_FALSE(auth->currentUser());
    EXPECT_FALSE(actions.contains(UIActionType::showConnectionClosedDialog));
}

TEST_F(ClassroomControllerTest, BoundTrialUserReconnectsWithoutTrialAfterSettings) {
    open(kTrial);
    ASSERT_TRUE(waitConnected());
    ConnectionSpy trialConnection(controller->connection());
    // The parent binds the account while the settings panel is open.
    server->accounts().byPhone(kTrial)->isBound = true;
    schedule(kTrial, -60s);

    // afterSettings refreshes the user, finds the account bound, closes the trial socket with 4999
    // and opens the scheduled lesson.
    run(controller->afterSettings());
    EXPECT_FALSE(controller->isTrial());
    ASSERT_TRUE(waitUntil([&] { return trialConnection.closedWith(4999); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return server->chat().connected(userId(kTrial)); }, 10s));
    ASSERT_TRUE(waitConnected());
    // The scheduled lesson's first tick starts its timer, so `remaining` is set.
    ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
    EXPECT_TRUE(controller->remaining.value());
    EXPECT_FALSE(actions.contains(UIActionType::showConnectionClosedDialog));
}

// The refresh after the settings panel fails for want of the service: the child stays signed in,
// the board goes on being saved, the next pre-check goes out signed in, and the refresh is
// tried again until it answers.
class FailedRefreshTest : public ClassroomControllerTest,
                          public ::testing::WithParamInterface<CheckInterceptor::UserFault> {};

// Parameterised over an unreachable service and one that answers 503.
TEST_P(FailedRefreshTest, KeepsTheUserSignedInAndTriesAgain) {
    open(kTrial);
    ASSERT_TRUE(waitConnected());
    const qint64 id = userId(kTrial);
    // The fault is set after open(), so the login and the first pre-check are unaffected and only
    // the refresh fails.
    checks.userFault = GetParam();
    LogCapture log;
    run(controller->afterSettings());
    // Exactly one failure is logged for the one refresh.
    EXPECT_EQ(log.count(QStringLiteral("Failed to refresh auth user: ")), 1);
    ASSERT_TRUE(auth->currentUser());
    EXPECT_TRUE(controller->state.value().user);

    // A single stroke, drawn after the failed refresh, is saved under the same user id. This shows
    // that the user was kept.
    board::BoardController& board = controller->board();
    board.setViewportSize(QSizeF(800, 600));
    board.onPointerDown({.pointer = 1, .position = QPointF(100, 100)});
    board.onPointerMove({.pointer = 1, .position = QPointF(200, 150), .delta = QPointF(100, 50)});
    board.onPointerUp({.pointer = 1, .position = QPointF(200, 150)});
    EXPECT_TRUE(waitUntil([&] {
        const auto onDisk = run(boardStore->loadSnapshot(subjectCode(controller->subject.value()), id));
        return onDisk && onDisk.value() && onDisk.value()->size() == 1;
    }));

    checks.userFault = CheckInterceptor::UserFault::none;
    const int before = checks.checks;
    // startSession runs one pre-check, and it goes out signed in.
    run(controller->startSession());
    EXPECT_EQ(checks.checks, before + 1);
    ASSERT_TRUE(waitUntil([&] { return server->chat().connected(id); }, 10s));
    EXPECT_TRUE(auth->currentUser());
    EXPECT_FALSE(auth->takeLogoutReason());

    // The retry of the refresh is held on the recheck interval. Firing it once with the account
    // now bound and scheduled moves the classroom off the trial without a reload.
    server->accounts().byPhone(kTrial)->isBound = true;
    schedule(kTrial, -60s);
    ASSERT_EQ(scheduler.fire(ClassroomController::kRecheckInterval), 1);
    ASSERT_TRUE(waitUntil([&] { return !controller->isTrial(); }, 10s));
    drainEvents();
    EXPECT_FALSE(actions.contains(UIActionType::reload));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRefreshTest,
                         ::testing::Values(CheckInterceptor::UserFault::unreachable,
                                           CheckInterceptor::UserFault::serverError),
                         [](const auto& info) {
                             return std::string(info.param == CheckInterceptor::UserFault::unreachable
                                                    ? "unreachable"
                                                    : "serverError");
                         });

// A refresh refused because the tokens were revoked signs out, unlike the network failures above.
TEST_F(ClassroomControllerTest, ARefusedRefreshSignsOut) {
    open(kTrial);
    ASSERT_TRUE(waitConnected());
    server->accounts().revokeTokens(userId(kTrial));
    run(controller->afterSettings());
    ASSERT_TRUE(waitUntil([&] { return actions.contains(UIActionType::reload); }, 10s));
    EXPECT_EQ(auth->takeLogoutReason(), LogoutReason::kickedByOtherClient);
}

TEST_F(ClassroomControllerTest, AfterSettingsLeavesAnUnboundTrialAlone) {
    open(kTrial);
    ASSERT_TRUE(waitConnected());
    // Only the pointer is compared: an unbound trial keeps the same connection object.
    const ChatConnection* before = controller->connection();
    run(controller->afterSettings());
    EXPECT_EQ(controller->connection(), before);
    EXPECT_TRUE(controller->isTrial());
}

TEST_F(ClassroomControllerTest, SignedOutClassroomOffersSignIn) {
    makeController();
    run(controller->initialize());
    // Signed out: no user and not loading. The board is still open for drawing and there is no
    // socket.
    EXPECT_EQ(controller->state.value(), (ClassroomState{std::nullopt, false}));
    EXPECT_TRUE(controller->board().enabled());
    EXPECT_FALSE(controller->connection());
    EXPECT_FALSE(controller->status.value());
}

// Signing in from the signed-out classroom loads the user's saved board into a board that was
// open for drawing: clearing it first must not save an empty board over the user's file.
TEST_F(ClassroomControllerTest, SigningInKeepsTheUsersSavedBoard) {
    const qint64 id = userId(kTrial);
    const QList<board::SketchElement> saved{
        board::LineElement{.closed = true, .start = {10, 10}, .end = {200, 120}}};
    // The saved board is written under the no-subject file of the trial user before any controller
    // exists.
    ASSERT_TRUE(run(boardStore->saveSnapshot(saved, subjectCode(std::nullopt), id)));

    makeController();
    run(controller->initialize());
    ASSERT_TRUE(controller->board().enabled());
    ASSERT_NO_FATAL_FAILURE(services.login(kTrial));
    // onAuthenticated is what the login screen calls once a sign-in has succeeded. It must load
    // the user's file and not save the cleared signed-out board over it.
    run(controller->onAuthenticated(/*silent=*/false));
    drainEvents();

    EXPECT_EQ(controller->board().collectElements().size(), 1);
    const Result<std::optional<QList<board::SketchElement>>> onDisk =
        run(boardStore->loadSnapshot(subjectCode(std::nullopt), id));
    ASSERT_TRUE(onDisk);
    ASSERT_TRUE(onDisk.value().has_value());
    EXPECT_EQ(onDisk.value()->size(), 1);
}

// What the saved board of one subject holds (none: no file).
class SubjectBoardTest : public ClassroomControllerTest {
protected:
    // Empty when loading fails or no file exists, otherwise the number of elements saved for that
    // subject.
    [[nodiscard]] std::optional<qsizetype> savedElements(LessonSubject subject) {
        const auto onDisk = run(boardStore->loadSnapshot(subjectCode(subject), userId(kTrial)));
        if (!onDisk || !onDisk.value())
            return std::nullopt;
        return onDisk.value()->size();
    }

    // The trial lesson of math with one stroke saved.
    void openMathWithAStroke() {
        // The account's subject is set before open(), so the first pre-check reports math.
        server->accounts().setSubject(userId(kTrial), devserver::kSubjectMath);
        open(kTrial);
        ASSERT_TRUE(waitConnected());
        ASSERT_EQ(controller->subject.value(), LessonSubject::math);
        drawStroke(controller->board());
        ASSERT_TRUE(waitUntil([&] { return savedElements(LessonSubject::math) == 1; }));
    }
};

// The lesson's subject changes while an answer is awaited and the turn ends before the new
// subject's board is in: the math board must not be saved empty.
TEST_F(SubjectBoardTest, ASubjectChangeDuringAVoiceTurnKeepsTheOldSubjectsBoard) {
    ASSERT_NO_FATAL_FAILURE(openMathWithAStroke());
    VoiceInteractor& voice = controller->voice();
    run(voice.startTalking());
    for (int i = 0; i < 8; ++i) {
        // Eight captured chunks keep the turn past the recorder's start. stopTalking then sends
        // the turn and waits for an answer.
        native.callApp("com.mavrin.voxlane/audio_recorder", "onDataCaptured",
                       codec::EncodableMap{{"data", std::vector<std::uint8_t>(4096, 1)}});
    }
    run(voice.stopTalking());
    ASSERT_EQ(voice.state.value(), VoiceInteractorState::responding);
    // The turn ends (an audio interruption) on the next turn of the event loop after the
    // pre-check has answered: while the new subject's board is being read.
    QObject context;
    // The sink is optional so it can be removed with reset() before the assertions. It interrupts
    // only on the first RTT line met while responding, and does so on the next turn of the event
    // loop, through a zero timer owned by `context`.
    std::optional<orvela::testing::ScopedLogSink> watch(
        std::in_place, [&](LogLevel, const QString& message, const QString&) {
            if (message.startsWith(QStringLiteral("Chat check RTT: ")) &&
                voice.state.value() == VoiceInteractorState::responding)
                QTimer::singleShot(0, &context, [&] { voice.interrupt(); });
        });
    server->accounts().setSubject(userId(kTrial), devserver::kSubjectEnglish);
    // The session's pre-check now reports English, and the board changes subject while the turn
    // ends.
    run(controller->startSession());
    watch.reset();
    ASSERT_EQ(controller->subject.value(), LessonSubject::english);
    drainEvents();
    EXPECT_EQ(voice.state.value(), VoiceInteractorState::idle);
    EXPECT_TRUE(controller->board().enabled());
    // The math file keeps its stroke: the end of the turn did not save the emptied board under
    // math.
    EXPECT_TRUE(waitUntil([&] { return savedElements(LessonSubject::math) == 1; }));
    EXPECT_EQ(savedElements(LessonSubject::math), 1);
}

// A board that changed owner starts a history of its own: undo never brings back the drawing
// of the subject or the user before, nor saves it in the new owner's file.
TEST_F(SubjectBoardTest, UndoAfterASubjectChangeKeepsTheNewSubjectsBoard) {
    ASSERT_NO_FATAL_FAILURE(openMathWithAStroke());
    server->accounts().setSubject(userId(kTrial), devserver::kSubjectEnglish);
    run(controller->startSession());
    ASSERT_EQ(controller->subject.value(), LessonSubject::english);
    ASSERT_TRUE(controller->board().isEmpty());
    // After the subject change there is nothing to undo, so undo() leaves the board empty and
    // saves nothing.
    EXPECT_FALSE(controller->board().canUndo());
    controller->board().undo();
    drainEvents();
    EXPECT_TRUE(controller->board().isEmpty());
    // Either no English file or an empty one is accepted, since value_or(0) covers a missing file.
    EXPECT_FALSE(savedElements(LessonSubject::english).value_or(0));
    EXPECT_EQ(savedElements(LessonSubject::math), 1);
}

TEST_F(SubjectBoardTest, UndoAfterSigningInKeepsTheSignedOutDrawingOutOfTheUsersFile) {
    makeController();
    run(controller->initialize());
    // The stroke is drawn while signed out. After sign-in it must not reach the user's file,
    // through undo or otherwise.
    drawStroke(controller->board());
    ASSERT_NO_FATAL_FAILURE(services.login(kTrial));
    run(controller->onAuthenticated(/*silent=*/false));
    ASSERT_TRUE(controller->board().isEmpty());
    EXPECT_FALSE(controller->board().canUndo());
    controller->board().undo();
    drainEvents();
    EXPECT_TRUE(controller->board().isEmpty());
    EXPECT_FALSE(savedElements(LessonSubject::math).value_or(0));
    // The no-subject file of the user is checked too. A missing file counts as empty.
    EXPECT_FALSE(run(boardStore->loadSnapshot(subjectCode(std::nullopt), userId(kTrial)))
                     .value()
                     .value_or(QList<board::SketchElement>{})
                     .size());
}

TEST_F(ClassroomControllerTest, PreferencesTakeEffectInTheRunningLesson) {
    open(kTrial);
    ASSERT_TRUE(
        waitUntil([&] { return controller->lastConnectionState() == ChatConnectionState::connected; }, 10s));
    VoiceInteractor& voice = controller->voice();
    PushToTalkInput input(voice);
    EXPECT_FALSE(voice.pttKeyId.value());
    using Phase = PushToTalkInput::KeyPhase;
    // Keys are identified as numbers: a character key by its code, and other keys by
    // kNonCharacterKeyBase plus the Qt key code.
    const std::int64_t a = 'a';
    const std::int64_t f5 = kNonCharacterKeyBase + Qt::Key_F5;

    // What the settings panel saves, one change after another, while the lesson runs.
    struct Step {
        shell::Preferences saved;
        std::optional<std::int64_t> key;
    };
    // The steps in order: enabled on 'a', disabled, then enabled on F5. pressureEnabled follows
    // the saved flag at each step.
    const Step steps[] = {
        {{/*physicalPttEnabled=*/true, a, /*boardPressureEnabled=*/true}, a},
        {{false, a, false}, std::nullopt},
        {{true, f5, false}, f5},
    };
    for (const Step& step : steps) {
        // A key held down across the change is let go with it.
        const bool holding = voice.pttKeyId.value() && input.handleKey(*voice.pttKeyId.value(), Phase::down);
        if (holding) {
            ASSERT_TRUE(waitUntil([&] { return voice.state.value() == VoiceInteractorState::talking; }));
        }
        ASSERT_TRUE(run(preferences->save(step.saved, userId(kTrial))));
        ASSERT_TRUE(waitUntil([&] { return voice.pttKeyId.value() == step.key; }));
        EXPECT_EQ(controller->board().pressureEnabled(), step.saved.boardPressureEnabled);
        EXPECT_FALSE(input.pressed());
        ASSERT_TRUE(waitUntil([&] { return voice.state.value() == VoiceInteractorState::idle; }));

        // Each of the two keys is tried after every step. Only the bound key is taken, and its
        // turn is talked and released.
        for (const std::int64_t key : {a, f5}) {
            const bool bound = key == step.key;
            EXPECT_EQ(input.handleKey(key, Phase::down), bound);
            if (!bound)
                continue;
            ASSERT_TRUE(waitUntil([&] { return voice.state.value() == VoiceInteractorState::talking; }));
            EXPECT_TRUE(input.handleKey(key, Phase::up));
            ASSERT_TRUE(waitUntil([&] { return voice.state.value() == VoiceInteractorState::idle; }));
        }
    }
}

TEST_F(ClassroomControllerTest, ChosenDevicesGoToThePlugInAndAMissingOneIsToldOnce) {
    using codec::EncodableList;
    using codec::EncodableMap;
    // Builds one device entry in the shape the devices channel uses: id, description and whether
    // it is the default.
    const auto device = [](const char* id, bool isDefault) {
        return codec::EncodableValue(EncodableMap{
            {"id", std::string(id)}, {"description", std::string(id)}, {"isDefault", isDefault}});
    };
    const codec::EncodableValue withoutHeadset(
        EncodableMap{{"inputs", EncodableList{device("builtin_mic", true)}},
                     {"outputs", EncodableList{device("speaker", true)}}});
    // Listing devices always answers without the headset microphone, and other calls on the
    // channel succeed with no result.
    native.handle(voxlane_protocol::kAudioDevicesChannel, [&](const codec::MethodCall& call) {
        return call.method == voxlane_protocol::kListDevices ? engine::MethodResponse::success(withoutHeadset)
                                                             : engine::MethodResponse::success();
    });
    // The saved choice asks for a headset microphone that is never listed, and for the speaker,
    // which is.
    ASSERT_TRUE(run(preferences->save(
        shell::Preferences(false, 32, false, QStringLiteral("headset_mic"), QStringLiteral("speaker")),
        userId(kTrial))));
    ASSERT_NO_FATAL_FAILURE(services.login(kTrial));
    makeController();
    QStringList statuses;
    // Every change of the status is recorded, so the test can count how often the
    // missing-microphone text appeared.
    QObject::connect(&controller->status, &core::ValueNotifier::changed, controller.get(),
                     [&] { statuses << statusText(); });
    run(controller->initialize());
    const QString missing = QStringLiteral("所选麦克风不可用，已改用系统默认麦克风");
    ASSERT_TRUE(waitUntil([&] { return statuses.count(missing) == 1; })) << statuses.join(u'|').toStdString();

    // The choice reaches the plug-in as it is; the plug-in opens the default while it is absent.
    const std::vector<std::string> methods = native.methods(voxlane_protocol::kAudioDevicesChannel);
    ASSERT_FALSE(methods.empty());
    // The first call on the devices channel passes the choice to the plug-in.
    EXPECT_EQ(methods.front(), voxlane_protocol::kSelectDevices);
    EXPECT_EQ(services.audioSession->deviceChoice(),
              (bridges::AudioDeviceChoice{QStringLiteral("headset_mic"), QStringLiteral("speaker")}));
    // Told once, though the devices change again without the headset.
    const engine::MethodResponse changed = native.callApp(
        voxlane_protocol::kAudioDevicesChannel, voxlane_protocol::kOnDevicesChanged, withoutHeadset);
    EXPECT_TRUE(changed.isSuccess());
    drainEvents();
    EXPECT_EQ(statuses.count(missing), 1) << statuses.join(u'|').toStdString();

    // Later in the lesson the chosen speaker goes too: that is news as well.
    const codec::EncodableValue withoutSpeaker(
        EncodableMap{{"inputs", EncodableList{device("builtin_mic", true)}},
                     {"outputs", EncodableList{device("hdmi", true)}}});
    EXPECT_TRUE(native
                    .callApp(voxlane_protocol::kAudioDevicesChannel, voxlane_protocol::kOnDevicesChanged,
                             withoutSpeaker)
                    .isSuccess());
    drainEvents();
    EXPECT_EQ(statuses.count(QStringLiteral("所选扬声器不可用，已改用系统默认扬声器")), 1)
        << statuses.join(u'|').toStdString();
}

TEST_F(ClassroomControllerTest, NothingIsWrittenOrEmittedAfterDispose) {
    schedule(kScheduled, 90s);
    open(kScheduled);
    advance(500ms);
    // The first tick of a countdown sends a re-check, which is still in flight when dispose()
    // runs.
    scheduler.fire(ClassroomController::kTickInterval);  // a re-check is on its way
    controller->dispose();
    // The status at dispose time. It must not change afterwards.
    const std::optional<QString> status = controller->status.value();
    drainEvents();
    EXPECT_EQ(scheduler.fire(ClassroomController::kTickInterval), 0);
    // Revoked tokens would sign out a live controller on its next pre-check. After dispose,
    // startSession must do nothing, so the user stays signed in.
    server->accounts().revokeTokens(userId(kScheduled));
    run(controller->startSession());
    drainEvents();
    EXPECT_EQ(controller->status.value(), status);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(auth->currentUser());
}

TEST(CountdownText, ShowsDaysAndHoursOnlyWhenPresent) {
    // Days appear only when at least one whole day is left, and hours when there are days or at
    // least one hour. Otherwise only minutes and seconds show. 999 ms is dropped rather than
    // rounded up.
    EXPECT_EQ(countdownText(24h + 2h + 3min + 4s), QStringLiteral("1天02小时03分04秒"));
    EXPECT_EQ(countdownText(5min + 6s), QStringLiteral("05分06秒"));
    EXPECT_EQ(countdownText(2h + 999ms), QStringLiteral("02小时00分00秒"));
    EXPECT_EQ(countdownText(48h + 59s), QStringLiteral("2天00小时00分59秒"));
    EXPECT_EQ(countdownText(0ms), QStringLiteral("00分00秒"));
}

TEST(SubjectCode, NamesTheBoardFileOfEachSubject) {
    EXPECT_EQ(subjectCode(LessonSubject::math), QStringLiteral("math"));
    EXPECT_EQ(subjectCode(LessonSubject::english), QStringLiteral("english"));
    EXPECT_EQ(subjectCode(LessonSubject::chinese), QStringLiteral("chinese"));
    // No subject has no code, so such a board file is named without one.
    EXPECT_EQ(subjectCode(std::nullopt), std::nullopt);
}

// ---- against a test peer that shows every message the client sends -----------------------

class ClassroomPeerTest : public ClassroomControllerTest {
protected:
    ClassroomPeerTest() : ClassroomControllerTest(SocketPeer::testPeer) {}

    // Each peer test starts connected on the trial account through the test peer.
    // LeavingMidAnswerTest skips this to open its own account.
    void SetUp() override {
        ClassroomControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        openOnPeer(kTrial);
    }

    void openOnPeer(const QString& phone) {
        open(phone);
        ASSERT_TRUE(waitConnected());
        // The peer that took the last upgrade is the one the controller is talking to.
        peer = peers.lastUpgraded();
        ASSERT_TRUE(peer);
    }

    // One push-to-talk turn with `seconds` of captured audio; returns the messages it sent.
    QList<ChatMessage> talk(double seconds) {
        // Only messages after this index belong to the turn.
        const qsizetype before = peer->binaryMessages.size();
        run(controller->voice().startTalking());
        // Chunks are counted as 2048 per 16000 per second, so 1.2 s gives 1.2 × 16000 / 2048 =
        // 9.375, which is truncated to 9 chunks.
        const int chunks = static_cast<int>(seconds * 16000 / 2048);
        for (int i = 0; i < chunks; ++i) {
            native.callApp("com.mavrin.voxlane/audio_recorder", "onDataCaptured",
                           codec::EncodableMap{{"data", std::vector<std::uint8_t>(4096, 1)}});
        }
        run(controller->voice().stopTalking());
        QList<ChatMessage> sent;
        // Every poll decodes again all messages sent since the turn began. The wait ends once the
        // last one is the audio end event.
        EXPECT_TRUE(waitUntil([&] {
            sent.clear();
            for (qsizetype i = before; i < peer->binaryMessages.size(); ++i) {
                sent << chat::decode(peer->binaryMessages[i]).value();
            }
            return !sent.isEmpty() && payloadOf(sent.back()) == MessagePayload::event &&
                   sent.back().event().kind() == mavrin::ai::EVENT_KIND_AUDIO_END;
        }));
        return sent;
    }

    // The end event's attributes carry at most one field, the board image. None means no image was
    // sent. Any other key gives a marker value, so comparisons with an image fail visibly.
    [[nodiscard]] static std::optional<QString> imageOf(const ChatMessage& end) {
        const auto& fields = end.event().attributes().fields();
        if (fields.empty())
            return std::nullopt;
        EXPECT_EQ(fields.size(), 1u);
        const auto it = fields.find(chat::kImageDataUrlKey);
        if (it == fields.end())
            return QStringLiteral("<other key>");
        return QString::fromStdString(it->second.string_value());
    }

    // The answer goes to the controller as one binary frame. The wait for idle makes sure the turn
    // is over before the test goes on.
    void answer(const ChatMessage& message) {
        peer->sendBinary(chat::encode(message));
        ASSERT_TRUE(
            waitUntil([&] { return controller->voice().state.value() == VoiceInteractorState::idle; }));
    }

    // Like the free drawStroke, but it also requires that the board shows the stroke and is marked
    // dirty, so a later check of dirtiness starts from a known state.
    void drawStroke() {
        board::BoardController& board = controller->board();
        board.setViewportSize(QSizeF(800, 600));
        board.onPointerDown({.pointer = 1, .position = QPointF(100, 100)});
        for (int i = 1; i <= 10; ++i) {
            board.onPointerMove(
                {.pointer = 1, .position = QPointF(100 + 20 * i, 100 + 10 * i), .delta = QPointF(20, 10)});
        }
        board.onPointerUp({.pointer = 1, .position = QPointF(300, 200)});
        ASSERT_FALSE(board.isEmpty());
        ASSERT_TRUE(controller->boardDirty());
    }

    orvela::testing::TestWebSocketPeer* peer = nullptr;
};

TEST_F(ClassroomPeerTest, AnEmptyInputAnswerSendsTheBoardAgain) {
    drawStroke();
    // The turn sends its start event, the audio in binary messages, and an end event carrying the
    // board image.
    const QList<ChatMessage> first = talk(1.2);
    ASSERT_GE(first.size(), 3);
    EXPECT_EQ(first.front().event().kind(), mavrin::ai::EVENT_KIND_AUDIO_START);
    EXPECT_EQ(payloadOf(first[1]), MessagePayload::binary);
    const std::optional<QString> image = imageOf(first.back());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->startsWith(QStringLiteral("data:image/png;base64,iVBORw0KGgo")))
        << image->left(40).toStdString();
    // Sending the board clears its dirty mark, and the board stays locked while the answer is
    // awaited.
    EXPECT_FALSE(controller->boardDirty());
    EXPECT_FALSE(controller->board().enabled());  // locked while the answer is awaited

    ChatMessage empty;
    empty.mutable_error()->set_code(mavrin::ai::ERROR_CODE_AUDIO_INPUT_EMPTY);
    answer(empty);
    EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showRecordingEmptyDialog});
    // An empty-input answer marks the board dirty again, so the next turn sends the same image
    // once more.
    EXPECT_TRUE(controller->boardDirty());
    EXPECT_TRUE(controller->board().enabled());

    // The second turn sends the same image. An ordinary end then settles it, and the third turn
    // sends no image.
    EXPECT_EQ(imageOf(talk(1.2).back()), image);
    ChatMessage end;
    end.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_END);
    answer(end);

    // Sent and answered: the unchanged board is not sent again.
    EXPECT_EQ(imageOf(talk(1.2).back()), std::nullopt);
}

// The service repeats its empty-input error: only the turn that awaited it raises the dialog.
TEST_F(ClassroomPeerTest, ARepeatedEmptyInputErrorRaisesOneDialog) {
    talk(1.2);
    ChatMessage empty;
    empty.mutable_error()->set_code(mavrin::ai::ERROR_CODE_AUDIO_INPUT_EMPTY);
    answer(empty);
    // The same error again, this time with no turn waiting for it.
    peer->sendBinary(chat::encode(empty));
    // A close without a code comes after it on the same connection and changes nothing else.
    peer->sendClose(std::nullopt);
    ASSERT_TRUE(
        waitUntil([&] { return controller->lastConnectionState() == ChatConnectionState::closed; }, 10s));
    drainEvents();
    EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showRecordingEmptyDialog});
}

TEST_F(ClassroomPeerTest, ADropWhileAnsweringInterruptsTheTurnAndReconnects) {
    talk(1.2);
    // The turn has been sent and an answer is awaited when the peer drops the link.
    ASSERT_EQ(controller->voice().state.value(), VoiceInteractorState::responding);
    peer->drop();
    ASSERT_TRUE(waitUntil([&] { return actions.contains(UIActionType::showPttInterruptedDialog); }, 10s));
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::idle);
    // The status shows the reconnect in progress. A second upgrade follows, and exactly one dialog
    // is raised.
    EXPECT_EQ(statusText(), QStringLiteral("~~正在重连..."));
    ASSERT_TRUE(waitUntil([&] { return peers.upgradedCount() == 2; }, 10s));
    ASSERT_TRUE(
        waitUntil([&] { return controller->lastConnectionState() == ChatConnectionState::connected; }, 10s));
    EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showPttInterruptedDialog});
}

TEST_F(ClassroomPeerTest, AnEmptyBoardIsNeverSentAndStaysChanged) {
    drawStroke();
    // Clearing leaves the board dirty but empty. An empty board is never sent, so it stays dirty
    // and no image size is logged.
    controller->board().clear();  // the trash button
    ASSERT_TRUE(controller->boardDirty());
    LogCapture log;
    EXPECT_EQ(imageOf(talk(1.2).back()), std::nullopt);
    EXPECT_TRUE(controller->boardDirty());
    EXPECT_EQ(log.count(QStringLiteral("Whiteboard image data size")), 0);
}

TEST_F(ClassroomPeerTest, PushToTalkNeedsAConnection) {
    // 4000 ends the link for good. Its dialog is cleared from `actions` so only the one from
    // push-to-talk is left.
    peer->sendClose(4000);
    ASSERT_TRUE(waitUntil([&] { return !actions.isEmpty(); }, 10s));
    actions.clear();
    run(controller->voice().startTalking());
    EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showNotConnectedDialog});
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::idle);
}

TEST_F(ClassroomPeerTest, AudioFailuresAreReportedBeforeTheirDialog) {
    // The recorder's start fails, and the failure is reported to the crash reporter, carrying the
    // plug-in's message.
    native.handle("com.mavrin.voxlane/audio_recorder", [](const codec::MethodCall& call) {
        if (call.method == "start")
            return engine::MethodResponse::error("DEVICE_UNAVAILABLE", std::string("no microphone"));
        return engine::MethodResponse::success();
    });
    run(controller->voice().startTalking());
    run(controller->voice().stopTalking());
    ASSERT_TRUE(waitUntil([&] { return !actions.isEmpty(); }));
    EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showRecordingErrorDialog});
    ASSERT_EQ(crashReporter.reports.size(), 1);
    EXPECT_TRUE(crashReporter.reports[0]->toString().contains(QStringLiteral("no microphone")));
}

// How the lesson link ends, and what the classroom does about it, while an answer is awaited.
enum class LinkEnding { closeFrame, sessionRevoked, serviceUnreachable };

// One way a link can end mid-answer. `code` is used only for close frames. `setUpAgain` expects a
// second connection in place of a final state. `signedOut` expects the user gone with the takeover
// reason.
struct LinkEndCase {
    const char* name;
    LinkEnding ending;
    std::optional<int> code;
    QList<UIActionType> actions;
    QString status;
    bool signedOut = false;
    bool setUpAgain = false;
};

class LinkEndTest : public ClassroomPeerTest, public ::testing::WithParamInterface<LinkEndCase> {};

TEST_P(LinkEndTest, StopsTheVoiceAndActsOnTheEnd) {
    const LinkEndCase& c = GetParam();
    talk(1.2);
    ASSERT_EQ(controller->voice().state.value(), VoiceInteractorState::responding);
    switch (c.ending) {
        case LinkEnding::closeFrame:
            peer->sendClose(c.code, QStringLiteral("bye"));
            break;
        case LinkEnding::sessionRevoked:
            server->accounts().revokeTokens(userId(kTrial));
            peer->drop();
            break;
        case LinkEnding::serviceUnreachable:
            // kMaxRetries + 1 refusals leave no reconnect attempt that could succeed, so the
            // connection ends final.
            peers.handshakes = QList<orvela::testing::TestWebSocketPeer::Handshake>(
                ChatConnection::kMaxRetries + 1, orvela::testing::TestWebSocketPeer::Handshake::refuse);
            peer->drop();
            break;
    }
    // Cases that set up again wait for a second upgrade and a connected state. The others wait for
    // a final state.
    if (c.setUpAgain) {
        ASSERT_TRUE(waitUntil(
            [&] {
                return peers.upgradedCount() == 2 &&
                       controller->lastConnectionState() == ChatConnectionState::connected;
            },
            10s));
    } else {
        ASSERT_TRUE(waitUntil([&] { return isFinal(controller->lastConnectionState()); }, 10s));
    }
    // The outcome of this wait is not checked. It lets late actions arrive, and the comparison
    // below reports any mismatch.
    waitUntil([&] { return actions.size() >= c.actions.size(); });
    drainEvents();
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(statusText(), c.status);
    // Whatever the ending, the voice is idle again and the board is unlocked.
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::idle);
    EXPECT_TRUE(controller->board().enabled());
    EXPECT_EQ(!auth->currentUser(), c.signedOut);
    if (c.signedOut) {
        EXPECT_EQ(auth->takeLogoutReason(), LogoutReason::kickedByOtherClient);
    }
}

using enum UIActionType;
// Closes 3000 and 3003 both sign out and reload. 4002 and 4003 set the link up again without a
// dialog. A code-less close, like the classroom's own 4999, raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEndTest,
    ::testing::Values(
        LinkEndCase{"close3000", LinkEnding::closeFrame, 3000, {reload}, QStringLiteral("连接已关闭"), true},
        LinkEndCase{"close3003", LinkEnding::closeFrame, 3003, {reload}, QStringLiteral("连接已关闭"), true},
        LinkEndCase{"close4001",
                    LinkEnding::closeFrame,
                    4001,
                    {showChatFinishedDialog},
                    QStringLiteral("连接已关闭")},
        LinkEndCase{"close4002", LinkEnding::closeFrame, 4002, {}, QStringLiteral("连接成功"), false, true},
        LinkEndCase{"close4003", LinkEnding::closeFrame, 4003, {}, QStringLiteral("连接成功"), false, true},
        LinkEndCase{"close4000",
                    LinkEnding::closeFrame,
                    4000,
                    {showConnectionClosedDialog},
                    QStringLiteral("连接中断")},
        LinkEndCase{"close4999", LinkEnding::closeFrame, 4999, {}, QStringLiteral("连接已关闭")},
        // Without a code only the voice stops.
        LinkEndCase{"closeWithoutCode", LinkEnding::closeFrame, std::nullopt, {}, QStringLiteral("连接成功")},
        LinkEndCase{"unauthorised",
                    LinkEnding::sessionRevoked,
                    std::nullopt,
                    {showPttInterruptedDialog, reload},
                    QStringLiteral("~~正在重连..."),
                    true},
        LinkEndCase{"unrecoverable",
                    LinkEnding::serviceUnreachable,
                    std::nullopt,
                    {showPttInterruptedDialog, showConnectionClosedDialog},
                    QStringLiteral("连接中断")}),
    [](const auto& info) { return std::string(info.param.name); });

// The sound server fails while an answer plays: each refused piece is logged, the first one of
// the answer is reported, and the turn still ends without a dialog.
TEST_F(ClassroomPeerTest, PlaybackWriteFailuresAreLoggedAndReportedOnce) {
    // The player's data and done writes fail, but its start and stop still succeed.
    native.handle("com.mavrin.voxlane/audio_player", [](const codec::MethodCall& call) {
        if (call.method == "writeData" || call.method == "writeDone")
            return engine::MethodResponse::error("STREAM_FAILED", std::string("the audio stream failed"));
        return engine::MethodResponse::success();
    });
    LogCapture log;
    talk(1.2);
    ASSERT_EQ(controller->voice().state.value(), VoiceInteractorState::responding);
    // Three audio chunks of 3200 bytes each. Each failed write is logged, so three log lines are
    // awaited.
    for (int i = 0; i < 3; ++i) peer->sendBinary(chat::encode(chat::audioChunk(QByteArray(3200, '\x02'))));
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("Failed to write audio data: ")) == 3; }));
    ChatMessage end;
    end.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_END);
    answer(end);

    // Only the first failure of the answer is reported, with the plug-in's code and message.
    ASSERT_EQ(crashReporter.reports.size(), 1);
    EXPECT_EQ(crashReporter.reports[0]->toString(),
              QStringLiteral("VoxlaneException(STREAM_FAILED): the audio stream failed"));
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(ClassroomPeerTest, AReconnectWhileTalkingDropsTheUtterance) {
    run(controller->voice().startTalking());
    const auto captureSecond = [&] {
        for (int i = 0; i < 8; ++i) {
            native.callApp("com.mavrin.voxlane/audio_recorder", "onDataCaptured",
                           codec::EncodableMap{{"data", std::vector<std::uint8_t>(4096, 1)}});
        }
    };
    // Eight chunks are captured, and the wait shows some of the utterance has already gone out to
    // the first peer.
    captureSecond();
    ASSERT_TRUE(waitUntil([&] { return !peer->binaryMessages.isEmpty(); }));
    peer->drop();
    ASSERT_TRUE(waitUntil([&] { return actions.contains(UIActionType::showPttInterruptedDialog); }, 10s));
    // The child is still holding the key: the turn goes on until the release, then ends unsent.
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::talking);
    ASSERT_TRUE(
        waitUntil([&] { return controller->lastConnectionState() == ChatConnectionState::connected; }, 10s));
    // A second drop while the key is still held: the turn was already abandoned and said so.
    orvela::testing::TestWebSocketPeer* second = peers.lastUpgraded();
    second->drop();
    ASSERT_TRUE(waitUntil(
        [&] {
            return peers.lastUpgraded() != second &&
                   controller->lastConnectionState() == ChatConnectionState::connected;
        },
        10s));
    // More speech and the release go to the third connection, and none of it is sent.
    captureSecond();
    run(controller->voice().stopTalking());
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::idle);
    drainEvents();
    orvela::testing::TestWebSocketPeer* last = peers.lastUpgraded();
    ASSERT_NE(last, peer);
    EXPECT_TRUE(last->binaryMessages.isEmpty());
    // Only the first drop raised the interruption dialog.
    EXPECT_EQ(actions, QList<UIActionType>{UIActionType::showPttInterruptedDialog});
}

// Something outside the lesson takes the audio in the middle of a turn: the microphone test
// opening (an interruption of the program's own) or the plug-in reporting other devices. The
// turn is abandoned, nothing more of it goes out, the recorder and the player are given back, the
// board unlocks, and the next turn goes through.
enum class AudioTakeover { microphoneTestOpens, devicesChange };

struct AudioTakeoverCase {
    const char* name;
    AudioTakeover takeover;
    VoiceInteractorState during;
};

class AudioTakeoverTest : public ClassroomPeerTest, public ::testing::WithParamInterface<AudioTakeoverCase> {
protected:
    // Captures `chunks` chunks of 4096 bytes through the recorder channel, as the plug-in would
    // deliver them.
    void capture(int chunks) {
        for (int i = 0; i < chunks; ++i) {
            native.callApp(voxlane_protocol::kAudioRecorderChannel, voxlane_protocol::kOnDataCaptured,
                           codec::EncodableMap{{"data", std::vector<std::uint8_t>(4096, 1)}});
        }
    }
    // How often `method` was called on `channel` so far, from the fake plug-in's record of calls.
    [[nodiscard]] long count(const std::string& channel, const std::string& method) const {
        const std::vector<std::string> methods = native.methods(channel);
        return std::count(methods.begin(), methods.end(), method);
    }
};

TEST_P(AudioTakeoverTest, AbandonsTheTurnAndGivesTheAudioBack) {
    const AudioTakeoverCase& c = GetParam();
    if (c.during == VoiceInteractorState::talking) {
        run(controller->voice().startTalking());
        capture(12);  // past the first second: the utterance has begun to go out
    } else {
        talk(1.2);
        // The answer has begun to play.
        ChatMessage start;
        // A start event and one audio chunk of 6400 bytes start playback. The wait for the
        // player's single start shows playback has begun.
        start.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_START);
        peer->sendBinary(chat::encode(start));
        ChatMessage audio;
        audio.mutable_binary()->set_kind(mavrin::ai::BINARY_KIND_AUDIO);
        audio.mutable_binary()->set_data(std::string(6400, '\1'));
        peer->sendBinary(chat::encode(audio));
        ASSERT_TRUE(waitUntil(
            [&] { return count(voxlane_protocol::kAudioPlayerChannel, voxlane_protocol::kStart) == 1; }));
    }
    ASSERT_EQ(controller->voice().state.value(), c.during);
    ASSERT_FALSE(controller->board().enabled());
    // Counts taken before the takeover: the test checks that nothing more is sent and that one
    // more recorder or player stop follows.
    const qsizetype sentBefore = peer->binaryMessages.size();
    const long recorderStops = count(voxlane_protocol::kAudioRecorderChannel, voxlane_protocol::kStop);
    const long playerStops = count(voxlane_protocol::kAudioPlayerChannel, voxlane_protocol::kStop);

    switch (c.takeover) {
        case AudioTakeover::microphoneTestOpens:
            services.audioSession->beginOwnInterruption();
            break;
        case AudioTakeover::devicesChange:
            // The plug-in reports no devices at all, on either side.
            ASSERT_TRUE(native
                            .callApp(voxlane_protocol::kAudioDevicesChannel,
                                     voxlane_protocol::kOnDevicesChanged,
                                     codec::EncodableMap{{"inputs", codec::EncodableList{}},
                                                         {"outputs", codec::EncodableList{}}})
                            .isSuccess());
            break;
    }
    if (c.during == VoiceInteractorState::talking) {
        // The key is still down: the rest of the speech goes nowhere, and letting go ends the turn.
        capture(8);
        run(controller->voice().stopTalking());
        // Letting go of the key stops the recorder once more, and nothing of the turn is sent.
        EXPECT_EQ(count(voxlane_protocol::kAudioRecorderChannel, voxlane_protocol::kStop), recorderStops + 1);
    } else {
        // The player is stopped by a task of its own, soon after.
        EXPECT_TRUE(waitUntil([&] {
            return count(voxlane_protocol::kAudioPlayerChannel, voxlane_protocol::kStop) > playerStops;
        }));
    }
    drainEvents();
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::idle);
    EXPECT_TRUE(controller->board().enabled());
    EXPECT_EQ(peer->binaryMessages.size(), sentBefore);
    // The program's own interruption ends before the next turn, which needs the audio back.
    if (c.takeover == AudioTakeover::microphoneTestOpens)
        services.audioSession->endOwnInterruption();

    // The rest of the answer, if any, is not played; the next turn goes out whole.
    const QList<ChatMessage> next = talk(1.2);
    EXPECT_EQ(next.front().event().kind(), mavrin::ai::EVENT_KIND_AUDIO_START);
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::responding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioTakeoverTest,
    ::testing::Values(AudioTakeoverCase{"microphoneTestWhileTalking", AudioTakeover::microphoneTestOpens,
                                        VoiceInteractorState::talking},
                      AudioTakeoverCase{"microphoneTestWhileAnswering", AudioTakeover::microphoneTestOpens,
                                        VoiceInteractorState::responding},
                      AudioTakeoverCase{"devicesChangeWhileTalking", AudioTakeover::devicesChange,
                                        VoiceInteractorState::talking},
                      AudioTakeoverCase{"devicesChangeWhileAnswering", AudioTakeover::devicesChange,
                                        VoiceInteractorState::responding}),
    [](const auto& info) { return std::string(info.param.name); });

// The classroom ends the link itself while an answer is awaited: the turn must end with it.
enum class Leave { lessonEndsByTheClock, trialBindsAParent };

struct LeaveCase {
    const char* name;
    Leave leave;
    QList<UIActionType> actions;
};

class LeavingMidAnswerTest : public ClassroomPeerTest, public ::testing::WithParamInterface<LeaveCase> {
protected:
    // Calls the base fixture's SetUp directly, skipping ClassroomPeerTest's, so each case opens
    // its own account on the peer.
    void SetUp() override { ClassroomControllerTest::SetUp(); }
};

TEST_P(LeavingMidAnswerTest, EndsTheVoiceTurnAndUnlocksTheBoard) {
    const LeaveCase& c = GetParam();
    if (c.leave == Leave::lessonEndsByTheClock) {
        // The lesson began a minute ago and is 10 min long, so ten local minutes take it past its
        // end.
        schedule(kScheduled, -60s, 10min);
        openOnPeer(kScheduled);
    } else {
        openOnPeer(kTrial);
    }
    talk(1.2);
    ASSERT_EQ(controller->voice().state.value(), VoiceInteractorState::responding);
    ASSERT_FALSE(controller->board().enabled());

    switch (c.leave) {
        case Leave::lessonEndsByTheClock:
            // Only local time passes, so the classroom's own tick ends the lesson while the answer
            // is awaited.
            advance(10min, /*serviceToo=*/false);
            ASSERT_EQ(scheduler.fire(ClassroomController::kTickInterval), 1);
            break;
        case Leave::trialBindsAParent:
            server->accounts().byPhone(kTrial)->isBound = true;
            schedule(kTrial, -60s);
            // Binding the trial and scheduling a lesson that has begun makes afterSettings close
            // the trial link and open the scheduled one.
            run(controller->afterSettings());
            break;
    }
    // Both ways end the awaited turn and unlock the board. Only the clock's ending raises the
    // finished dialog.
    EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::idle);
    EXPECT_TRUE(controller->board().enabled());
    drainEvents();
    EXPECT_EQ(actions, c.actions);
    // Push-to-talk works again as soon as a link is up.
    if (c.leave == Leave::trialBindsAParent) {
        ASSERT_TRUE(waitConnected());
        ASSERT_TRUE(waitUntil(
            [&] { return controller->lastConnectionState() == ChatConnectionState::connected; }, 10s));
        // Once the new link is connected, push-to-talk starts a turn again.
        run(controller->voice().startTalking());
        EXPECT_EQ(controller->voice().state.value(), VoiceInteractorState::talking);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeavingMidAnswerTest,
                         ::testing::Values(LeaveCase{"lessonEndsByTheClock",
                                                     Leave::lessonEndsByTheClock,
                                                     {showChatFinishedDialog}},
                                           LeaveCase{"trialBindsAParent", Leave::trialBindsAParent, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvela::classroom
