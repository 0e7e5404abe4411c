#pragma once
// The update feeds: one version whose download the service itself serves, signed with an
// Ed25519 key (libsodium) that is made on first start in the data folder ("update-signing.key",
// owner-only; "update-signing.pub" holds the Base64 public key the client's update plug-in
// verifies with). Feeds are Sparkle appcasts; "/api/app_version/" answers the same version as
// JSON. At first the feeds offer the client's own version, so a newcomer's first run is not
// greeted by an update prompt; `publish` offers a newer one (tests of the updater).

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvela::devserver {

// What the download route serves instead of the signed download, for tests of the updater.
enum class DownloadFault {
    none,
    tampered,   // one byte flipped: the signature no longer matches
    truncated,  // the last bytes missing: shorter than the feed says
};

// How the feeds misdescribe the update, for tests of the updater.
enum class FeedFault {
    none,
    unsized,  // the enclosure gives no length
    foreign,  // newer items for other systems come first
};

class UpdateFeed {
public:
    // Creates the key pair and the download when missing; none with `error` set on failure.
    // The feeds offer `currentVersion` until something else is published.
    static std::optional<UpdateFeed> open(const QString& dataDir, const QString& currentVersion,
                                          QString& error);
    // Signs a download of `version` and offers it instead; false with `error` set on failure.
    bool publish(const QString& version, QString& error);
    // One minor version above `version` ("0.1.3" gives "0.2.0").
    [[nodiscard]] static QString nextVersion(const QString& version);

    [[nodiscard]] const QString& version() const { return version_; }
    [[nodiscard]] const QString& buildNumber() const { return buildNumber_; }
    [[nodiscard]] const QString& publicKeyBase64() const { return publicKey_; }
    [[nodiscard]] const QString& publicKeyFile() const { return publicKeyFile_; }
    [[nodiscard]] const QString& signatureBase64() const { return signature_; }
    [[nodiscard]] QString downloadName(bool windows) const;
    // The download's bytes for a name from `downloadName` (altered by the fault set), or none.
    [[nodiscard]] std::optional<QByteArray> download(const QString& name) const;
    void setDownloadFault(DownloadFault fault) { fault_ = fault; }
    void setFeedFault(FeedFault fault) { feedFault_ = fault; }

    [[nodiscard]] QByteArray appcast(const QString& baseUrl, bool windows) const;
    [[nodiscard]] QByteArray versionJson(const QString& baseUrl) const;

private:
    void offer(const QString& version, const QByteArray& secretKey);

    QString secretKeyFile_;
    QString version_;
    QString buildNumber_;
    QString publicKey_;
    QString publicKeyFile_;
    QString signature_;
    QByteArray payload_;
    DownloadFault fault_ = DownloadFault::none;
    FeedFault feedFault_ = FeedFault::none;
};

// "none", "tampered", "truncated"; none for anything else.
[[nodiscard]] std::optional<DownloadFault> downloadFaultFromString(const QString& text);

// "none", "unsized", "foreign"; none for anything else.
[[nodiscard]] std::optional<FeedFault> feedFaultFromString(const QString& text);

// Whether `signatureBase64` is a valid Ed25519 signature of `data` under `publicKeyBase64`.
[[nodiscard]] bool verifyEd25519(const QByteArray& data, const QString& signatureBase64,
                                 const QString& publicKeyBase64);

}  // namespace orvela::devserver
