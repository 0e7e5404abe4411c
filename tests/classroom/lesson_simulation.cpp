/*
 * Runs randomized or replayed sequences of events against a real classroom controller, a local
 * lesson service, a test WebSocket peer and a model of the page around the classroom, and checks
 * invariants after every step. Simulation owns that world: draw picks a weighted event from what
 * the page currently allows, apply carries it out, settle pumps the event loop until an observable
 * signature stops changing, and check tests invariants I1 to I7, with finish testing I8 at
 * teardown. Classroom timers run on VirtualScheduler, whose advance also moves the service clock
 * and fires the socket's ManualScheduler in 10 s and 30 s ticks. runSeed and runEvents both feed
 * runWith; shrink cuts a failing sequence down while the same invariant still fails, and report
 * formats it.
 */
#include "tests/classroom/lesson_simulation.h"

#include "app/classroom/chat_protocol.h"
#include "app/classroom/classroom_controller.h"
#include "app/classroom/classroom_screen.h"
#include "app/classroom/push_to_talk_input.h"
#include "app/core/task_scope.h"
#include "app/shell/logger.h"
#include "devserver/devserver.h"
#include "tests/classroom/classroom_services.h"
#include "tests/classroom/manual_scheduler.h"
#include "tests/classroom/test_tls.h"
#include "tests/classroom/test_web_socket_server.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace orvela::classroom::simulation {

namespace {

using namespace std::chrono_literals;
using devserver::LessonCase;
using orvela::testing::waitUntil;
using std::chrono::milliseconds;

// The two accounts a signIn event chooses between by its value, 0 for the first and 1 for the
// second; the first is also the one signed in when the simulation starts.
const QString kTrialPhone = QStringLiteral("13800000001");
const QString kScheduledPhone = QStringLiteral("13800000003");
// Native channel names used by the fake bridge: the player channel is stubbed to succeed, and the
// calls on both channels are later scanned for start and stop pairs.
const std::string kPlayer = "com.mavrin.voxlane/audio_player";
const std::string kRecorder = "com.mavrin.voxlane/audio_recorder";
// The key bound to push-to-talk in both users' preferences.
constexpr std::int64_t kTalkKey = 'a';

// Gives each event kind its printed name for Event::toString and failure reports; every enumerator
// returns inside the switch, so the trailing fallback only serves values outside the enum.
QString kindName(EventKind kind) {
    switch (kind) {
        case EventKind::advance:
            return QStringLiteral("advance");
        case EventKind::setCase:
            return QStringLiteral("setCase");
        case EventKind::setSubject:
            return QStringLiteral("setSubject");
        case EventKind::bindParent:
            return QStringLiteral("bindParent");
        case EventKind::checkFault:
            return QStringLiteral("checkFault");
        case EventKind::userFault:
            return QStringLiteral("userFault");
        case EventKind::releaseStalled:
            return QStringLiteral("releaseStalled");
        case EventKind::revokeToken:
            return QStringLiteral("revokeToken");
        case EventKind::forbidUser:
            return QStringLiteral("forbidUser");
        case EventKind::closeSocket:
            return QStringLiteral("closeSocket");
        case EventKind::refuseHandshakes:
            return QStringLiteral("refuseHandshakes");
        case EventKind::stallHandshake:
            return QStringLiteral("stallHandshake");
        case EventKind::answerAudio:
            return QStringLiteral("answerAudio");
        case EventKind::answerEnd:
            return QStringLiteral("answerEnd");
        case EventKind::answerEmpty:
            return QStringLiteral("answerEmpty");
        case EventKind::answerTtsFailure:
            return QStringLiteral("answerTtsFailure");
        case EventKind::playedOut:
            return QStringLiteral("playedOut");
        case EventKind::interruption:
            return QStringLiteral("interruption");
        case EventKind::deviceChange:
            return QStringLiteral("deviceChange");
        case EventKind::pressTalk:
            return QStringLiteral("pressTalk");
        case EventKind::captureAudio:
            return QStringLiteral("captureAudio");
        case EventKind::releaseTalk:
            return QStringLiteral("releaseTalk");
        case EventKind::stroke:
            return QStringLiteral("stroke");
        case EventKind::strokeBegin:
            return QStringLiteral("strokeBegin");
        case EventKind::strokeEnd:
            return QStringLiteral("strokeEnd");
        case EventKind::undo:
            return QStringLiteral("undo");
        case EventKind::clearBoard:
            return QStringLiteral("clearBoard");
        case EventKind::openSettings:
            return QStringLiteral("openSettings");
        case EventKind::closeSettings:
            return QStringLiteral("closeSettings");
        case EventKind::signOut:
            return QStringLiteral("signOut");
        case EventKind::signIn:
            return QStringLiteral("signIn");
        case EventKind::dismissDialog:
            return QStringLiteral("dismissDialog");
    }
    return QStringLiteral("?");
}

// Timers of the classroom on a virtual clock: a call runs when the simulation moves time past it.
class VirtualScheduler final : public core::Scheduler {
public:
    // Stamps each call with its due time on the virtual clock, treating a negative delay as zero,
    // and with a rising order number, so two calls due at the same moment run in the order they
    // were scheduled. The returned handle shares the entry; destroying it only marks the entry
    // cancelled, and advance sweeps it out later.
    std::unique_ptr<core::ScheduledCall> schedule(milliseconds delay,
                                                  std::function<void()> callback) override {
        auto entry =
            std::make_shared<Entry>(Entry{now_ + std::max(delay, 0ms), next_++, std::move(callback)});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    [[nodiscard]] milliseconds now() const { return now_; }

    // Moves time by `by`, running each call that falls due on the way, earliest first, and
    // letting the event loop answer in between.
    void advance(milliseconds by, const std::function<void(milliseconds)>& moved) {
        // The target is fixed before the loop, so calls that running callbacks schedule for times
        // up to it also run within this same advance. Example: at now 0 with calls due at 500 and
        // 2000, advance(1000) reports moved(500), runs the first call, then reports moved(500) to
        // reach 1000, leaving the second call live.
        const milliseconds target = now_ + by;
        for (;;) {
            // Each pass drops entries that were cancelled or have run, then searches linearly for
            // the earliest by (due, order), because any callback may add or cancel entries.
            std::erase_if(entries_, [](const auto& e) { return e->cancelled || e->ran; });
            auto due = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return std::tie(a->due, a->order) < std::tie(b->due, b->order);
            });
            if (due == entries_.end() || (*due)->due > target)
                break;
            const std::shared_ptr<Entry> entry = *due;
            // A call already due, such as one scheduled with zero delay, runs without moving the
            // clock.
            if (entry->due > now_) {
                moved(entry->due - now_);
                now_ = entry->due;
            }
            // Marked as run before it is called, so the next pass's sweep removes it whatever the
            // callback schedules; drainEvents then lets the signals and replies the call caused be
            // handled before the next due call runs.
            entry->ran = true;
            auto callback = entry->callback;
            callback();
            orvela::testing::drainEvents();
        }
        // Whatever remains of the span after the last due call is still reported, so for a
        // positive by the amounts passed to moved add up to exactly by.
        if (target > now_) {
            moved(target - now_);
            now_ = target;
        }
    }

