/*
 * Keeps the signed placeholder update that the local service offers, and renders the feeds that
 * describe it. `open` loads or creates the Ed25519 key pair in the data folder and signs a first
 * download for the client's own version. `publish` later re-reads the secret key from its file and
 * signs another, so the object holds only the public key, the signature and the download bytes,
 * never the secret. `offer` is the one place that builds the payload and its signature.
 * `download`, `appcast` and `versionJson` all read what it left, and the fault settings alter only
 * what is served, not what was signed.
 */
#include "devserver/devserver_appcast.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QVersionNumber>

#include <nlohmann/json.hpp>

#include <sodium.h>

namespace orvela::devserver {

namespace {
// Gives none when the file cannot be opened, for example when it does not exist. An empty file
// gives empty bytes, which callers then reject by size.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// True only when the file opened and every byte was written. With `ownerOnly`, a new file is
// created read-write for its owner alone through the permissions argument of `open`, and an
// existing one is narrowed first; if that narrowing fails, nothing is written.
bool writeFile(const QString& path, const QByteArray& bytes, bool ownerOnly) {
    QFile file(path);
    // A secret is made owner-only before its bytes are written, never after.
    if (ownerOnly && file.exists() && !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    const bool opened = ownerOnly ? file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                                              QFile::ReadOwner | QFile::WriteOwner)
                                  : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return opened && file.write(bytes) == bytes.size();
}

// Escapes the characters that would break XML text or a double-quoted attribute: &, <, > and the
// double quote.
QString escapeXml(const QString& text) {
    return text.toHtmlEscaped();
}
}  // namespace

std::optional<UpdateFeed> UpdateFeed::open(const QString& dataDir, const QString& currentVersion,
                                           QString& error) {
    // libsodium must be initialised before keys are made or anything is signed; calling it again
    // is allowed, as `verifyEd25519` does.
    if (sodium_init() < 0) {
        error = QStringLiteral("libsodium cannot start");
        return std::nullopt;
    }
    const QDir dir(dataDir);
    const QString secretFile = dir.filePath(QStringLiteral("update-signing.key"));
    const QString publicFile = dir.filePath(QStringLiteral("update-signing.pub"));
    QByteArray secret;
    QByteArray publicKey;
    const auto storedSecret = readFile(secretFile);
    // A stored key is used only when it has exactly the secret-key size. Its public half is
    // derived from it rather than read from the .pub file, so the two cannot disagree. Anything
    // else (missing, short or long) is replaced by a fresh pair, which invalidates signatures made
    // with the old key.
    if (storedSecret && storedSecret->size() == crypto_sign_SECRETKEYBYTES) {
        secret = *storedSecret;
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publicKey.data()),
                                     reinterpret_cast<const unsigned char*>(secret.constData()));
    } else {
        secret.resize(crypto_sign_SECRETKEYBYTES);
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secret.data()));
        // Only the secret is written here; the public file is handled below for both branches.
        if (!writeFile(secretFile, secret, true)) {
            error = QStringLiteral("cannot write %1").arg(secretFile);
            return std::nullopt;
        }
    }
    UpdateFeed feed;
    feed.secretKeyFile_ = secretFile;
    feed.publicKey_ = QString::fromLatin1(publicKey.toBase64());
    // Stored as an absolute path, while `publicFile` may still be relative to the working
    // directory.
    feed.publicKeyFile_ = QDir(dataDir).absoluteFilePath(QStringLiteral("update-signing.pub"));
    // The .pub file is rewritten only when its trimmed contents differ from the current Base64
    // key, so a matching file is left untouched. A failed rewrite fails the whole open.
    if (readFile(publicFile).value_or(QByteArray()).trimmed() != feed.publicKey_.toLatin1() &&
        !writeFile(publicFile, feed.publicKey_.toLatin1() + '\n', false)) {
        error = QStringLiteral("cannot write %1").arg(publicFile);
        return std::nullopt;
    }
    // The local copy of the secret is wiped once the first download is signed.
    feed.offer(currentVersion, secret);
    sodium_memzero(secret.data(), size_t(secret.size()));
    return feed;
}

