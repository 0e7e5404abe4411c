#pragma once
// The control API: plain HTTP on 127.0.0.1 only, for tests and for a person at the console.
// Every answer is JSON except the board image and the utterance's audio. A user is named by id or phone
// ("user").
//
// It reads sign-in codes and children's boards and moves the clock, so it answers only its
// own caller: every call carries "Authorization: Bearer <controlSecret>" (the secret made at
// each start, in the owner-only devserver.json; without it: 401), "Host" is 127.0.0.1 or
// localhost with the control port (else 403: no DNS rebinding), and a POST's body is
// "application/json" (else 415: no form or text/plain post from a web page). For example, with
// the secret in $secret:
//   curl -H "Authorization: Bearer $secret" -H 'Content-Type: application/json' -d '{"fail":true}'
//        127.0.0.1:8444/faults/tts
// A field of the wrong type or out of range is answered with 400 "INVALID_FIELD" naming it.
//   GET  /state                       ports, addresses, users, connections, clock, offered update
//   GET  /code[?phone=…]              the last one-time sign-in code (of a phone)
//   GET  /board?user=…                the last board image the pupil was shown (PNG)
//   GET  /utterance?user=…            the audio of the user's last utterance as received (16 kHz
//                                     mono PCM16 little-endian, "audio/L16;rate=16000;channels=1")
//   POST /users/case    {"user", "case": trial|trialOver|scheduled|insufficientBalance|noSchedule,
//                        "startInSeconds"?, "durationSeconds"?, "subject"?}
//   POST /users/subject {"user", "subject": math|english|chinese|1|2|3|null}
//                        the subject of the user's lessons (null: a trial without one)
//   POST /users/forbid  {"user", "forbidden": true|false}  suspends a user: every call answers
//                        403, the socket is refused with 403 and a live one closes with 3000
//   POST /clock         {"advanceSeconds"}            moves the service clock
//   POST /faults/close  {"code", "when": "current"|"next", "user"?}
//                        code 1006 drops the connection without a close frame
//   POST /faults/refuse {"count"}                     refuses the next handshakes with 503
//   POST /faults/stall  {}                            holds the next handshake silently
//   POST /faults/tts    {"fail": true|false}          speech synthesis fails: answers become an
//                                                     error event and the end of the answer
//   POST /faults/download {"fault": none|tampered|truncated}  alters the update download served
//   POST /faults/feed   {"fault": none|unsized|foreign}  alters the update feeds: no length, or
//                        newer items for other systems
//   POST /updates/publish {"version"?}                offers a newer signed version (default: one
//                                                     minor above the client's)
//   POST /updates/withdraw {}                         offers the client's own version again
//   GET  /behaviour, POST /behaviour {…}              what the lesson socket sends besides the
//        answer, each true by default: "connectionTokens" (false: the pre-check gives none),
//        "greeting" (a text frame), "audioStartEvent", "responseCompletedEvent", "unknownEvents";
//        and "pingIntervalMs" (new connections), "pongTimeoutMs" (0: never drop)
//   POST /revoke        {"user"}                      invalidates the user's tokens; a live lesson
//                                                     socket closes with 3000
//   POST /faults/crash-intake {"status": 0|400-599, "count"?: 1, "retryAfterSeconds"?}
//                        answers the next envelopes with that status (and a Retry-After header)
//                        instead of keeping them; status 0 ends the fault
//   GET  /uploads                                     what was stored
//   GET  /crash-reports  what the crash-report intake kept, oldest first: {"files": [names],
//                        "events": [{"file", "receivedAt", "type", "event"}] (one per envelope
//                        item: "type" is the item type such as "event", "feedback" or
//                        "transaction", "event" its JSON payload, or null when not JSON),
//                        "refused": [{"status", "at"}]} (envelopes answered with a fault)

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerRequest;

namespace orvela::devserver {

class ConnectionGate;
class DevServer;
struct Reply;
template <class Call>
class RouteTable;
namespace control {
struct ControlCall;
}

class ControlApi final : public QObject {
    Q_OBJECT
public:
    ControlApi(DevServer& server, QString secret, QObject* parent = nullptr);
    ~ControlApi() override;

    // Listens on 127.0.0.1; the chosen port, or 0 with `error` set.
    quint16 listen(quint16 port, QString& error);
    // Connections open at once; more are closed as they come. Set before `listen`.
    int maxConnections = 16;

    [[nodiscard]] Reply answer(const QHttpServerRequest& request);

private:
    // The answer that turns a caller away, or none for the service's own caller.
    [[nodiscard]] std::optional<Reply> refuseCaller(const QHttpServerRequest& request) const;

    DevServer& server_;
    QByteArray authorization_;
    quint16 port_ = 0;
    // Before the gate, which asks it for each request's limits.
    std::unique_ptr<RouteTable<control::ControlCall>> routes_;
    std::unique_ptr<QHttpServer> http_;
    std::unique_ptr<ConnectionGate> gate_;
};

}  // namespace orvela::devserver
