// A bounded load on the local lesson service from one local client, to see that nothing it can
// send makes the service grow without bound: the built orvela-devserver runs in a temporary data
// folder on free loopback ports, and each round, on 127.0.0.1 only,
//   - opens more idle TLS connections than the service takes and holds them,
//   - asks for sign-in codes for new phone numbers and tries wrong codes,
//   - announces bodies far over the limits (an upload, a control call) without sending them,
//   - sends crash-report envelopes of about 100 KB.
// It prints the service's resident memory (VmRSS of its process) after each round beside the
// first round's, the connections refused, the requests and their answers, and the crash-report
// folder's size. Memory that stays flat after the first round is the result.
//
//   cmake --build --preset debug --target devserver_load_bench orvela-devserver
//   build/debug/bench/devserver_load_bench [rounds=6]
//
// Bounded: at most 6 rounds (or the number given, up to 20) and two minutes in all.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kIdleConnections = 300;
constexpr int kNewPhones = 300;
constexpr int kWrongCodes = 12;
constexpr int kAnnouncedBodies = 20;
constexpr int kEnvelopes = 40;
constexpr qint64 kTimeLimitMs = 120 * 1000;

struct Service {
    quint16 port = 0;
    quint16 controlPort = 0;
    QByteArray secret;
    QSslConfiguration tls;
    qint64 pid = 0;
};

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 folderBytes(const QString& path) {
    qint64 total = 0;
    for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files)) total += file.size();
    return total;
}

// One request on its own connection; the status (0 when the connection ended without an answer).
int request(const Service& service, bool tls, const QByteArray& head, const QByteArray& body = {}) {
    QSslSocket socket;
    if (tls) {
        socket.setSslConfiguration(service.tls);
        socket.connectToHostEncrypted(QStringLiteral("localhost"), service.port);
        if (!socket.waitForEncrypted(10000))
            return 0;
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), service.controlPort);
        if (!socket.waitForConnected(10000))
            return 0;
    }
    socket.write(head + body);
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(10000)) answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray jsonPost(const QByteArray& path, const QByteArray& body, const QByteArray& host) {
    return "POST " + path + " HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n";
}

