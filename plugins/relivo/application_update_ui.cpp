/*
 * Lets the application show the update offer and the up-to-date notice. Each goes over the
 * channel, and the calling coroutine suspends on an Answer that the reply callbacks fill. An error
 * or "not implemented" reply leaves no value, and the same message then goes to the fallback.
 * Progress and the download always go to the fallback.
 */
#include "plugins/relivo/application_update_ui.h"

#include "channels/relivo_protocol.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextDocumentFragment>

#include <coroutine>
#include <utility>

namespace orvela::relivo {
namespace {

namespace wire = relivo_protocol;

// One answer of the application, awaited by the coroutine that asked. The waiting coroutine
// resumes from the event loop, never inside the messenger's delivery of the reply.
struct Answer {
    // Set by the first delivery; later ones are ignored.
    bool arrived = false;
    // Empty after an error or a "not implemented" reply.
    std::optional<codec::EncodableValue> value;
    std::coroutine_handle<> waiter;

    void deliver(std::optional<codec::EncodableValue> v) {
        if (arrived)
            return;
        arrived = true;
        value = std::move(v);
        // If the reply comes before the coroutine has suspended, only the value is stored;
        // await_ready then sees arrived and the coroutine goes on without suspending.
        if (const std::coroutine_handle<> handle = std::exchange(waiter, nullptr)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

struct AnswerAwaiter {
    std::shared_ptr<Answer> answer;

    [[nodiscard]] bool await_ready() const noexcept { return answer->arrived; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { answer->waiter = handle; }
    [[nodiscard]] std::optional<codec::EncodableValue> await_resume() const { return answer->value; }
};

}  // namespace

ApplicationUpdateUi::ApplicationUpdateUi(client::PluginRegistrar* registrar,
                                         std::shared_ptr<UpdateUi> fallback)
    : channel_(registrar->messenger(), wire::kChannel), fallback_(std::move(fallback)) {}

QCoro::Task<std::optional<codec::EncodableValue>> ApplicationUpdateUi::ask(std::string method,
                                                                           codec::EncodableMap arguments) {
    // Shared by the three callbacks and the awaiter, so it stays alive whichever side is done
    // first.
    auto answer = std::make_shared<Answer>();
    // Success stores the reply; an error and "not implemented" both store nothing, which the
    // callers read as unhandled.
    channel_.invokeMethod(method, std::move(arguments),
                          std::make_unique<client::MethodResultFunctions>(
                              [answer](const codec::EncodableValue& value) { answer->deliver(value); },
                              [answer](const codec::MethodError&) { answer->deliver(std::nullopt); },
                              [answer] { answer->deliver(std::nullopt); }));
    // A named awaiter: GCC 12 can destroy a temporary inside a co_await expression twice.
    AnswerAwaiter awaiter{std::move(answer)};
    std::optional<codec::EncodableValue> value = co_await awaiter;
    co_return value;
}

QCoro::Task<bool> ApplicationUpdateUi::offerUpdate(AppcastItem update, QString runningVersion) {
    codec::EncodableMap arguments;
    arguments.set(wire::kVersion, update.version.toStdString());
    arguments.set(wire::kBuildNumber, update.buildNumber.toStdString());
    arguments.set(wire::kRunningVersion, runningVersion.toStdString());
    // The notes come from the network: the application gets them as plain text only.
    const QString notes = QTextDocumentFragment::fromHtml(update.releaseNotesHtml).toPlainText().trimmed();
    // Example: "<p>Fixes &amp; <b>speed</b></p>" is sent as "Fixes & speed".
    arguments.set(wire::kReleaseNotes, notes.toStdString());
    const std::optional<codec::EncodableValue> answer =
        co_await ask(wire::kShowUpdateOffer, std::move(arguments));
    if (!answer) {
        const bool accepted = co_await fallback_->offerUpdate(std::move(update), std::move(runningVersion));
        co_return accepted;
    }
    // Only a bool true accepts; false, another type or null declines without asking the fallback.
    const bool* accepted = answer->getIf<bool>();
    co_return accepted&&* accepted;
}

QCoro::Task<> ApplicationUpdateUi::showUpToDate(QString runningVersion) {
    codec::EncodableMap arguments;
    arguments.set(wire::kRunningVersion, runningVersion.toStdString());
    const std::optional<codec::EncodableValue> answer =
        co_await ask(wire::kShowUpToDate, std::move(arguments));
    // Any answer, whatever its value, counts as shown; only no answer goes to the fallback.
    if (!answer)
        co_await fallback_->showUpToDate(std::move(runningVersion));
}

}  // namespace orvela::relivo
