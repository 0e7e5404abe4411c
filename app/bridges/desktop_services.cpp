/*
 * Implements the launcher and picker clients over their method channels. Each call copies its
 * channel into the coroutine, awaits `invoke` and decodes the reply. Channel errors are returned
 * unchanged rather than converted to another error type.
 */
#include "app/bridges/desktop_services.h"

#include "app/bridges/method_channel_result.h"
#include "channels/file_picker_protocol.h"
#include "channels/url_launcher_protocol.h"

namespace orvela::bridges {
namespace {

namespace picker = file_picker_protocol;
namespace launcher = url_launcher_protocol;

// A missing key or a non-string value gives a null QString.
QString textAt(const codec::EncodableMap& map, const char* key) {
    const auto* value = map.find(key);
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

UrlLauncher::UrlLauncher(engine::Messenger messenger)
    : channel_(messenger, QString::fromLatin1(launcher::kChannel)) {}

QCoro::Task<Result<bool>> UrlLauncher::launch(QUrl url) const {
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments;
    // The URL is sent fully percent-encoded, as a string.
    arguments.set(launcher::kUrl, url.toString(QUrl::FullyEncoded).toStdString());
    const auto reply = co_await invoke(channel, QString::fromLatin1(launcher::kLaunch), std::move(arguments));
    if (!reply)
        co_return Result<bool>::error(reply.error());
    const bool* opened = reply.value().getIf<bool>();
    // A reply that is not a bool, such as null, counts as not opened rather than as an error.
    co_return Result<bool>::ok(opened && *opened);
}

FilePicker::FilePicker(engine::Messenger messenger)
    : channel_(messenger, QString::fromLatin1(picker::kChannel)) {}

QCoro::Task<Result<std::optional<PickedFile>>> FilePicker::pickImage() const {
    using Answer = Result<std::optional<PickedFile>>;
    const engine::MethodChannel channel = channel_;
    const auto reply = co_await invoke(channel, QString::fromLatin1(picker::kPickImage));
    if (!reply)
        co_return Answer::error(reply.error());
    // A null reply is the cancel case: success with no file.
    if (reply.value().isNull())
        co_return Answer::ok(std::nullopt);
    const auto* map = reply.value().getIf<codec::EncodableMap>();
    // Only the bytes are required and must be a byte vector; a missing path or name becomes an
    // empty string.
    const auto* bytes = map && map->find(picker::kBytes)
                            ? map->find(picker::kBytes)->getIf<std::vector<std::uint8_t>>()
                            : nullptr;
    if (!bytes)
        co_return Answer::error(
            makeError<FormatFailure>(QStringLiteral("pickImage replied without picture bytes")));
    co_return Answer::ok(PickedFile{
        textAt(*map, picker::kPath), textAt(*map, picker::kName),
        QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()))});
}

}  // namespace orvela::bridges