QByteArray envelope(int n) {
    const QByteArray padding(100 * 1024, 'x');
    const QByteArray event =
        R"({"message":")" + padding + R"(","extra":{"n":)" + QByteArray::number(n) + "}}";
    return R"({"event_id":"9ec79c33ec9942ab8353589fcb2e04dc"})"
           "\n{\"type\":\"event\",\"length\":" +
           QByteArray::number(event.size()) + "}\n" + event + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::clamp(argc > 1 ? QByteArray(argv[1]).toInt() : 6, 1, 20);
    QTemporaryDir data;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ORVELA_DEVSERVER),
                 {QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
    QElapsedTimer clock;
    clock.start();
    const QString stateFile = data.filePath(QStringLiteral("client-config.json"));
    while (!QFile::exists(stateFile) && clock.elapsed() < 30000) server.waitForFinished(100);
    QFile stateJson(data.filePath(QStringLiteral("devserver.json")));
    if (!QFile::exists(stateFile) || !stateJson.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the lesson service did not start\n");
        return 1;
    }
    const auto state = nlohmann::json::parse(stateJson.readAll().toStdString());
    Service service;
    service.port = quint16(state["port"].get<int>());
    service.controlPort = quint16(state["controlPort"].get<int>());
    service.secret = QByteArray::fromStdString(state["controlSecret"].get<std::string>());
    service.pid = state["pid"].get<qint64>();
    service.tls = QSslConfiguration::defaultConfiguration();
    service.tls.addCaCertificates(
        QSslCertificate::fromPath(QString::fromStdString(state["caCertificateFile"].get<std::string>())));
    const QByteArray host = "localhost:" + QByteArray::number(service.port);
    const QByteArray controlHost = "127.0.0.1:" + QByteArray::number(service.controlPort);

    std::printf(
        "round  idle-connections  refused  requests  answers                          RSS KiB  crash-reports "
        "KiB\n");
    std::printf("start  %66s %8lld\n", "", static_cast<long long>(residentKiB(service.pid)));
    qint64 firstRss = 0;
    qint64 connections = 0;
    qint64 requests = 0;
    for (int round = 1; round <= rounds && clock.elapsed() < kTimeLimitMs; ++round) {
        std::map<int, int> answers;
        // Idle connections, held until the round's requests are done.
        std::vector<std::unique_ptr<QSslSocket>> idle;
        int refused = 0;
        for (int i = 0; i < kIdleConnections; ++i) {
            auto socket = std::make_unique<QSslSocket>();
            socket->setSslConfiguration(service.tls);
            socket->connectToHostEncrypted(QStringLiteral("localhost"), service.port);
            if (!socket->waitForEncrypted(5000))
                ++refused;
            idle.push_back(std::move(socket));
        }
        connections += kIdleConnections;
        idle.clear();  // the service takes requests again once they are gone
        QCoreApplication::processEvents();

        for (int i = 0; i < kNewPhones; ++i) {
            const QByteArray phone =
                "139" + QByteArray::number(QRandomGenerator::global()->bounded(10000000, 99999999));
            const QByteArray body = R"({"phone":")" + phone + "\"}";
            ++answers[request(service, true, jsonPost("/api/auth/otc/", body, host), body)];
        }
        const QByteArray guessed = R"({"phone":"13912345678"})";
        ++answers[request(service, true, jsonPost("/api/auth/otc/", guessed, host), guessed)];
        for (int i = 0; i < kWrongCodes; ++i) {
            const QByteArray body = R"({"type":"phone","phone":"13912345678","code":"000000"})";
            ++answers[request(service, true, jsonPost("/api/auth/login/", body, host), body)];
        }
        for (int i = 0; i < kAnnouncedBodies; ++i) {
            ++answers[request(service, true,
                              "PUT /storage/diagnostics/1/" + QByteArray(32, 'a') +
                                  ".json?contentType=application%2Fjson&expires=9999999999&signature=00 "
                                  "HTTP/1.1\r\nHost: " +
                                  host +
                                  "\r\nContent-Type: application/json\r\nContent-Length: 33554432\r\n\r\n")];
            ++answers[request(service, false,
                              "POST /clock HTTP/1.1\r\nHost: " + controlHost + "\r\nAuthorization: Bearer " +
                                  service.secret +
                                  "\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n")];
        }
        for (int i = 0; i < kEnvelopes; ++i) {
            const QByteArray body = envelope(i);
            ++answers[request(service, true,
                              "POST /api/1/envelope/ HTTP/1.1\r\nHost: " + host +
                                  "\r\nX-Sentry-Auth: Sentry sentry_key=orvela\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n",
                              body)];
        }
        int sent = 0;
        QByteArray summary;
        for (const auto& [status, count] : answers) {
            sent += count;
            summary += QByteArray::number(status) + "×" + QByteArray::number(count) + " ";
        }
        requests += sent;
        const qint64 rss = residentKiB(service.pid);
        if (round == 1)
            firstRss = rss;
        std::printf(
            "%5d  %16d  %7d  %8d  %-32s %8lld  %17lld\n", round, kIdleConnections, refused, sent,
            summary.constData(), static_cast<long long>(rss),
            static_cast<long long>(folderBytes(data.filePath(QStringLiteral("crash-reports"))) / 1024));
    }
    const qint64 lastRss = residentKiB(service.pid);
    std::printf(
        "connections %lld, requests %lld, RSS after round 1 %lld KiB, at the end %lld KiB (%+.1f%%), %.1f "
        "s\n",
        static_cast<long long>(connections), static_cast<long long>(requests),
        static_cast<long long>(firstRss), static_cast<long long>(lastRss),
        firstRss > 0 ? 100.0 * double(lastRss - firstRss) / double(firstRss) : 0.0,
        double(clock.elapsed()) / 1000.0);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