QString UpdateFeed::nextVersion(const QString& version) {
    const QVersionNumber current = QVersionNumber::fromString(version);
    // The patch is dropped and the minor raised: "1.4.7" gives "1.5.0". Text that does not parse
    // reads as 0.0 and gives "0.1.0".
    return QVersionNumber(current.majorVersion(), current.minorVersion() + 1, 0).toString();
}

bool UpdateFeed::publish(const QString& version, QString& error) {
    const QVersionNumber number = QVersionNumber::fromString(version);
    // The text must round-trip exactly. "1.2.3" passes, while "01.2" (printed back as "1.2") and
    // "1.2.3-beta" (parsed as 1.2.3 with a suffix left over) are refused, so the feeds never show
    // a version other than the one asked for.
    if (number.isNull() || number.toString() != version) {
        error = QStringLiteral("\"%1\" is not a version number").arg(version);
        return false;
    }
    // The key is read from disk again for each publish rather than kept in the object, and it must
    // still be exactly the secret-key size.
    auto secret = readFile(secretKeyFile_);
    if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES) {
        error = QStringLiteral("cannot read the signing key %1").arg(secretKeyFile_);
        return false;
    }
    offer(version, *secret);
    sodium_memzero(secret->data(), size_t(secret->size()));
    return true;
}

