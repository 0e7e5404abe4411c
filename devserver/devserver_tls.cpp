/*
 * Creates and checks the service's TLS files by running the openssl command, then loads them into
 * a Qt server configuration. ensureTlsMaterial creates the data folder and makes the CA when
 * either of its files is absent. It then makes a new server key and certificate whenever the CA
 * was just made or the existing certificate fails serverCertificateUsable, and checks the new one
 * the same way. serverSslConfiguration reads the three files back and sends the server certificate
 * followed by the CA as the chain.
 */
#include "devserver/devserver_tls.h"

#include "devserver/devserver_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

namespace orvela::devserver {

namespace {

// Runs openssl from an argument list and blocks: up to 10 s for it to start and 60 s for it to
// finish. A crash or any non-zero exit is reported with the subcommand name and openssl's trimmed
// standard error.
bool runOpenssl(const QStringList& arguments, QString& error) {
    QProcess process;
    process.setProgram(QStringLiteral("openssl"));
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("cannot run openssl: %1").arg(process.errorString());
        return false;
    }
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error =
            QStringLiteral("openssl %1 failed: %2")
                .arg(arguments.value(0), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool writeText(const QString& path, const QByteArray& text, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void restrictToOwner(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// The CA is an EC P-256 key with a self-signed certificate valid for 3650 days. pathlen:0 together
// with keyCertSign lets it sign end certificates such as the server one, but not further CAs.
bool makeCa(const QDir& dir, QString& error) {
    const QString key = dir.filePath(QStringLiteral("ca.key"));
    if (!runOpenssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                     QStringLiteral("-out"), key},
                    error))
        return false;
    restrictToOwner(key);
    return runOpenssl(
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"), key,
         QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
         QStringLiteral("/O=Orvela/CN=Orvela local lesson service CA"), QStringLiteral("-addext"),
         QStringLiteral("basicConstraints=critical,CA:TRUE,pathlen:0"), QStringLiteral("-addext"),
         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-out"),
         dir.filePath(QStringLiteral("ca.pem"))},
        error);
}

bool makeServerCertificate(const QDir& dir, QString& error) {
    // The request and extension files are needed only while signing, so they live in a temporary
    // folder that is removed when work goes out of scope. Only the key and the signed certificate
    // are written to dir.
    QTemporaryDir work;
    if (!work.isValid()) {
        error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    const QString key = dir.filePath(QStringLiteral("server.key"));
    const QString csr = work.filePath(QStringLiteral("server.csr"));
    const QString ext = work.filePath(QStringLiteral("server.ext"));
    if (!runOpenssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                     QStringLiteral("-out"), key},
                    error))
        return false;
    restrictToOwner(key);
    if (!runOpenssl(
            {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), key,
             QStringLiteral("-subj"), QStringLiteral("/O=Orvela/CN=localhost"), QStringLiteral("-out"), csr},
            error))
        return false;
    // Clients match the host they dialled against subjectAltName, so it lists localhost and both
    // loopback addresses. serverAuth limits the certificate to TLS servers.
    if (!writeText(ext,
                   "basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n",
                   error))
        return false;
    // Signs for 825 days. The serial file sits in the temporary folder, so each signing creates a
    // fresh serial and none is kept beside the CA.
    return runOpenssl(
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
         dir.filePath(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"),
         dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
         QStringLiteral("-CAserial"), work.filePath(QStringLiteral("ca.srl")), QStringLiteral("-days"),
         QStringLiteral("825"), QStringLiteral("-sha256"), QStringLiteral("-extfile"), ext,
         QStringLiteral("-out"), dir.filePath(QStringLiteral("server.pem"))},
        error);
}

// Whether the server certificate exists, is signed by the CA and stays valid for a week.
bool serverCertificateUsable(const QDir& dir) {
    const auto chain = QSslCertificate::fromPath(dir.filePath(QStringLiteral("server.pem")));
    const auto ca = QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem")));
    if (chain.isEmpty() || ca.isEmpty() || !QFile::exists(dir.filePath(QStringLiteral("server.key"))))
        return false;
    // A certificate that expires within seven days, for example in five, is replaced now rather
    // than lapsing while the service runs.
    if (chain.first().expiryDate() < QDateTime::currentDateTimeUtc().addDays(7))
        return false;
    QString ignored;
    // openssl verify gives the final answer on the signature against ca.pem. Its error text is
    // discarded because a failure only leads to a new certificate.
    return runOpenssl({QStringLiteral("verify"), QStringLiteral("-CAfile"),
                       dir.filePath(QStringLiteral("ca.pem")), dir.filePath(QStringLiteral("server.pem"))},
                      ignored);
}

}  // namespace

std::optional<TlsMaterial> ensureTlsMaterial(const QString& dataDir, QString& error) {
    QDir dir(dataDir);
    if (!dir.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("cannot create the data folder %1").arg(dataDir);
        return std::nullopt;
    }
    // Both CA files must be present. If either is missing the CA is made again, and the server
    // certificate must then be remade because the old one was signed by a different key.
    const bool caPresent = QFile::exists(dir.filePath(QStringLiteral("ca.pem"))) &&
                           QFile::exists(dir.filePath(QStringLiteral("ca.key")));
    if (!caPresent) {
        logLine(QStringLiteral("Creating a local certificate authority in %1").arg(dir.absolutePath()));
        if (!makeCa(dir, error))
            return std::nullopt;
    }
    if (!caPresent || !serverCertificateUsable(dir)) {
        if (!makeServerCertificate(dir, error))
            return std::nullopt;
        // A newly made certificate that still fails the check is reported as an error instead of
        // being made again.
        if (!serverCertificateUsable(dir)) {
            error = QStringLiteral("the new server certificate does not verify against %1")
                        .arg(dir.filePath(QStringLiteral("ca.pem")));
            return std::nullopt;
        }
    }
    return TlsMaterial{dir.absoluteFilePath(QStringLiteral("ca.pem")),
                       dir.absoluteFilePath(QStringLiteral("server.pem")),
                       dir.absoluteFilePath(QStringLiteral("server.key"))};
}

std::optional<QSslConfiguration> serverSslConfiguration(const TlsMaterial& material, QString& error) {
    const auto certificates = QSslCertificate::fromPath(material.certificateFile);
    const auto ca = QSslCertificate::fromPath(material.caCertificateFile);
    QFile keyFile(material.keyFile);
    if (certificates.isEmpty() || ca.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the TLS certificate or key");
        return std::nullopt;
    }
    // The key is read as an EC key in PEM, the form makeServerCertificate produces; a key of any
    // other algorithm yields a null key.
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        error = QStringLiteral("cannot read the TLS key %1").arg(material.keyFile);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Sending the CA after the server certificate gives clients the whole chain. TLS 1.2 is the
    // lowest version accepted.
    configuration.setLocalCertificateChain({certificates.first(), ca.first()});
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

}  // namespace orvela::devserver
