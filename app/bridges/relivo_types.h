#pragma once
// The update bridge's codes, error and configuration. The codes behind the members live in
// relivo_protocol.h, which the native update plug-in reads too.

#include "app/bridges/wire_enum.h"
#include "app/shell/failure.h"
#include "channels/relivo_protocol.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <utility>

namespace orvela::bridges {

enum class RelivoErrorCode { unknown, pluginError, networkError, serviceError };
enum class RelivoEventCode { unknown, noUpdate, hasUpdate, downloaded };

// Text codes: the lookup compares texts, so this table keeps its own form.
struct RelivoErrorCodes {
    static constexpr std::array<std::pair<RelivoErrorCode, const char*>, 4> members{{
        {RelivoErrorCode::unknown, relivo_protocol::kErrorUnknown},
        {RelivoErrorCode::pluginError, relivo_protocol::kErrorPlugin},
        {RelivoErrorCode::networkError, relivo_protocol::kErrorNetwork},
        {RelivoErrorCode::serviceError, relivo_protocol::kErrorService},
    }};
};

[[nodiscard]] QString toString(RelivoErrorCode code);
[[nodiscard]] QString textCode(RelivoErrorCode code);
// The first member whose text code equals `code`, else unknown.
[[nodiscard]] RelivoErrorCode relivoErrorCodeFrom(const QString& code);

ORVELA_WIRE_ENUM(RelivoEventCode, M{RelivoEventCode::unknown, "unknown", relivo_protocol::kEventUnknown},
                 M{RelivoEventCode::noUpdate, "noUpdate", relivo_protocol::kEventNoUpdate},
                 M{RelivoEventCode::hasUpdate, "hasUpdate", relivo_protocol::kEventHasUpdate},
                 M{RelivoEventCode::downloaded, "downloaded", relivo_protocol::kEventDownloaded});

// The member with that integer code, else unknown.
[[nodiscard]] RelivoEventCode relivoEventCodeFrom(std::int64_t code);

class RelivoError final : public Failure {
public:
    RelivoError(RelivoErrorCode code, std::optional<QString> message)
        : code_(code), message_(std::move(message)) {}

    [[nodiscard]] RelivoErrorCode code() const { return code_; }
    [[nodiscard]] const std::optional<QString>& message() const { return message_; }
    [[nodiscard]] QString toString() const override;

private:
    RelivoErrorCode code_;
    std::optional<QString> message_;
};

// What the update plug-in is given once per process.
struct UpdateConfiguration {
    QString versionQueryUrl;
    QString iosAppStoreAppId;
    QString sparkleMacFeedUrl;
    QString sparkleWinFeedUrl;
    // The application's extra CA file (absolute), so the plug-in trusts the service as the
    // application does; empty when the system's authorities suffice.
    QString extraCaCertificateFile;

    bool operator==(const UpdateConfiguration&) const = default;
    [[nodiscard]] QString toString() const;
};

// One "onEvent" report of the update plug-in.
struct RelivoEvent {
    RelivoEventCode code = RelivoEventCode::unknown;
    std::optional<QString> version;
    std::optional<QString> buildNumber;

    bool operator==(const RelivoEvent&) const = default;
    [[nodiscard]] QString toString() const;
};

}  // namespace orvela::bridges

Q_DECLARE_METATYPE(orvela::bridges::RelivoEvent)
