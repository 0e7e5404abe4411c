/*
 * Parses an RSS appcast in one forward pass of QXmlStreamReader. parseAppcast walks rss, then
 * channel, then item; readItem fills an AppcastItem from plain and sparkle-namespaced children,
 * and items without a download URL are dropped. compareVersions orders versions segment by segment
 * after segments() has normalised them. newestUpdate keeps the items that isFor accepts and picks
 * the newest by version, then by build.
 */
#include "plugins/relivo_core/appcast.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QXmlStreamReader>

namespace orvela::relivo {
namespace {

constexpr QLatin1StringView kSparkle("http://www.andymatuschak.org/xml-namespaces/sparkle");

// An absent attribute gives an empty string, which callers treat as "not given".
QString sparkleAttribute(const QXmlStreamAttributes& attributes, QLatin1StringView name) {
    if (attributes.hasAttribute(kSparkle, name))
        return attributes.value(kSparkle, name).toString();
    return {};
}

// The text of the current element with that of every element inside it, as
// readElementText(IncludeChildElements) gives it, but without recursing once per nesting level:
// the feed comes from the network.
QString readAllText(QXmlStreamReader& xml) {
    QString text;
    // Depth starts at 1 because the reader stands on the start tag being read; the loop stops
    // right after its matching end tag.
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text += xml.text();
                break;
            default:
                break;
        }
    }
    return text;
}

AppcastItem readItem(QXmlStreamReader& xml) {
    AppcastItem item;
    while (xml.readNextStartElement()) {
        // Names are matched together with their namespace, so for example a sparkle-namespaced
        // "title" is skipped, not taken as the title.
        const bool sparkle = xml.namespaceUri() == kSparkle;
        const auto name = xml.name();
        if (!sparkle && name == QLatin1String("title")) {
            item.title = readAllText(xml).trimmed();
        } else if (sparkle && name == QLatin1String("version")) {
            // readElementText stops with a reader error when a child element appears, and
            // parseAppcast then returns that error for the whole feed.
            item.buildNumber = xml.readElementText().trimmed();
        } else if (sparkle && name == QLatin1String("shortVersionString")) {
            item.version = xml.readElementText().trimmed();
        } else if (!sparkle && name == QLatin1String("description")) {
            item.releaseNotesHtml = readAllText(xml).trimmed();
        } else if (!sparkle && name == QLatin1String("enclosure")) {
            const QXmlStreamAttributes a = xml.attributes();
            item.downloadUrl = QUrl(a.value(QLatin1String("url")).toString().trimmed());
            // A missing or non-numeric length gives 0.
            item.length = a.value(QLatin1String("length")).toLongLong();
            item.edSignature = sparkleAttribute(a, QLatin1StringView("edSignature"));
            item.os = sparkleAttribute(a, QLatin1StringView("os"));
            // Older feeds put the versions on the enclosure.
            if (item.buildNumber.isEmpty())
                item.buildNumber = sparkleAttribute(a, QLatin1StringView("version"));
            if (item.version.isEmpty())
                item.version = sparkleAttribute(a, QLatin1StringView("shortVersionString"));
            // The attributes are read first; skipping then moves past the enclosure's end tag so
            // the loop continues with its next sibling.
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // An item that gives only a build number uses it as its version too.
    if (item.version.isEmpty())
        item.version = item.buildNumber;
    return item;
}

QStringList segments(const QString& version) {
    // Build metadata after "+" is dropped: "1.2.0+45" becomes "1.2.0".
    const QString core = version.section(QLatin1Char('+'), 0, 0).trimmed();
    static const QRegularExpression separators(QStringLiteral("[.\\-_ ]"));
    // "1.2-beta_3" splits into "1", "2", "beta", "3"; empty pieces from doubled separators are
    // skipped.
    QStringList parts = core.split(separators, Qt::SkipEmptyParts);
    while (!parts.isEmpty() && parts.last() == QLatin1String("0")) parts.removeLast();
    return parts;
}

}  // namespace

std::variant<Appcast, QString> parseAppcast(const QByteArray& data) {
    QXmlStreamReader xml(data);
    Appcast feed;
    // The first element must be rss. Otherwise the result is the reader's error text, or a fixed
    // message when the XML itself was well formed.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("rss")) {
        return xml.hasError() ? xml.errorString() : QStringLiteral("not an RSS feed");
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("channel")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("item")) {
                AppcastItem item = readItem(xml);
                if (item.downloadUrl.isValid() && !item.downloadUrl.isEmpty())
                    feed.items.append(std::move(item));
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // An error anywhere in the feed discards the items already read and returns only the error
    // text.
    if (xml.hasError())
        return xml.errorString();
    return feed;
}

int compareVersions(const QString& a, const QString& b) {
    const QStringList left = segments(a);
    const QStringList right = segments(b);
    // The shorter list is padded with "0". For "1.0" against "1.0-beta", this compares "0" with
    // "beta" at the third segment.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumber = false;
        bool rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
        } else if (lNumber != rNumber) {
            // A number beats a word at the same position, so a release sorts above its pre-release
            // tags.
            return lNumber ? 1 : -1;  // "1.0" is newer than "1.0-beta"
        } else if (const int c = l.compare(r); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

UpdateTarget UpdateTarget::thisBuild() {
    // This reports the architecture the program was compiled for, not the machine it runs on.
    // Names other than the two renamed ones, such as "arm64", pass through unchanged.
    const QString cpu = QSysInfo::buildCpuArchitecture();
    QString architecture = cpu;
    if (cpu == QLatin1String("x86_64"))
        architecture = QStringLiteral("x64");
    else if (cpu == QLatin1String("i386"))
        architecture = QStringLiteral("x86");
    return {QStringLiteral("windows"), architecture};
}

bool isFor(const AppcastItem& item, const UpdateTarget& target) {
    const QString os = item.os.trimmed();
    // "Windows" and "windows" both match an item that names only the system.
    if (os.isEmpty() || os.compare(target.os, Qt::CaseInsensitive) == 0)
        return true;
    // An item for "windows-x64" matches only an x64 target; an item for any other system never
    // matches.
    return !target.architecture.isEmpty() &&
           os.compare(target.os + QLatin1Char('-') + target.architecture, Qt::CaseInsensitive) == 0;
}

std::optional<AppcastItem> newestUpdate(const Appcast& feed, const QString& runningVersion,
                                        const QString& runningBuild, const UpdateTarget& target) {
    // The version decides first. The build breaks a tie only when both builds are given: "1.2"
    // build 10 is newer than "1.2" build 9, but not newer than "1.2" with an empty build.
    const auto newer = [](const AppcastItem& item, const QString& version, const QString& build) {
        if (const int c = compareVersions(item.version, version); c != 0)
            return c > 0;
        return !item.buildNumber.isEmpty() && !build.isEmpty() &&
               compareVersions(item.buildNumber, build) > 0;
    };
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : feed.items) {
        if (!isFor(item, target) || !newer(item, runningVersion, runningBuild))
            continue;
        // Only a strictly newer item replaces the best one, so among equal items the first in the
        // feed is kept.
        if (!best || newer(item, best->version, best->buildNumber))
            best = item;
    }
    return best;
}

}  // namespace orvela::relivo