void UpdateFeed::offer(const QString& version, const QByteArray& secretKey) {
    const QVersionNumber number = QVersionNumber::fromString(version);
    version_ = version;
    // The build number is major × 10000 + minor × 100, the same numbering `appcast` writes as
    // sparkle:version. The patch is ignored, so "0.2.0" and "0.2.5" both give 200.
    buildNumber_ = QString::number(number.majorVersion() * 10000 + number.minorVersion() * 100);
    // The download is a placeholder the updater can fetch and verify, not a program.
    payload_ = QByteArrayLiteral("Orvela ") + version_.toLatin1() +
               QByteArrayLiteral(" - placeholder update served by the local lesson service.\n");
    // 64 KiB of zeros follow the text, so the download has a size worth checking against the
    // feed's length and can lose 100 bytes to the truncated fault.
    payload_.append(QByteArray(64 * 1024, '\0'));
    QByteArray signature(crypto_sign_BYTES, '\0');
    // A detached signature over the whole payload. `download` serves a copy of these exact bytes,
    // so any fault changes what the client receives but not what was signed.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(payload_.constData()),
                         static_cast<unsigned long long>(payload_.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    signature_ = QString::fromLatin1(signature.toBase64());
}

QString UpdateFeed::downloadName(bool windows) const {
    return windows ? QStringLiteral("orvela-%1-setup.exe").arg(version_)
                   : QStringLiteral("orvela-%1.zip").arg(version_);
}

std::optional<QByteArray> UpdateFeed::download(const QString& name) const {
    // Only the two names `downloadName` builds for the current version are served; after a
    // publish, an older version's name gives none.
    if (name != downloadName(true) && name != downloadName(false))
        return std::nullopt;
    QByteArray bytes = payload_;
    switch (fault_) {
        case DownloadFault::none:
            break;
        case DownloadFault::tampered:
            // Flipping the lowest bit of the middle byte keeps the size the same, so only the
            // signature check can notice it.
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
            break;
        case DownloadFault::truncated:
            // Dropping the last 100 bytes leaves the download shorter than both the length the
            // feed announces and the bytes that were signed.
            bytes.chop(100);
            break;
    }
    return bytes;
}

std::optional<DownloadFault> downloadFaultFromString(const QString& text) {
    if (text == QLatin1String("none"))
        return DownloadFault::none;
    if (text == QLatin1String("tampered"))
        return DownloadFault::tampered;
    if (text == QLatin1String("truncated"))
        return DownloadFault::truncated;
    return std::nullopt;
}

std::optional<FeedFault> feedFaultFromString(const QString& text) {
    if (text == QLatin1String("none"))
        return FeedFault::none;
    if (text == QLatin1String("unsized"))
        return FeedFault::unsized;
    if (text == QLatin1String("foreign"))
        return FeedFault::foreign;
    return std::nullopt;
}

QByteArray UpdateFeed::appcast(const QString& baseUrl, bool windows) const {
    // The C locale keeps day and month names in English whatever the host's language, as an RSS
    // pubDate expects. Every item gets this same moment.
    const QString pubDate = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                                  QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"));
    // Builds one <item>. Its sparkle:version repeats the build-number formula from `offer` for the
    // version it is given, while the signature and length are those of the single payload whatever
    // that version is.
    const auto item = [&](const QString& version, const QString& os, const QString& url, bool sized) {
        const QVersionNumber number = QVersionNumber::fromString(version);
        QString xml = QStringLiteral("    <item>\n");
        xml += QStringLiteral("      <title>%1</title>\n").arg(escapeXml(QStringLiteral("版本 ") + version));
        xml += QStringLiteral("      <pubDate>%1</pubDate>\n").arg(pubDate);
        xml += QStringLiteral("      <sparkle:version>%1</sparkle:version>\n")
                   .arg(number.majorVersion() * 10000 + number.minorVersion() * 100);
        xml += QStringLiteral("      <sparkle:shortVersionString>%1</sparkle:shortVersionString>\n")
                   .arg(version);
        xml += QStringLiteral(
            "      "
            "<description><![CDATA[<ul><li>课堂体验优化</li><li>修复已知问题</li></ul>]]></description>\n");
        xml += QStringLiteral("      <enclosure url=\"%1\" sparkle:os=\"%2\"").arg(escapeXml(url), os);
        if (sized)
            xml += QStringLiteral(" length=\"%1\"").arg(payload_.size());
        xml += QStringLiteral(" type=\"application/octet-stream\" sparkle:edSignature=\"%1\"/>\n")
                   .arg(signature_);
        xml += QStringLiteral("    </item>\n");
        return xml;
    };
    const QString system = windows ? QStringLiteral("windows") : QStringLiteral("macos");
    const QString url = baseUrl + QStringLiteral("/downloads/") + downloadName(windows);
    QString xml;
    xml += QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
        "  <channel>\n"
        "    <title>Orvela</title>\n"
        "    <language>zh-CN</language>\n");
    // With version 0.1.3 this adds 0.3.0 for the other system and 0.2.0 for a "-sparc" variant of
    // this system. Both come ahead of the real item and both are newer than it.
    if (feedFault_ == FeedFault::foreign) {
        // Builds for other systems, newer than this one, that an updater must pass over.
        const QVersionNumber current = QVersionNumber::fromString(version_);
        const QString other = windows ? QStringLiteral("macos") : QStringLiteral("windows");
        xml += item(QVersionNumber(current.majorVersion(), current.minorVersion() + 2, 0).toString(), other,
                    baseUrl + QStringLiteral("/downloads/") + downloadName(!windows), true);
        xml += item(QVersionNumber(current.majorVersion(), current.minorVersion() + 1, 0).toString(),
                    system + QStringLiteral("-sparc"), url, true);
    }
    // The real item omits its length only under the unsized fault; the added items always carry
    // one.
    xml += item(version_, system, url, feedFault_ != FeedFault::unsized);
    xml += QStringLiteral("  </channel>\n</rss>\n");
    return xml.toUtf8();
}

// The JSON answer always names the Windows download, whichever system asks, and never forces the
// update.
QByteArray UpdateFeed::versionJson(const QString& baseUrl) const {
    const nlohmann::ordered_json body = {
        {"version", version_.toStdString()},
        {"buildNumber", buildNumber_.toStdString()},
        {"releaseNotes", "课堂体验优化，修复已知问题"},
        {"downloadUrl", (baseUrl + QStringLiteral("/downloads/") + downloadName(true)).toStdString()},
        {"edSignature", signature_.toStdString()},
        {"forceUpdate", false},
    };
    return QByteArray::fromStdString(body.dump());
}

bool verifyEd25519(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64) {
    const QByteArray signature = QByteArray::fromBase64(signatureBase64.toLatin1());
    const QByteArray key = QByteArray::fromBase64(publicKeyBase64.toLatin1());
    // Text that does not decode to exactly a signature's size and a public key's size is refused
    // before libsodium sees it.
    if (signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES ||
        sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

}  // namespace orvela::devserver
