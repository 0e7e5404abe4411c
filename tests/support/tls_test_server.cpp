#include "tests/support/tls_test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <stdexcept>

namespace orvela::testing {

namespace {

// Runs one openssl command in `dir`, so the relative file names in `args` are created there. A
// timeout after 30 s, a crash or a non-zero exit code each throw with the command line and
// openssl's stderr.
void openssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        throw std::runtime_error("openssl " + args.join(QLatin1Char(' ')).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    }
}

// A short write counts as a failure too, so a half-written extension file never reaches openssl.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// A CA named `name` and a server certificate it signs for localhost and 127.0.0.1.
void makeCaAndServer(const QString& dir, const QString& name) {
    // CA and server keys are both EC keys on the P-256 curve, written unencrypted (-nodes) so
    // QSslKey can load them without a passphrase.
    const QString ec = QStringLiteral("ec");
    const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
    // Self-signed CA, valid for two days. It is marked as a critical CA with certificate-signing
    // usage, so a verifying client accepts it as an issuer.
    openssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ec,
                  QStringLiteral("-pkeyopt"), curve, QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                  name + QStringLiteral("-ca.key"), QStringLiteral("-out"), name + QStringLiteral("-ca.pem"),
                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=Orvela test CA ") + name, QStringLiteral("-addext"),
                  QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                  QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    // Key and signing request for the server. Its extensions come from the file written next, not
    // from the request.
    openssl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve,
                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral("-server.key"),
                  QStringLiteral("-out"), name + QStringLiteral("-server.csr"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=localhost")});
    writeFile(QDir(dir).filePath(name + QStringLiteral("-ext.cnf")),
              "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    // Signs the request with this CA. -CAcreateserial writes a serial file beside the CA, so no
    // serial has to exist beforehand. The result is <name>-server.pem, issued by <name>-ca.pem.
    openssl(dir,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             name + QStringLiteral("-server.csr"), QStringLiteral("-CA"), name + QStringLiteral("-ca.pem"),
             QStringLiteral("-CAkey"), name + QStringLiteral("-ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), name + QStringLiteral("-server.pem"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), name + QStringLiteral("-ext.cnf")});
}

// Throws when the file cannot be opened, so a missing PEM fails the server's construction instead
// of yielding an empty certificate.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// Status codes outside the list get the generic phrase, e.g. 418 produces the status line
// "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        default:
            return "Status";
    }
}

}  // namespace

// Both statics are initialised on the first call. If the lambda throws, pki stays uninitialised
// and the next call tries again in the same folder.
const TestPki& TestPki::get() {
    // Declared before pki, so the folder exists before the files are made and is removed at
    // process exit, together with every generated key.
    static QTemporaryDir dir;
    static const TestPki pki = [] {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder for the test PKI");
        makeCaAndServer(dir.path(), QStringLiteral("trusted"));
        // Only the untrusted server pair is handed out from this run; its CA's certificate is
        // never returned, so no client built here can trust it.
        makeCaAndServer(dir.path(), QStringLiteral("untrusted"));
        const QDir d(dir.path());
        return TestPki{d.filePath(QStringLiteral("trusted-ca.pem")),
                       d.filePath(QStringLiteral("trusted-server.pem")),
                       d.filePath(QStringLiteral("trusted-server.key")),
                       d.filePath(QStringLiteral("untrusted-server.pem")),
                       d.filePath(QStringLiteral("untrusted-server.key"))};
    }();
    return pki;
}

// Linear scan in arrival order, so with a repeated header the first occurrence wins.
QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tests the name rather than the value because a present header may carry an empty value. Stored
// names are never empty, since parsing skips lines whose colon is at position 0.
bool HttpRequest::hasHeader(const QByteArray& name) const {
    return !headerSpelling(name).isNull();
}

QByteArray HttpRequest::headerSpelling(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return key;
    }
    return {};
}

// server_ is owned through unique_ptr rather than through Qt parenting, so it is destroyed with
// this object in member order.
TlsTestServer::TlsTestServer(Certificate certificate, QObject* parent)
    : QObject(parent), server_(std::make_unique<QSslServer>()) {
    const TestPki& pki = TestPki::get();
    const bool trusted = certificate == Certificate::trusted;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(
        QSslCertificate(readFile(trusted ? pki.serverCertFile : pki.untrustedCertFile)));
    // Parsed as an EC key to match the `-newkey ec` keys that makeCaAndServer generates.
    config.setPrivateKey(QSslKey(readFile(trusted ? pki.serverKeyFile : pki.untrustedKeyFile), QSsl::Ec));
    server_->setSslConfiguration(config);
    // QSslServer emits this signal once a connection has finished its handshake, so onReadyRead
    // only ever sees decrypted HTTP bytes.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &TlsTestServer::onConnection);
    // Port 0 lets the system pick a free port; baseUrl reads the chosen port back.
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("test server cannot listen: " + server_->errorString().toStdString());
    }
    // Until setHandler is called, every request is still recorded but answered with 404 and no
    // body.
    handler_ = [](const HttpRequest&) {
        return HttpReply{404, {}, {}};
    };
}

TlsTestServer::~TlsTestServer() = default;

QUrl TlsTestServer::baseUrl() const {
    // Uses the host name localhost, which the certificate lists as a DNS subjectAltName, so
    // hostname verification succeeds.
    return QUrl(QStringLiteral("https://localhost:%1").arg(server_->serverPort()));
}

QSslConfiguration TlsTestServer::clientTls() {
    // The default configuration keeps the system CAs; the test CA is added on top. With
    // VerifyPeer, a server that shows the untrusted certificate fails the handshake.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.addCaCertificates(QSslCertificate::fromData(readFile(TestPki::get().caFile)));
    return config;
}

void TlsTestServer::onConnection() {
    // Drains every queued connection on each signal. Each socket is parented to this server object
    // and deletes itself once disconnected.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Called once right away, because bytes may already be waiting before readyRead was
        // connected.
        onReadyRead(socket);
    }
}

void TlsTestServer::onReadyRead(QTcpSocket* socket) {
    // A request can arrive in several chunks, so the bytes accumulate in a per-socket property
    // across readyRead calls.
    QByteArray buffer = socket->property("orvelaBuffer").toByteArray() + socket->readAll();
    socket->setProperty("orvelaBuffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    HttpRequest request;
    // Split on '\n'; the trimmed() below strips the trailing '\r' from each line.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // "GET /api/x?y=1 HTTP/1.1" gives method GET and target /api/x?y=1. Missing parts become empty
    // through value().
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // Skips lines with no colon, and lines that start with one.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0) {
            // An unparsable value converts to 0, which is treated as no body.
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
    }
    // Example: "\r\n\r\n" found at 120 puts the body at 124; with Content-Length 5, the handler
    // waits until the buffer holds at least 129 bytes.
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < contentLength)
        return;
    request.body = buffer.mid(bodyStart, contentLength);
    // Cleared before the handler runs; bytes beyond Content-Length are discarded along with the
    // rest of the buffer.
    socket->setProperty("orvelaBuffer", QByteArray());
    requests_.append(request);

    // The handler runs synchronously on the event-loop thread, and the request was already
    // recorded, so the handler can read requests().
    const HttpReply reply = handler_(request);
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    // Content-Length is always sent, even when it is 0, and Connection: close matches the
    // disconnect that follows.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
           reply.body;
    socket->write(out);
    // disconnectFromHost closes only after pending writes are flushed, so the reply reaches the
    // client first.
    socket->disconnectFromHost();
}

// Binds port 0 to learn a free port, then closes it so that connections to the port are refused.
quint16 closedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot find a free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace orvela::testing
