#pragma once
// Reading an update feed (an RSS "appcast" with the sparkle namespace, the format the service
// publishes for desktop updaters) and deciding whether it offers something newer.
//
//   const auto feed = parseAppcast(xml);             // error text on malformed input
//   if (const AppcastItem* item = newestUpdate(*feed, runningVersion, runningBuild)) offer(*item);

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace orvela::relivo {

struct AppcastItem {
    QString title;
    // sparkle:shortVersionString, the version users see ("1.2.0").
    QString version;
    // sparkle:version, the build ("10200").
    QString buildNumber;
    QString releaseNotesHtml;
    QUrl downloadUrl;
    qint64 length = 0;
    // sparkle:edSignature: Base64 Ed25519 signature of the download.
    QString edSignature;
    // sparkle:os, when given ("windows", "macos", "linux").
    QString os;

    bool operator==(const AppcastItem&) const = default;
};

struct Appcast {
    QList<AppcastItem> items;
};

// The items of a feed that carry a download; an error text when the XML is malformed or is
// not an RSS feed.
[[nodiscard]] std::variant<Appcast, QString> parseAppcast(const QByteArray& xml);

// Orders dotted versions segment by segment, numerically where both segments are numbers
// ("1.10" > "1.9", "1.2" == "1.2.0"); anything after "+" is ignored. Negative, zero, positive.
[[nodiscard]] int compareVersions(const QString& a, const QString& b);

// The newest item that is newer than the running version (by version, then build number), or none.
[[nodiscard]] std::optional<AppcastItem> newestUpdate(const Appcast& feed, const QString& runningVersion,
                                                      const QString& runningBuild);

}  // namespace orvela::relivo