    // Counts calls neither cancelled nor run; finish requires zero, meaning the disposed classroom
    // left no timer pending.
    [[nodiscard]] int live() const {
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                              [](const auto& e) { return !e->cancelled && !e->ran; }));
    }

private:
    struct Entry {
        milliseconds due;
        std::uint64_t order;
        std::function<void()> callback;
        bool cancelled = false;
        bool ran = false;
    };
    // Since destruction cancels, a caller that drops its handle also drops the scheduled call.
    struct Handle final : core::ScheduledCall {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->cancelled = true; }
        std::shared_ptr<Entry> entry;
    };

    milliseconds now_{0};
    std::uint64_t next_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Where the API's requests go: to the service, or to a refused port, a service that answers 503,
// or a port that takes the connection and never answers.
class HttpFaults {
public:
    // Two local listeners: stalling_ keeps each accepted socket and never writes to it, so a
    // request routed there waits until releaseStalled aborts it; failing_ answers any bytes it
    // reads with an empty 503 and closes the connection.
    HttpFaults() {
        stalling_.listen(QHostAddress::LocalHost);
        QObject::connect(&stalling_, &QTcpServer::newConnection, &stalling_, [this] {
            while (QTcpSocket* socket = stalling_.nextPendingConnection()) stalled_ << socket;
        });
        failing_.listen(QHostAddress::LocalHost);
        QObject::connect(&failing_, &QTcpServer::newConnection, &failing_, [this] {
            while (QTcpSocket* socket = failing_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->write(
                        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }

    // Faults for the session-check request and for the user request, set by checkFault and
    // userFault events by casting the event's value to HttpFault.
    HttpFault check = HttpFault::none;
    HttpFault user = HttpFault::none;
    int inflight = 0;  // requests that will answer (stalled ones do not count)

    [[nodiscard]] QNetworkRequest route(const QNetworkRequest& request, bool& stalls) const {
        const QString path = request.url().path();
        HttpFault fault = HttpFault::none;
        if (path.endsWith(QStringLiteral("/ws/chat/check/")))
            fault = check;
        else if (path.endsWith(QStringLiteral("/user/")))
            fault = user;
        stalls = fault == HttpFault::stall;
        if (fault == HttpFault::none)
            return request;
        QNetworkRequest routed(request);
        QUrl url = request.url();
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        switch (fault) {
            case HttpFault::unreachable:
                url.setPort(1);  // nothing listens there: refused
                break;
            case HttpFault::serverError:
                url.setPort(failing_.serverPort());
                break;
            case HttpFault::stall:
            case HttpFault::none:
                url.setPort(stalling_.serverPort());
                break;
        }
        routed.setUrl(url);
        return routed;
    }

    void releaseStalled() {
        for (const QPointer<QTcpSocket>& socket : std::exchange(stalled_, {})) {
            if (socket)
                socket->abort();
        }
    }

private:
    QTcpServer stalling_;
    QTcpServer failing_;
    QList<QPointer<QTcpSocket>> stalled_;
};

// Network manager handed to the classroom's services: every request passes through
// HttpFaults::route before Qt creates it, and each reply that will answer is counted in inflight
// until it finishes or is destroyed.
class FaultyAccess final : public QNetworkAccessManager {
public:
    explicit FaultyAccess(HttpFaults& faults) : faults_(faults) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        bool stalls = false;
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, faults_.route(request, stalls), data);
        if (!stalls) {
            ++faults_.inflight;
            // Counted down once, whether it finishes or is dropped unanswered.
            auto counted = std::make_shared<bool>(false);
            // The shared flag lets whichever of finished and destroyed fires first do the
            // decrement; the other then does nothing, so a finished reply that is later deleted is
            // not counted down twice.
            const auto done = [faults = &faults_, counted] {
                if (!std::exchange(*counted, true))
                    --faults->inflight;
            };
            QObject::connect(reply, &QNetworkReply::finished, reply, done);
            QObject::connect(reply, &QObject::destroyed, reply, done);
        }
        return reply;
    }

private:
    HttpFaults& faults_;
};

using BoardKey = std::pair<std::int64_t, QString>;  // user, subject code ("" for none)
using Elements = QList<board::SketchElement>;

// The world of one sequence: the service, the classroom, and the page around it as a model
// (its dialogs, the settings panel, reloads).
class Simulation {
public:
    Simulation() = default;

    // Tasks are cancelled before the controller is disposed and released, and input_, which was
    // built from the controller's voice, is released before the controller; drainEvents then
    // handles the queued work and deferred deletions they leave behind.
    ~Simulation() {
        tasks_.reset();
        if (controller_)
            controller_->dispose();
        input_.reset();
        controller_.reset();
        orvela::testing::drainEvents();
    }

    // Brings the world up in order: the lesson service with HTTP going through FaultyAccess, chat
    // sockets aimed at the test WebSocket server with the test TLS authority trusted, and socket
    // timers on socketScheduler_; then the stubbed player, push-to-talk preferences on kTalkKey
    // for both accounts, a logout watcher, the first sign-in and the classroom. On the first
    // failing step it fills error and returns false.
    bool start(QString& error) {
        if (!dir_.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        testing::ClassroomServices::Options options;
        options.httpClients = [this] {
            return std::make_unique<FaultyAccess>(faults_);
        };
        options.chatSocketBaseUrl = peers_.baseUrl();
        options.extraCaCertificates = orvela::testing::testTls().clientConfiguration().caCertificates();
        options.socketScheduler = &socketScheduler_;
        services_.start(dir_.path(), crashReporter_, options);
        if (!services_.server || !services_.auth) {
            error = QStringLiteral("the lesson service did not start");
            return false;
        }
        // The player channel answers every call with success, so playback never fails on its own;
        // its calls are still scanned later by newestPlayer and finish.
        services_.native.handle(kPlayer,
                                [](const codec::MethodCall&) { return engine::MethodResponse::success(); });
        for (const QString& phone : {kTrialPhone, kScheduledPhone}) {
            const Result<void> saved = orvela::testing::run(services_.preferences->save(
                shell::Preferences(/*physicalPttEnabled=*/true, kTalkKey, /*boardPressureEnabled=*/false),
                services_.userId(phone)));
            if (!saved) {
                error = QStringLiteral("the preferences could not be saved");
                return false;
            }
        }
        // Every logout the auth repository reports goes through onLoggedOut, which checks that it
        // had a reason; context_ ties the connection to this Simulation's lifetime.
        QObject::connect(services_.auth, &account::AuthRepository::event, &context_,
                         [this](account::AuthRepositoryEvent event) {
                             if (event == account::AuthRepositoryEvent::loggedOut)
                                 onLoggedOut();
                         });
        // A child in a trial lesson, signed in at the last start.
        services_.login(kTrialPhone);
        signedInPhone_ = kTrialPhone;
        openClassroom();
        // Settling first lets initialize finish loading, so the board check below records each
        // owner's starting board rather than an empty one.
        settle();
        // What the board shows before the first event is where its owner's history starts.
        checkBoards();
        return true;
    }

    // ---- drawing events -------------------------------------------------------------------

    [[nodiscard]] bool dialogOpen() const { return !dialogs_.empty(); }
    [[nodiscard]] bool signedIn() const { return services_.auth->currentUser().has_value(); }

    // Draws one event by weight from a table that depends on what the page shows. Service, fault
    // and audio events are always in the table; on top of them come only dismissDialog while a
    // dialog stands, only closeSettings and signOut while settings are open, and otherwise the
    // user's input, where signIn weighs 12 only when nobody is signed in. Example: signed in with
    // no dialog and settings closed, the weights total 54 + 36 = 90, and any roll below 10 means
    // advance.
    Event draw(std::mt19937_64& rng) const {
        // Returns each listed value with equal chance, so a value listed twice, such as 1 and 2 in
        // the setCase list, is drawn twice as often.
        const auto pick = [&](std::initializer_list<int> values) {
            std::uniform_int_distribution<std::size_t> d(0, values.size() - 1);
            return *(values.begin() + d(rng));
        };
        struct Choice {
            EventKind kind;
            int weight;
        };
        std::vector<Choice> table = {
            {EventKind::advance, 10},         {EventKind::setCase, 3},
            {EventKind::setSubject, 3},       {EventKind::bindParent, 1},
            {EventKind::checkFault, 3},       {EventKind::userFault, 3},
            {EventKind::releaseStalled, 1},   {EventKind::revokeToken, 1},
            {EventKind::forbidUser, 1},       {EventKind::closeSocket, 6},
            {EventKind::refuseHandshakes, 2}, {EventKind::stallHandshake, 1},
            {EventKind::answerAudio, 5},      {EventKind::answerEnd, 4},
            {EventKind::answerEmpty, 2},      {EventKind::answerTtsFailure, 1},
            {EventKind::playedOut, 4},        {EventKind::interruption, 2},
            {EventKind::deviceChange, 1},
        };
        if (dialogOpen()) {
            table.push_back({EventKind::dismissDialog, 25});
        } else if (settingsOpen_) {
            table.push_back({EventKind::closeSettings, 12});
            table.push_back({EventKind::signOut, 1});
        } else {
            const std::vector<Choice> user = {
                {EventKind::pressTalk, 6},
                {EventKind::captureAudio, 6},
                {EventKind::releaseTalk, 6},
                {EventKind::stroke, 5},
                {EventKind::strokeBegin, 2},
                {EventKind::strokeEnd, 2},
                {EventKind::undo, 3},
                {EventKind::clearBoard, 2},
                {EventKind::openSettings, 3},
                {EventKind::signOut, 1},
                {EventKind::signIn, signedIn() ? 0 : 12},
            };
            table.insert(table.end(), user.begin(), user.end());
        }
        // Subtracts weights until the roll falls inside one entry; an entry of weight 0 can never
        // be chosen. Example: roll 12 passes advance (10), leaving 2, which lands in setCase (3).
        int total = 0;
        for (const Choice& c : table) total += c.weight;
        std::uniform_int_distribution<int> d(0, total - 1);
        int roll = d(rng);
        EventKind kind = EventKind::advance;
        for (const Choice& c : table) {
            if (roll < c.weight) {
                kind = c.kind;
                break;
            }
            roll -= c.weight;
        }
        // The value each kind carries: milliseconds to advance, a LessonPlan index, a subject, an
        // HttpFault index, a close code, a byte count for the audio chunk, a choice between the
        // key and a direct call, or a number of capture buffers.
        switch (kind) {
            case EventKind::advance:
                return {kind, pick({300, 500, 1'600, 3'000, 10'500, 31'000, 95'000, 10 * 60'000})};
            case EventKind::setCase:
                return {kind, pick({0, 1, 1, 2, 2, 3, 4, 5})};
            case EventKind::setSubject:
                return {kind, pick({1, 2, 3})};
            case EventKind::checkFault:
            case EventKind::userFault:
                return {kind, pick({0, 0, 1, 2, 3})};
            case EventKind::forbidUser:
                return {kind, pick({0, 1})};
            case EventKind::closeSocket:
                // In apply, 1006 drops the connection without a close frame and 0 sends a close
                // frame with no code; 4001 is listed twice, so it comes up twice as often.
                return {kind, pick({1006, 1011, 1012, 3000, 3003, 4001, 4001, 4002, 4003, 4000, 0})};
            case EventKind::refuseHandshakes:
                return {kind, pick({1, 2, 6})};
            case EventKind::answerAudio:
                return {kind, pick({3'200, 3'201, 1, 6'401})};
            case EventKind::pressTalk:
            case EventKind::releaseTalk:
            case EventKind::signIn:
            case EventKind::dismissDialog:
                return {kind, pick({0, 1})};
            case EventKind::captureAudio:
                return {kind, pick({3, 9, 9})};
            default:
                return {kind, 0};
        }
    }

    // ---- applying events ------------------------------------------------------------------

    void apply(const Event& e) {
        // Each step starts with no reloads and no expected lesson-over dialog; only an advance
        // past the remaining time, or a 4001 close on a ready, connected link, sets one, and I3
        // then wants exactly one more dialog.
        stepReloads_ = 0;
        expectedFinishes_.reset();
        devserver::DevServer& server = *services_.server;
        // Account events act on the user the simulation believes is signed in, and do nothing when
        // nobody is.
        const auto userId = [&]() -> std::optional<qint64> {
            if (!signedInPhone_)
                return std::nullopt;
            return services_.userId(*signedInPhone_);
        };
        const std::optional<qint64> id = userId();
        switch (e.kind) {
            case EventKind::advance: {
                // Advancing more than one second past the lesson's remaining time must end the
                // lesson. Example: with 31 s remaining, an advance of 95 s expects one more
                // lesson-over dialog, while an advance of 31.5 s expects nothing.
                if (controller_ && controller_->remaining.value() &&
                    milliseconds(e.value) > *controller_->remaining.value() + 1s)
                    expectedFinishes_ = finishedDialogs_ + 1;
                // Every stretch of virtual time also moves the dev service's clock, so the lesson
                // times the service computes follow the classroom's clock.
                scheduler_.advance(milliseconds(e.value), [&](milliseconds by) {
                    server.clock().advance(by.count());
                    socketElapsed_ += by;
                    // The socket's long timers (handshake and validation limits, pings) fire
                    // as lesson time passes them.
                    while (socketElapsed_ >= 10s) {
                        // Time under 10 s carries over to the next advance, and every third 10 s
                        // tick also fires the 30 s timers. Example: two advances of 16 s fire the
                        // 10 s timers three times, the third of them also firing the 30 s timers,
                        // and carry 2 s.
                        socketElapsed_ -= 10s;
                        socketScheduler_.fire(10s);
                        if (++socketTens_ % 3 == 0)
                            socketScheduler_.fire(30s);
                    }
                });
                return;
            }
            case EventKind::setCase: {
                if (!id)
                    return;
                // Plans are set relative to the service's clock: scheduledSoon starts in 40 s and
                // lasts five minutes, while scheduledNow began a minute ago and ends in four.
                const QDateTime now = server.clock().now();
                switch (static_cast<LessonPlan>(e.value)) {
                    case LessonPlan::trial:
                        server.accounts().setCase(*id, LessonCase::trial);
                        return;
                    case LessonPlan::scheduledSoon:
                        server.accounts().setCase(*id, LessonCase::scheduled, now.addSecs(40),
                                                  now.addSecs(40 + 5 * 60));
                        return;
                    case LessonPlan::scheduledNow:
                        server.accounts().setCase(*id, LessonCase::scheduled, now.addSecs(-60),
                                                  now.addSecs(4 * 60));
                        return;
                    case LessonPlan::trialOver:
                        server.accounts().setCase(*id, LessonCase::trialOver);
                        return;
                    case LessonPlan::noSchedule:
                        server.accounts().setCase(*id, LessonCase::noSchedule);
                        return;
                    case LessonPlan::insufficientBalance:
                        server.accounts().setCase(*id, LessonCase::insufficientBalance);
                        return;
                }
                return;
            }
            case EventKind::setSubject:
                if (id)
                    server.accounts().setSubject(*id, e.value);
                return;
            case EventKind::bindParent:
                // Marks the account bound directly in the service's store; no request from the
                // classroom is involved.
                if (id)
                    server.accounts().byId(*id)->isBound = true;
                return;
            case EventKind::checkFault:
                faults_.check = static_cast<HttpFault>(e.value);
                return;
            case EventKind::userFault:
                faults_.user = static_cast<HttpFault>(e.value);
                return;
            case EventKind::releaseStalled:
                faults_.releaseStalled();
                return;
            case EventKind::revokeToken:
                if (id) {
                    server.accounts().revokeTokens(*id);
                    // A revoked token makes the sign-out that may follow legitimate, so
                    // onLoggedOut does not report it as I5.
                    sessionRefused_ = true;
                }
                return;
            case EventKind::forbidUser:
                if (id) {
                    // forbidden_ mirrors the service's suspension so that onLoggedOut accepts a
                    // sign-out of a suspended user; value 1 suspends and 0 lifts the suspension.
                    server.accounts().setForbidden(*id, e.value == 1);
                    if (e.value == 1)
                        forbidden_.insert(*id);
                    else
                        forbidden_.erase(*id);
                }
                return;
            case EventKind::closeSocket: {
                orvela::testing::TestWebSocketPeer* peer = livePeer();
                if (!peer)
                    return;
                // Closes 3000 and 3003 count as the service refusing the session, which also
                // permits a sign-out.
                if (e.value == 3000 || e.value == 3003)
                    sessionRefused_ = true;
                // A 4001 close is only expected to end the lesson when the classroom had a ready,
                // connected link.
                if (e.value == 4001 && controller_ && controller_->connection() &&
                    controller_->connectionReady.value() &&
                    controller_->lastConnectionState() == ChatConnectionState::connected)
                    expectedFinishes_ = finishedDialogs_ + 1;
                if (e.value == 1006)
                    peer->drop();
                else if (e.value == 0)
                    peer->sendClose(std::nullopt);
                else
                    peer->sendClose(e.value, QStringLiteral("simulated"));
                return;
            }
            case EventKind::refuseHandshakes:
                // Adds value refusals to the server's queue of handshake answers.
                for (int i = 0; i < e.value; ++i)
                    peers_.handshakes << orvela::testing::TestWebSocketPeer::Handshake::refuse;
                return;
            case EventKind::stallHandshake:
                peers_.handshakes << orvela::testing::TestWebSocketPeer::Handshake::stall;
                return;
            case EventKind::answerAudio:
                if (auto* peer = livePeer())
                    peer->sendBinary(chat::encode(chat::audioChunk(QByteArray(e.value, '\x03'))));
                return;
            case EventKind::answerEnd:
                if (auto* peer = livePeer())
                    peer->sendBinary(chat::encode(audioEndEvent()));
                return;
            case EventKind::answerEmpty:
                if (auto* peer = livePeer()) {
                    ChatMessage empty;
                    empty.mutable_error()->set_code(mavrin::ai::ERROR_CODE_AUDIO_INPUT_EMPTY);
                    peer->sendBinary(chat::encode(empty));
                }
                return;
            case EventKind::answerTtsFailure:
                // Sends an error with the unknown code and then an audio end event, in that order.
                if (auto* peer = livePeer()) {
                    ChatMessage failed;
                    failed.mutable_error()->set_code(mavrin::ai::ERROR_CODE_UNKNOWN);
                    peer->sendBinary(chat::encode(failed));
                    peer->sendBinary(chat::encode(audioEndEvent()));
                }
                return;
            case EventKind::playedOut: {
                const std::string player = newestPlayer();
                if (!player.empty()) {
                    // A frame position of 2^40, far beyond any chunk the peer sends, is reported
                    // only for the most recently started player.
                    services_.native.callApp(
                        kPlayer, "onFrameProgress",
                        codec::EncodableMap{{"id", player}, {"framePosition", std::int64_t(1) << 40}});
                }
                return;
            }
            case EventKind::interruption:
                Q_EMIT services_.audioSession->interruption(bridges::AudioSessionInterruptionEvent{true});
                return;
            case EventKind::deviceChange:
                Q_EMIT services_.audioSession->devicesChanged(bridges::AudioDeviceChangeEvent{});
                return;
            case EventKind::pressTalk:
                // Talk input is blocked while a dialog or the settings panel covers the classroom;
                // value 1 goes through the bound key and value 0 calls the voice interactor
                // directly, so both paths get exercised.
                if (!controller_ || dialogOpen() || settingsOpen_)
                    return;
                if (e.value == 1)
                    input_->handleKey(kTalkKey, PushToTalkInput::KeyPhase::down);
                else
                    tasks_->start(controller_->voice().startTalking(), QStringLiteral("press to talk"));
                return;
            case EventKind::captureAudio:
                // Capture is only delivered while the interactor is talking; each call on the
                // recorder channel hands over one 4096-byte buffer.
                if (!controller_ || controller_->voice().state.value() != VoiceInteractorState::talking)
                    return;
                for (int i = 0; i < e.value; ++i) {
                    services_.native.callApp(
                        kRecorder, "onDataCaptured",
                        codec::EncodableMap{{"data", std::vector<std::uint8_t>(4096, 1)}});
                }
                return;
            case EventKind::releaseTalk:
                // Release is not blocked by dialogs or settings, so a press made before a dialog
                // rose can still be let go.
                if (!controller_)
                    return;
                if (e.value == 1)
                    input_->handleKey(kTalkKey, PushToTalkInput::KeyPhase::up);
                else
                    tasks_->start(controller_->voice().stopTalking(), QStringLiteral("release to talk"));
                return;
            case EventKind::stroke:
            case EventKind::strokeBegin:
            case EventKind::strokeEnd:
            case EventKind::undo:
            case EventKind::clearBoard:
                applyBoard(e);
                return;
            case EventKind::openSettings:
                // Settings only open over a classroom with no dialog; closing them later runs
                // afterSettings.
                if (controller_ && !dialogOpen())
                    settingsOpen_ = true;
                return;
            case EventKind::closeSettings:
                if (!settingsOpen_)
                    return;
                settingsOpen_ = false;
                if (controller_)
                    tasks_->start(controller_->afterSettings(), QStringLiteral("after settings"));
                return;
            case EventKind::signOut:
                if (!controller_ || !signedIn())
                    return;
                // The flag is set before the sign-out starts so that onLoggedOut accepts the
                // logout it causes.
                userSignedOut_ = true;
                tasks_->start(controller_->signOut(account::LogoutReason::userInitiated),
                              QStringLiteral("sign out"));
                return;
            case EventKind::signIn: {
                // Signs in through the auth repository with the service's seed password, then
                // clears the reasons for a sign-out, which belonged to the previous session,
                // before telling the classroom.
                if (!controller_ || signedIn() || dialogOpen() || settingsOpen_)
                    return;
                const QString phone = e.value == 0 ? kTrialPhone : kScheduledPhone;
                const Result<void> signedIn = orvela::testing::run(services_.auth->login(
                    account::LoginCredentials::password(phone, services_.server->options().seedPassword)));
                if (!signedIn)
                    return;
                signedInPhone_ = phone;
                sessionRefused_ = false;
                userSignedOut_ = false;
                // A bound user takes the signed-out board over at once, with a touch still down on
                // it: the touch is theirs, in the file of the subject shown at sign-in.
                const std::optional<account::AuthUser>& user = services_.auth->currentUser();
                if (stroking_ && !strokeOwner_ && user && user->isBound) {
                    strokeOwner_ =
                        BoardKey{user->id, subjectCode(controller_->subject.value()).value_or(QString())};
                }
                tasks_->start(controller_->onAuthenticated(false), QStringLiteral("sign in"));
                return;
            }
            case EventKind::dismissDialog:
                // Value 0 confirms the front dialog; value 1 takes its cancel choice when it has
                // one.
                dismissDialog(e.value == 0);
                return;
        }
    }

    // ---- settling -------------------------------------------------------------------------

    // Lets requests, handshakes, saves and queued work run until nothing moves for a while.
    void settle() {
        // Stops once the signature stays the same for ten passes in a row with no HTTP reply
        // pending, or after four seconds of wall time. A reload the controller asked for runs
        // here, outside the signal that asked for it, and restarts the count.
        QElapsedTimer clock;
        clock.start();
        QString last;
        int still = 0;
        while (clock.elapsed() < 4000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Delivers pending deferred deletions explicitly, so objects released with deleteLater
            // are gone before the signature is read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(2);
            if (pendingReload_) {
                pendingReload_ = false;
                reload();
                still = 0;
                continue;
            }
            const QString now = signature();
            if (now == last && faults_.inflight == 0) {
                if (++still >= 10)
                    return;
            } else {
                still = 0;
                last = now;
            }
        }
    }

    // ---- invariants -----------------------------------------------------------------------

    std::optional<Failure> check() {
        // A violation noticed during the step, from a signal or a board event, is reported ahead
        // of the state checks and cleared as it is returned.
        if (violation_)
            return std::exchange(violation_, std::nullopt);
        if (!controller_)
            return Failure{QStringLiteral("I7"), QStringLiteral("no classroom is shown")};
        ClassroomController& c = *controller_;
        const VoiceInteractorState voice = c.voice().state.value();
        // The link counts as up only when a connection exists and its last state is connected.
        const bool linkUp = c.connection() && c.lastConnectionState() == ChatConnectionState::connected;

        // I1: push-to-talk usable and board open while the link is up and no turn runs.
        if (linkUp && voice == VoiceInteractorState::idle) {
            if (!c.connectionReady.value())
                return Failure{QStringLiteral("I1"),
                               QStringLiteral("the link is up but push-to-talk is hidden")};
            if (!c.board().enabled())
                return Failure{QStringLiteral("I1"),
                               QStringLiteral("the link is up, no turn runs, the board is locked")};
        }
        // I2: no turn waits on a link that is gone.
        if (!linkUp &&
            (voice == VoiceInteractorState::processing || voice == VoiceInteractorState::responding))
            return Failure{QStringLiteral("I2"), QStringLiteral("the turn stays ") + toString(voice) +
                                                     QStringLiteral(" without a link")};
        // I3: an end of a lesson raises the lesson-over dialog, once.
        if (expectedFinishes_ && finishedDialogs_ != *expectedFinishes_ && stepReloads_ == 0)
            return Failure{QStringLiteral("I3"),
                           QStringLiteral("the lesson ended; lesson-over dialogs: %1, expected %2")
                               .arg(finishedDialogs_)
                               .arg(*expectedFinishes_)};
        // I5: the screen shows who is signed in.
        if (c.state.value().user.has_value() != signedIn() && !c.state.value().isLoading)
            return Failure{QStringLiteral("I5"),
                           signedIn()
                               ? QStringLiteral("signed in, but the classroom shows nobody")
                               : QStringLiteral("signed out in memory, but the classroom still shows ") +
                                     c.state.value().user->name};
        // I7: one classroom controller alive.
        const auto alive =
            std::count_if(controllers_.begin(), controllers_.end(),
                          [](const QPointer<ClassroomController>& p) { return p && !p->isDisposed(); });
        if (alive != 1)
            return Failure{QStringLiteral("I7"), QStringLiteral("%1 classroom controllers alive").arg(alive)};
        // I4: the board on disk.
        return checkBoards();
    }

    // Disposes the classroom the way leaving the page would, then waits up to three seconds for
    // upgraded sockets to disconnect and up to two for process-wide tasks. It reports I8 for an
    // open socket, a live classroom timer, a player started but never stopped, an unfinished
    // native release, or a recorder whose last start follows its last stop.
    std::optional<Failure> finish() {
        tasks_.reset();
        if (controller_)
            controller_->dispose();
        input_.reset();
        controller_.reset();
        orvela::testing::drainEvents();
        // Sockets close, players and recorder are let go, and no timer waits.
        const bool socketsClosed = waitUntil(
            [&] {
                // A peer that is gone, or that was never upgraded, counts as closed.
                return std::all_of(peers_.peers.begin(), peers_.peers.end(),
                                   [](const auto& p) { return !p || p->disconnected || !p->upgraded; });
            },
            3s);
        waitUntil([] { return core::TaskScope::process().running() == 0; }, 2s);
        if (!socketsClosed)
            return Failure{QStringLiteral("I8"), QStringLiteral("a lesson socket is left open")};
        if (scheduler_.live() != 0)
            return Failure{QStringLiteral("I8"),
                           QStringLiteral("%1 classroom timers left").arg(scheduler_.live())};
        const std::set<std::string> started = playerIds("start");
        const std::set<std::string> stopped = playerIds("stop");
        for (const std::string& id : started) {
            if (!stopped.contains(id))
                return Failure{QStringLiteral("I8"), QStringLiteral("an audio player was never stopped")};
        }
        if (core::TaskScope::process().running() != 0)
            return Failure{QStringLiteral("I8"), QStringLiteral("%1 native releases never finished")
                                                     .arg(core::TaskScope::process().running())};
        const std::vector<std::string> recorder = services_.native.methods(kRecorder);
        // Searching from the back finds each method's last call; with reverse iterators the
        // greater one lies earlier in the list, so lastStop > lastStart means the last stop came
        // before the last start.
        const auto lastStart = std::find(recorder.rbegin(), recorder.rend(), "start");
        const auto lastStop = std::find(recorder.rbegin(), recorder.rend(), "stop");
        if (lastStart != recorder.rend() && (lastStop == recorder.rend() || lastStop > lastStart))
            return Failure{QStringLiteral("I8"), QStringLiteral("the recorder was left running")};
        return std::nullopt;
    }

private:
    // Thousands of steps: their log lines would bury a failure's report. Declared first, so the
    // classroom's last lines as it goes are dropped too.
    orvela::testing::ScopedLogSink quiet_{nullptr};
    // Builds a classroom on the virtual scheduler, records it for I7, binds push-to-talk to its
    // voice, gives it a fresh task scope, routes its UI actions to onAction and starts initialize.
    // lastOwner_ is cleared so the next checkBoards takes the new board as its owner's starting
    // point.
    void openClassroom() {
        controller_ = std::make_unique<ClassroomController>(
            services_.controllerServices(),
            ClassroomController::Options{&scheduler_, [this] {
                                             // Wall time at construction plus elapsed virtual
                                             // time, so the classroom's clock only moves when
                                             // advance does.
                                             return base_.addMSecs(scheduler_.now().count());
                                         }});
        controllers_ << QPointer<ClassroomController>(controller_.get());
        input_ = std::make_unique<PushToTalkInput>(controller_->voice());
        tasks_ = std::make_unique<core::TaskScope>();
        QObject::connect(controller_.get(), &ClassroomController::actions, controller_.get(),
                         [this](const UIAction& action) { onAction(action); });
        lastOwner_.reset();
        tasks_->start(controller_->initialize(), QStringLiteral("open the classroom"));
    }

    // The page replaces the classroom: what stood above it (dialogs, the settings panel) goes.
    void reload() {
        // Counted so that check can exempt this step from I3.
        ++stepReloads_;
        tasks_.reset();
        controller_->dispose();
        input_.reset();
        controller_.reset();
        dialogs_.clear();
        settingsOpen_ = false;
        // A touch still down is finished as the classroom goes, and saved for its owner.
        if (stroking_ && strokeOwner_)
            pendingStroke_ = strokeOwner_;
        stroking_ = false;
        orvela::testing::drainEvents();
        openClassroom();
        // A logout for being kicked by another client is taken once here and shown as a message
        // dialog on the new page.
        if (services_.auth->takeLogoutReason() == account::LogoutReason::kickedByOtherClient)
            dialogs_.push_back(UIActionType::showMessageDialog);  // "登录过期，请重新登录"
    }

    // Reload requests are deferred to settle instead of running here, inside the controller's own
    // signal, where reload would destroy that controller.
    void onAction(const UIAction& action) {
        if (action.type == UIActionType::reload) {
            pendingReload_ = true;
            return;
        }
        // Lesson-over dialogs are counted for I3 whether or not they become alerts.
        if (action.type == UIActionType::showChatFinishedDialog)
            ++finishedDialogs_;
        // Only actions that map to an alert stand as dialogs in the page model.
        if (!alertFor(action))
            return;
        // I6: no dialog over another of its kind. The page shows one of a kind at a time: two
        // standing dialogs that each start the session again may both bring back the check's
        // answer, but the controller asking twice for any other dialog is a fault.
        if (std::find(dialogs_.begin(), dialogs_.end(), action.type) != dialogs_.end()) {
            if (!answersACheck(action.type) && !violation_) {
                violation_ = Failure{QStringLiteral("I6"),
                                     toString(action.type) + QStringLiteral(" raised over itself")};
            }
            return;
        }
        dialogs_.push_back(action.type);
    }

    // The dialogs answering the session check, the only ones I6 lets come twice.
    static bool answersACheck(UIActionType type) {
        switch (type) {
            case UIActionType::showChatNoScheduleDialog:
            case UIActionType::showChatInsufficientBalanceDialog:
            case UIActionType::showChatTrialOverDialog:
            case UIActionType::showChatCheckErrorDialog:
                return true;
            default:
                return false;
        }
    }

    // Takes the oldest dialog first, as the page's front one, and replays its alert's effect; a
    // dialog with no cancel text always confirms. startSession and signOut go to the controller,
    // and the other effects change nothing in the simulation.
    void dismissDialog(bool confirm) {
        if (dialogs_.empty())
            return;
        const UIActionType type = dialogs_.front();
        dialogs_.erase(dialogs_.begin());
        const std::optional<ActionAlert> alert = alertFor(UIAction{type, std::nullopt});
        if (!alert || !controller_)
            return;
        const AlertEffect effect = confirm || !alert->cancelText ? alert->onConfirm : alert->onCancel;
        switch (effect) {
            case AlertEffect::startSession:
                tasks_->start(controller_->startSession(), QStringLiteral("start the session"));
                return;
            case AlertEffect::signOut:
                userSignedOut_ = true;
                tasks_->start(controller_->signOut(account::LogoutReason::userInitiated),
                              QStringLiteral("sign out"));
                return;
            case AlertEffect::none:
            case AlertEffect::openAppSettings:
                return;
        }
    }

    void onLoggedOut() {
        // I5: only the service's refusal (401/403, 3000/3003) or the user's request signs out.
        const bool forbidden = signedInPhone_ && forbidden_.contains(services_.userId(*signedInPhone_));
        if (!sessionRefused_ && !forbidden && !userSignedOut_ && !violation_) {
            violation_ = Failure{QStringLiteral("I5"),
                                 QStringLiteral("signed out without a reason (check fault %1, user fault %2)")
                                     .arg(int(faults_.check))
                                     .arg(int(faults_.user))};
        }
        signedInPhone_.reset();
    }

    // Drives the board with pointer events: a stroke is a down, six moves and an up on a row that
    // steps 37 px per board event through twelve rows, while strokeBegin leaves the touch down and
    // strokeEnd lifts it. Events that would overlap a touch are ignored, and each completed change
    // goes to committed. Example: the fourteenth board event draws at y = 40 + 37 × 1 = 77.
    void applyBoard(const Event& e) {
        if (!controller_ || dialogOpen() || settingsOpen_)
            return;
        board::BoardController& b = controller_->board();
        b.setViewportSize(QSizeF(800, 600));
        const double y = 40 + 37 * (strokes_++ % 12);
        switch (e.kind) {
            case EventKind::stroke:
            case EventKind::strokeBegin:
                if (stroking_)
                    return;
                // The owner and the board at touch-down are kept so that a touch cut short by a
                // lock or a sign-out can later be checked against that owner's file.
                strokeOwner_ = currentOwner();
                strokeBase_ = b.collectElements();
                b.onPointerDown({.pointer = 1, .position = QPointF(60, y)});
                for (int i = 1; i <= 6; ++i)
                    b.onPointerMove(
                        {.pointer = 1, .position = QPointF(60 + 30 * i, y + 4 * i), .delta = QPointF(30, 4)});
                stroking_ = true;
                if (e.kind == EventKind::strokeBegin)
                    return;
                // A plain stroke goes on to lift the touch at once.
                [[fallthrough]];
            case EventKind::strokeEnd:
                if (!stroking_)
                    return;
                stroking_ = false;
                b.onPointerUp({.pointer = 1, .position = QPointF(260, y + 30)});
                break;
            case EventKind::undo:
                if (stroking_)
                    return;
                b.undo();
                break;
            case EventKind::clearBoard:
                // Clearing only happens while the board accepts input and no touch is down.
                if (stroking_ || !b.enabled())
                    return;
                b.clear();
                break;
            default:
                return;
        }
        committed(e.kind == EventKind::undo);
    }

    // A board event ran: while the board is open and someone is signed in, its content is what
    // the current owner's file must hold from now on.
    void committed(bool undone) {
        const std::optional<BoardKey> owner = currentOwner();
        if (!owner || !controller_->board().enabled())
            return;
        const Elements now = controller_->board().collectElements();
        // After an undo by the same owner, the board must equal one that owner had before; a board
        // never seen is I4. History grows with every commit, so an undo may go back to any earlier
        // board.
        if (undone && lastOwner_ == owner) {
            const std::vector<Elements>& seen = history_[*owner];
            if (std::find(seen.begin(), seen.end(), now) == seen.end() && !violation_)
                violation_ = Failure{QStringLiteral("I4"),
                                     QStringLiteral("undo brought back a board this owner never had")};
        }
        history_[*owner].push_back(now);
        // Only the latest board is expected on disk; checkBoards later waits for the file to match
        // it.
        expectedOnDisk_[*owner] = now;
    }

    // Nobody owns the board without a classroom or a signed-in user; the subject part is empty
    // when subjectCode gives nothing.
    [[nodiscard]] std::optional<BoardKey> currentOwner() const {
        const std::optional<account::AuthUser>& user = services_.auth->currentUser();
        if (!controller_ || !user)
            return std::nullopt;
        return BoardKey{user->id, subjectCode(controller_->subject.value()).value_or(QString())};
    }

    // Reads the snapshot the board store holds for the user and subject, where an empty key means
    // a default SubjectCode; a failed or absent load reads as an empty board.
    [[nodiscard]] Elements onDisk(const BoardKey& key) {
        const board::SubjectCode subject =
            key.second.isEmpty() ? board::SubjectCode() : board::SubjectCode(key.second);
        const auto loaded = orvela::testing::run(services_.boardStore->loadSnapshot(subject, key.first));
        if (!loaded || !loaded.value())
            return {};
        return *loaded.value();
    }

    std::optional<Failure> checkBoards() {
        // A lock in the middle of a touch finishes the stroke and saves it for the owner the
        // touch began on; what that file holds then is its last committed board. When that owner
        // signed out, the touch stays open until the classroom goes, and is saved then.
        if (stroking_ && (!controller_->board().enabled() || strokeOwner_ != currentOwner())) {
            stroking_ = false;
            if (strokeOwner_) {
                // The finished stroke adds an element: its save has landed once the file holds the
                // board the touch began on and one more (a board taken over at sign-in replaces
                // what the file held).
                const auto strokeSaved = [&] {
                    const Elements now = onDisk(*strokeOwner_);
                    return now.size() == strokeBase_.size() + 1 &&
                           std::equal(strokeBase_.begin(), strokeBase_.end(), now.begin());
                };
                // If the save has not landed within two seconds it is left to land later, and
                // pendingStroke_ lets the I4 loop below accept exactly one extra element for this
                // owner.
                if (!waitUntil(strokeSaved, 2s))
                    pendingStroke_ = strokeOwner_;
                // Whatever the file holds now becomes this owner's expected board and joins its
                // history, so an undo may return to it.
                expectedOnDisk_[*strokeOwner_] = onDisk(*strokeOwner_);
                history_[*strokeOwner_].push_back(expectedOnDisk_[*strokeOwner_]);
            }
        }
        // A new owner's board starts as what was loaded for it.
        const std::optional<BoardKey> owner = currentOwner();
        // Only a board open to input and not mid-touch is taken as the new owner's starting point;
        // until then lastOwner_ keeps the previous owner.
        if (owner && owner != lastOwner_ && controller_->board().enabled() && !stroking_) {
            lastOwner_ = owner;
            history_[*owner] = {controller_->board().collectElements()};
        }
        // I4: every file holds its owner's last committed board.
        for (auto& [key, expected] : expectedOnDisk_) {
            Elements actual;
            // Polls each file for up to two seconds until it matches its expected board.
            if (!waitUntil([&] { return (actual = onDisk(key)) == expected; }, 2s)) {
                // A mismatch is excused once when this is the pending stroke's file and it holds
                // the expected board plus one element, which then becomes the expectation.
                // Example: expected 4 elements, the file holds those 4 and one more, so it is
                // accepted and pendingStroke_ is cleared; a file holding 3 is I4.
                const bool strokeLanded = pendingStroke_ == key && actual.size() == expected.size() + 1 &&
                                          std::equal(expected.begin(), expected.end(), actual.begin());
                if (strokeLanded) {
                    pendingStroke_.reset();
                    expected = actual;
                    history_[key].push_back(actual);
                    continue;
                }
                return Failure{QStringLiteral("I4"),
                               QStringLiteral("the board of user %1, subject \"%2\" holds %3 "
                                              "elements on disk, its last committed board %4")
                                   .arg(key.first)
                                   .arg(key.second)
                                   .arg(actual.size())
                                   .arg(expected.size())};
            }
        }
        return std::nullopt;
    }

    // The newest upgraded socket, unless it has disconnected or already received a close; events
    // sent from the server side are skipped when there is none.
    [[nodiscard]] orvela::testing::TestWebSocketPeer* livePeer() const {
        orvela::testing::TestWebSocketPeer* peer = peers_.lastUpgraded();
        if (!peer || peer->disconnected || peer->receivedClose)
            return nullptr;
        return peer;
    }

    [[nodiscard]] static ChatMessage audioEndEvent() {
        ChatMessage end;
        end.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_END);
        return end;
    }

    // Scans the recorded native calls from newest to oldest for the last player start and returns
    // its id, or an empty string when no player was started.
    [[nodiscard]] std::string newestPlayer() const {
        for (auto it = services_.native.calls().rbegin(); it != services_.native.calls().rend(); ++it) {
            if (it->channel == kPlayer && it->call.method == "start")
                return *it->call.arguments.getIf<codec::EncodableMap>()->find("id")->getIf<std::string>();
        }
        return {};
    }

    // Collects the id argument of each call of the given method on the player channel, leaving out
    // calls without a string id.
    [[nodiscard]] std::set<std::string> playerIds(const std::string& method) const {
        std::set<std::string> ids;
        for (const auto& call : services_.native.calls()) {
            if (call.channel != kPlayer || call.call.method != method)
                continue;
            if (const auto* map = call.call.arguments.getIf<codec::EncodableMap>()) {
                if (const auto* id = map->find("id"); id && id->getIf<std::string>())
                    ids.insert(*id->getIf<std::string>());
            }
        }
        return ids;
    }

    // Fingerprint of what settle watches: voice state, link state, readiness, board lock and
    // version, standing dialogs, sign-in, the server's connection count, and the status text
    // joined with the subject, or -1 when there is none. Two equal readings with no reply in
    // flight mean nothing moved.
    [[nodiscard]] QString signature() const {
        if (!controller_)
            return QStringLiteral("-");
        ClassroomController& c = *controller_;
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
            .arg(int(c.voice().state.value()))
            .arg(int(c.lastConnectionState()))
            .arg(c.connectionReady.value())
            .arg(c.board().enabled())
            .arg(c.board().version())
            .arg(dialogs_.size())
            .arg(signedIn())
            .arg(peers_.connections)
            .arg(c.status.value().value_or(QString()) +
                 QString::number(c.subject.value() ? int(*c.subject.value()) : -1));
    }

    QTemporaryDir dir_;
    shell::NoCrashReporter crashReporter_;
    HttpFaults faults_;
    orvela::testing::ManualScheduler socketScheduler_;
    orvela::testing::TestWebSocketServer peers_;
    testing::ClassroomServices services_;
    VirtualScheduler scheduler_;
    // Wall time when the simulation was built; the classroom's clock reads this plus virtual time.
    const QDateTime base_ = QDateTime::currentDateTimeUtc();
    // Virtual time not yet passed to socketScheduler_ as a 10 s tick, and the number of ticks so
    // far, where every third one also fires the 30 s timers.
    milliseconds socketElapsed_{0};
    int socketTens_ = 0;

    std::unique_ptr<ClassroomController> controller_;
    std::unique_ptr<PushToTalkInput> input_;
    std::unique_ptr<core::TaskScope> tasks_;
    // Weak pointers to every controller ever opened, counted by I7.
    QList<QPointer<ClassroomController>> controllers_;
    QObject context_;

    // The page around the classroom.
    std::vector<UIActionType> dialogs_;
    bool settingsOpen_ = false;
    // Set by a reload action and consumed by settle; stepReloads_ counts the reloads in the
    // current step.
    bool pendingReload_ = false;
    int stepReloads_ = 0;

    // What the simulation knows of the world.
    std::optional<QString> signedInPhone_;
    // sessionRefused_ and userSignedOut_ record why a sign-out would be allowed; both are cleared
    // at each sign-in.
    bool sessionRefused_ = false;
    std::set<qint64> forbidden_;  // users the service suspended
    bool userSignedOut_ = false;
    // finishedDialogs_ counts lesson-over dialogs over the whole run; expectedFinishes_ is the
    // count I3 requires after the current step, if any.
    int finishedDialogs_ = 0;
    std::optional<int> expectedFinishes_;
    // A touch is down; strokeOwner_ is the owner it began on, when someone was signed in.
    bool stroking_ = false;
    std::optional<BoardKey> strokeOwner_;
    Elements strokeBase_;  // the board a touch began on
    // A touch left open when its owner signed out: its stroke is saved when the classroom goes.
    std::optional<BoardKey> pendingStroke_;
    // Counts board events, which picks each stroke's row.
    int strokes_ = 0;
    // The owner whose starting board was last recorded; cleared with each new classroom.
    std::optional<BoardKey> lastOwner_;
    // Every board each owner committed, for the undo check, and the last one, which that owner's
    // file must hold.
    std::map<BoardKey, std::vector<Elements>> history_;
    std::map<BoardKey, Elements> expectedOnDisk_;
    // The first violation noticed between checks, reported and cleared by the next check.
    std::optional<Failure> violation_;
};

// Drives one simulation: asks next for each step's event, numbered from 1, until it returns none,
// then applies, settles and checks. A failing check stops the run at its step; after the last
// event finish runs and its failure gets step steps + 1, while a setup failure gets step 0.
Run runWith(const std::function<std::optional<Event>(Simulation&, int)>& next) {
    Run out;
    Simulation sim;
    QString error;
    if (!sim.start(error)) {
        out.failure = Failure{QStringLiteral("setup"), error, 0};
        return out;
    }
    for (int step = 1;; ++step) {
        const std::optional<Event> e = next(sim, step);
        if (!e)
            break;
        out.events.push_back(*e);
        out.steps = step;
        sim.apply(*e);
        sim.settle();
        if (std::optional<Failure> failure = sim.check()) {
            failure->step = step;
            out.failure = failure;
            return out;
        }
    }
    if (std::optional<Failure> failure = sim.finish()) {
        failure->step = out.steps + 1;
        out.failure = failure;
    }
    return out;
}

}  // namespace

// Prints as kind(value), for example closeSocket(4001).
QString Event::toString() const {
    return kindName(kind) + QStringLiteral("(") + QString::number(value) + QStringLiteral(")");
}

// Draws up to steps events from a generator seeded with seed, each drawn from the page state at
// that moment.
Run runSeed(std::uint64_t seed, int steps) {
    std::mt19937_64 rng(seed);
    return runWith([&](Simulation& sim, int step) -> std::optional<Event> {
        if (step > steps)
            return std::nullopt;
        return sim.draw(rng);
    });
}

// Replays a fixed list, one event per step, stopping after the last; an empty list only starts and
// finishes.
Run runEvents(const std::vector<Event>& events) {
    return runWith([&](Simulation&, int step) -> std::optional<Event> {
        if (step > static_cast<int>(events.size()))
            return std::nullopt;
        return events[static_cast<std::size_t>(step - 1)];
    });
}

// Returns a shorter sequence that still fails the same invariant, spending at most attempts
// replays.
std::vector<Event> shrink(std::vector<Event> events, const Failure& failure, int attempts) {
    // Only what led up to the failure matters.
    if (failure.step >= 1 && failure.step <= static_cast<int>(events.size()))
        events.resize(static_cast<std::size_t>(failure.step));
    // Each replay costs one attempt; once they are spent every candidate counts as passing, so the
    // loop ends with what it has. A failure of the same invariant counts even at another step or
    // with another detail.
    const auto stillFails = [&](const std::vector<Event>& candidate) {
        if (attempts-- <= 0)
            return false;
        const Run run = runEvents(candidate);
        return run.failure && run.failure->invariant == failure.invariant;
    };
    // Remove chunks, halving their size, then single events, until nothing more can go.
    std::size_t chunk = std::max<std::size_t>(events.size() / 2, 1);
    while (attempts > 0) {
        bool removed = false;
        // A candidate that still fails replaces the sequence and the same position is tried again;
        // otherwise the window moves on by one chunk. Example: 8 events first try dropping events
        // 1–4, then 5–8, then chunks of 2, then single events.
        for (std::size_t at = 0; at + chunk <= events.size() && attempts > 0;) {
            std::vector<Event> candidate = events;
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at),
                            candidate.begin() + static_cast<std::ptrdiff_t>(at + chunk));
            if (!candidate.empty() && stillFails(candidate)) {
                events = std::move(candidate);
                removed = true;
            } else {
                at += chunk;
            }
        }
        // Once chunks are single events, passes repeat until one removes nothing or the attempts
        // run out.
        if (chunk > 1)
            chunk /= 2;
        else if (!removed)
            break;
    }
    return events;
}

// One header line with the seed, invariant, step and detail, then the events numbered from 1, one
// per line.
QString report(std::uint64_t seed, const Failure& failure, const std::vector<Event>& events) {
    QString text = QStringLiteral("seed %1: %2 at step %3: %4\n")
                       .arg(seed)
                       .arg(failure.invariant)
                       .arg(failure.step)
                       .arg(failure.detail);
    for (std::size_t i = 0; i < events.size(); ++i)
        text += QStringLiteral("  %1. %2\n").arg(i + 1).arg(events[i].toString());
    return text;
}

}  // namespace orvela::classroom::simulation
