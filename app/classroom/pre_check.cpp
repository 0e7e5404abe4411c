/*
 * Runs the lesson pre-check for the classroom controller. runPreCheck awaits the repository's
 * check and measures the round trip on the local clock. On success it passes the server time and
 * that round trip to the ServerClock. On failure it may set a connection status, then hands the
 * error to reportFailure. reportFailure sorts the error by API status code and business code into
 * status text, a dialog action or a sign-out. If the owner is gone, or the answer is no longer
 * wanted, the coroutine ends with none before touching the clock or the host.
 */
#include "app/classroom/pre_check.h"

#include "app/account/api_exception.h"
#include "app/shell/logger.h"

#include <QPointer>

namespace orvela::classroom {

namespace {

// Non-API errors, and API errors other than 400, 401 and 403, all end in the check error dialog
// with a message. Only a 400 with a known code also sets a persistent status line.
void reportFailure(const Error& error, PreCheckHost& host) {
    const auto api = errorAs<account::ApiException>(error);
    if (!api) {
        host.emitAction(
            UIActionType::showChatCheckErrorDialog,
            UIActionPayload{{QStringLiteral("message"), error ? error->toString() : QStringLiteral("null")}});
        return;
    }
    const std::optional<account::ApiErrorDetail>& detail = api->detail();
    // The log is written before branching, so every API failure is recorded, including those that
    // lead to a sign-out.
    appLogger().error(QStringLiteral("ChatCheck failed: statusCode=%1, detail=%2")
                          .arg(api->statusCode())
                          .arg(detail ? detail->toString() : QStringLiteral("null")));
    switch (api->statusCode()) {
        case 400: {
            // A missing code becomes an empty string, which matches no known code and falls to the
            // generic dialog.
            const QString code = api->code().value_or(QString());
            if (code == QLatin1String("INSUFFICIENT_BALANCE")) {
                host.setStatus(QStringLiteral("余额不足"), true);
                host.emitAction(UIActionType::showChatInsufficientBalanceDialog, std::nullopt);
            } else if (code == QLatin1String("NO_SCHEDULE")) {
                host.setStatus(QStringLiteral("无可用课程计划"), true);
                host.emitAction(UIActionType::showChatNoScheduleDialog, std::nullopt);
            } else if (code == QLatin1String("TRIAL_OVER")) {
                host.setStatus(QStringLiteral("试用已结束"), true);
                host.emitAction(UIActionType::showChatTrialOverDialog, std::nullopt);
            } else {
                // Example: a 400 with an unknown code and no detail shows "Status code: 400".
                const QString message =
                    detail ? detail->toString() : QStringLiteral("Status code: %1").arg(api->statusCode());
                host.emitAction(UIActionType::showChatCheckErrorDialog,
                                UIActionPayload{{QStringLiteral("message"), message}});
            }
            return;
        }
        // Both statuses mean the session is no longer accepted: no dialog is raised, and the host
        // signs out.
        case 401:
        case 403:
            host.signOutKickedByOtherClient();
            return;
        default:
            host.emitAction(UIActionType::showChatCheckErrorDialog,
                            UIActionPayload{{QStringLiteral("message"), api->toString()}});
            return;
    }
}

}  // namespace

QCoro::Task<std::optional<ChatCheckResult>> runPreCheck(ChatRepository& repository, ServerClock& clock,
                                                        PreCheckHost& host, QObject* owner, bool showStatus,
                                                        PreCheckWanted wanted) {
    const QPointer<QObject> guard(owner);
    // Taken before the request starts: sent at 10.000 s and received at 10.180 s gives a round
    // trip of 180 ms.
    const QDateTime sent = clock.localNow();
    const Result<ChatCheckResult> result = co_await repository.check();
    // With the owner gone, clock and host may be destroyed, so the coroutine returns before
    // touching either.
    if (!guard)
        co_return std::nullopt;
    // An empty `wanted` counts as always wanted.
    if (wanted && !wanted()) {
        appLogger().debug(QStringLiteral("Dropped a superseded lesson check"));
        co_return std::nullopt;
    }
    const QDateTime received = clock.localNow();
    const qint64 roundTripMs = sent.msecsTo(received);
    appLogger().debug(QStringLiteral("Chat check RTT: %1 ms").arg(roundTripMs));

    if (result) {
        const ChatCheckResult& check = result.value();
        // Only a successful, still-wanted answer moves the clock; the measured round trip goes
        // with the server time.
        clock.update(check.serverTime, std::chrono::milliseconds(roundTripMs));
        appLogger().debug(QStringLiteral("serverTime=%1, localTime=%2, adjustedTime=%3")
                              .arg(dateTimeText(check.serverTime.toLocalTime()),
                                   dateTimeText(clock.localNow().toLocalTime()),
                                   dateTimeText(clock.adjustedNow().toLocalTime())));
        co_return check;
    }

    // showStatus lets a caller check quietly. The failure is still reported below, and a 400
    // business code then replaces this text with its own.
    if (showStatus)
        host.setStatus(QStringLiteral("连接失败"), true);
    reportFailure(result.error(), host);
    co_return std::nullopt;
}

}  // namespace orvela::classroom
