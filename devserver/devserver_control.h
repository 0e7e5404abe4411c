#pragma once
// The control API: plain HTTP on 127.0.0.1 only, for tests and for a person at the console.
// Every answer is JSON except the board image. A user is named by id or phone ("user").
//   GET  /state                       ports, addresses, connected users, clock offset
//   GET  /code[?phone=…]              the last one-time sign-in code (of a phone)
//   GET  /board?user=…                the last board image the pupil was shown (PNG)
//   POST /users/case    {"user", "case": trial|trialOver|scheduled|insufficientBalance|noSchedule,
//                        "startInSeconds"?, "durationSeconds"?}
//   POST /clock         {"advanceSeconds"}            moves the service clock
//   POST /faults/close  {"code", "when": "current"|"next", "user"?}
//                        code 1006 drops the connection without a close frame
//   POST /faults/refuse {"count"}                     refuses the next handshakes with 503
//   POST /faults/stall  {}                            holds the next handshake silently
//   POST /faults/download {"fault": none|tampered|truncated}  alters the update download served
//   POST /faults/feed   {"fault": none|unsized|foreign}  alters the update feeds: no length, or
//                        newer items for other systems
//   POST /revoke        {"user"}                      invalidates the user's tokens
//   GET  /uploads, GET /crash-reports                 what was stored

#include <QObject>

#include <memory>

class QHttpServer;
class QHttpServerRequest;

namespace orvela::devserver {

class DevServer;
struct Reply;

class ControlApi final : public QObject {
    Q_OBJECT
public:
    explicit ControlApi(DevServer& server, QObject* parent = nullptr);
    ~ControlApi() override;

    // Listens on 127.0.0.1; the chosen port, or 0 with `error` set.
    quint16 listen(quint16 port, QString& error);

    [[nodiscard]] Reply answer(const QHttpServerRequest& request);

private:
    DevServer& server_;
    std::unique_ptr<QHttpServer> http_;
};

}  // namespace orvela::devserver
