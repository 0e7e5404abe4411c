#pragma once
// The update feeds: one newer version whose download the service itself serves, signed
// with an Ed25519 key (libsodium) that is made on first start in the data folder
// ("update-signing.key", owner-only; "update-signing.pub" holds the Base64 public key the
// client's update plug-in verifies with). Feeds are Sparkle appcasts; "/api/app_version/"
// answers the same version as JSON.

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
    static std::optional<UpdateFeed> open(const QString& dataDir, const QString& currentVersion,
                                          QString& error);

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
