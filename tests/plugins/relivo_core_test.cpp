/*
 * Tests the update logic that needs no network: reading an appcast feed into items, comparing
 * version strings, choosing the newest item for a running version and target system, and checking
 * Ed25519 signatures with keys and signatures made by libsodium in the test. Parsing returns
 * either an Appcast or an error QString, and newestUpdate and isFor work on the parsed items, so
 * the selection tests reuse the shared feed.
 */
#include "plugins/relivo_core/appcast.h"
#include "plugins/relivo_core/update_signature.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sodium.h>

namespace orvela::relivo {
namespace {

// Three items: the first carries its versions as elements and CDATA release notes, the second only
// enclosure attributes and no system, the third no enclosure at all.
const QByteArray kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Orvela</title>
    <item>
      <title>版本 1.2.0</title>
      <sparkle:version>10200</sparkle:version>
      <sparkle:shortVersionString>1.2.0</sparkle:shortVersionString>
      <description><![CDATA[<ul><li>修复已知问题</li></ul>]]></description>
      <enclosure url="https://localhost:8443/downloads/orvela-1.2.0-setup.exe" sparkle:os="windows" length="65606"
                 type="application/octet-stream" sparkle:edSignature="c2lnbmF0dXJl"/>
    </item>
    <item>
      <title>旧版本</title>
      <enclosure url="https://localhost:8443/downloads/old.exe" sparkle:version="900" sparkle:shortVersionString="0.9"/>
    </item>
    <item><title>没有下载</title><sparkle:version>99999</sparkle:version></item>
  </channel>
</rss>)";

TEST(Appcast, ReadsItemsWithDownloads) {
    const auto parsed = parseAppcast(kFeed);
    // On failure the variant holds the error text, which is printed.
    ASSERT_TRUE(std::holds_alternative<Appcast>(parsed)) << std::get<QString>(parsed).toStdString();
    const auto& items = std::get<Appcast>(parsed).items;
    // Two, not three: the item without an enclosure is dropped.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, QStringLiteral("版本 1.2.0"));
    EXPECT_EQ(items[0].version, QStringLiteral("1.2.0"));
    EXPECT_EQ(items[0].buildNumber, QStringLiteral("10200"));
    EXPECT_EQ(items[0].downloadUrl,
              QUrl(QStringLiteral("https://localhost:8443/downloads/orvela-1.2.0-setup.exe")));
    EXPECT_EQ(items[0].length, 65606);
    EXPECT_EQ(items[0].edSignature, QStringLiteral("c2lnbmF0dXJl"));
    EXPECT_EQ(items[0].os, QStringLiteral("windows"));
    EXPECT_EQ(items[0].releaseNotesHtml, QStringLiteral("<ul><li>修复已知问题</li></ul>"));
    // Versions given as enclosure attributes are read as well as those given as elements.
    EXPECT_EQ(items[1].version, QStringLiteral("0.9"));
    EXPECT_EQ(items[1].buildNumber, QStringLiteral("900"));
}

TEST(Appcast, MalformedFeedsAreErrors) {
    for (const QByteArray& xml :
         {QByteArray(), QByteArray("<html></html>"), QByteArray("<rss><channel><item>")}) {
        EXPECT_TRUE(std::holds_alternative<QString>(parseAppcast(xml))) << xml.toStdString();
    }
}

// The feed comes from the network: markup nested as deep as its size allows must not take the
// reader as deep into the stack (reading an element's whole text recursed once per level).
TEST(Appcast, DeeplyNestedMarkupInATextIsReadWithoutRecursing) {
    constexpr int kDepth = 200000;
    QByteArray nested;
    for (int i = 0; i < kDepth; ++i) nested += "<b>";
    nested += "deep";
    for (int i = 0; i < kDepth; ++i) nested += "</b>";
    // The title's markup is dropped and its text kept, giving "Orvela 1.3 deep"; in the
    // description tags go, CDATA stays verbatim and &amp; becomes &, giving "ab<c>&".
    const QByteArray xml = "<rss><channel><item><title>Orvela <i>1.3</i> " + nested +
                           "</title><description>a<p>b<![CDATA[<c>]]></p>&amp;</description>"
                           "<enclosure url=\"https://h/x.exe\"/></item></channel></rss>";
    const auto parsed = parseAppcast(xml);
    ASSERT_TRUE(std::holds_alternative<Appcast>(parsed)) << std::get<QString>(parsed).toStdString();
    const Appcast& feed = std::get<Appcast>(parsed);
    ASSERT_EQ(feed.items.size(), 1);
    EXPECT_EQ(feed.items[0].title, QStringLiteral("Orvela 1.3 deep"));
    EXPECT_EQ(feed.items[0].releaseNotesHtml, QStringLiteral("ab<c>&"));
}

TEST(Appcast, ComparesVersionsSegmentBySegment) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Segments compare as numbers (10 beats 9), missing segments count as zero, a +build suffix is
    // ignored, a release beats its pre-release and beta ranks above alpha.
    const Case cases[] = {{"1.10", "1.9", 1},          {"1.2", "1.2.0", 0}, {"1.1.7+37", "1.1.7", 0},
                          {"1.1.7", "1.2.0", -1},      {"2", "1.99.99", 1}, {"1.0", "1.0-beta", 1},
                          {"1.0-beta", "1.0-alpha", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result.
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

TEST(Appcast, OffersOnlyANewerItem) {
    const Appcast feed = std::get<Appcast>(parseAppcast(kFeed));
    const UpdateTarget windows{QStringLiteral("windows"), QStringLiteral("x64")};
    // 1.1.7 is older than 1.2.0, so 1.2.0 is offered; an equal version and build, or a newer
    // running version, get nothing.
    EXPECT_EQ(newestUpdate(feed, QStringLiteral("1.1.7"), QStringLiteral("37"), windows)->version,
              QStringLiteral("1.2.0"));
    EXPECT_FALSE(newestUpdate(feed, QStringLiteral("1.2.0"), QStringLiteral("10200"), windows).has_value());
    EXPECT_FALSE(newestUpdate(feed, QStringLiteral("1.3"), QString(), windows).has_value());
    // Same version, newer build.
    EXPECT_TRUE(newestUpdate(feed, QStringLiteral("1.2.0"), QStringLiteral("10100"), windows).has_value());
    // The 1.2.0 item is for Windows only; the older one names no system.
    const UpdateTarget mac{QStringLiteral("macos"), QStringLiteral("arm64")};
    // For the macos target the Windows-only 1.2.0 is skipped and the system-less 0.9 is newest;
    // the 99999 item never competes, having been dropped for lack of a download.
    EXPECT_EQ(newestUpdate(feed, QStringLiteral("0.1"), QString(), mac)->version, QStringLiteral("0.9"));
}

TEST(Appcast, KeepsToItemsForTheTargetSystem) {
    struct Case {
        const char* os;  // the enclosure's sparkle:os
        bool forWindowsX64;
    };
    // An empty system fits any target; names compare without case or surrounding spaces; an
    // architecture must follow a hyphen and equal the target's.
    const Case cases[] = {
        {"", true},
        {"windows", true},
        {"Windows", true},
        {" windows ", true},
        {"windows-x64", true},
        {"WINDOWS-X64", true},
        {"windows-x86", false},
        {"windows-arm64", false},
        {"macos", false},
        {"linux", false},
        {"windowsx64", false},
        {"windows-", false},
    };
    const UpdateTarget target{QStringLiteral("windows"), QStringLiteral("x64")};
    for (const Case& c : cases) {
        AppcastItem item;
        item.os = QString::fromLatin1(c.os);
        EXPECT_EQ(isFor(item, target), c.forWindowsX64) << '"' << c.os << '"';
    }
    // A build that does not know its processor takes only items for every Windows.
    AppcastItem x64;
    x64.os = QStringLiteral("windows-x64");
    EXPECT_FALSE(isFor(x64, UpdateTarget{QStringLiteral("windows"), QString()}));
    // The test expects the build it runs in to report windows and some architecture.
    EXPECT_EQ(UpdateTarget::thisBuild().os, QStringLiteral("windows"));
    EXPECT_FALSE(UpdateTarget::thisBuild().architecture.isEmpty());
}

struct KeyPair {
    // Base64, the form fromPublicKey takes; the secret stays raw, as crypto_sign_detached takes
    // it.
    QString publicKey;
    QByteArray secret;
};

KeyPair makeKeys() {
    // sodium_init returns 0 on first success and 1 when already initialised, so every call after
    // the first still passes.
    EXPECT_GE(sodium_init(), 0);
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                        reinterpret_cast<unsigned char*>(sk.data()));
    return {QString::fromLatin1(pk.toBase64()), sk};
}

QString sign(const QByteArray& data, const QByteArray& secret) {
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The length output is not needed, since a detached signature is always crypto_sign_BYTES
    // long.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char*>(secret.constData()));
    return QString::fromLatin1(signature.toBase64());
}

TEST(UpdateSignature, AcceptsOnlyTheSignedBytesUnderTheRightKey) {
    const KeyPair keys = makeKeys();
    const KeyPair other = makeKeys();
    const QByteArray download = QByteArray("installer ") + QByteArray(100000, 'x');
    const QString signature = sign(download, keys.secret);
    const auto verifier = UpdateSignature::fromPublicKey(keys.publicKey);
    ASSERT_TRUE(verifier);
    EXPECT_TRUE(verifier->verify(download, signature));

    // Each rejection changes one thing: a byte in the middle, an extra byte, the signing key, or
    // the signature being empty, not base64 or cut to 20 characters.
    QByteArray tampered = download;
    tampered[50000] = 'y';
    EXPECT_FALSE(verifier->verify(tampered, signature));
    EXPECT_FALSE(verifier->verify(download + "x", signature));
    EXPECT_FALSE(verifier->verify(download, sign(download, other.secret)));
    EXPECT_FALSE(verifier->verify(download, QString()));
    EXPECT_FALSE(verifier->verify(download, QStringLiteral("not base64!")));
    EXPECT_FALSE(verifier->verify(download, signature.left(20)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.exe"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(download);
    file.close();
    // verifyFile reads the file and checks its bytes against the same signature; a missing file
    // fails.
    EXPECT_TRUE(verifier->verifyFile(path, signature));
    EXPECT_FALSE(verifier->verifyFile(dir.filePath(QStringLiteral("missing")), signature));
}

TEST(UpdateSignature, RejectsMalformedKeys) {
    EXPECT_FALSE(UpdateSignature::fromPublicKey(QString()));
    // Well-formed base64 far shorter than a public key's encoding, then text that is not base64 at
    // all.
    EXPECT_FALSE(UpdateSignature::fromPublicKey(QStringLiteral("c2hvcnQ=")));
    EXPECT_FALSE(UpdateSignature::fromPublicKey(QStringLiteral("%%%%")));
}

}  // namespace
}  // namespace orvela::relivo
