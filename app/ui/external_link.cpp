/*
 * Awaits the injected launcher and, unless it reports that the address was opened, shows an alert
 * naming the address; a platform error is also logged.
 */
#include "app/ui/external_link.h"

#include "app/shell/logger.h"
#include "app/ui/alert.h"

#include <QPointer>
#include <QWidget>

namespace orvela::ui {

QCoro::Task<> openExternalLink(QWidget* context, QUrl url, LinkLauncher launch) {
    // The guard lets the alert be skipped if the context widget is destroyed during the launch.
    QPointer<QWidget> guard(context);
    bool opened = false;
    if (launch) {
        // Named tasks and options: GCC 12 can destroy temporaries of a co_await expression twice.
        QCoro::Task<Result<bool>> launching = launch(url);
        const Result<bool> result = co_await std::move(launching);
        // A successful call that reports false still reaches the alert, just without a log line.
        opened = result.isOk() && result.value();
        if (result.isError())
            appLogger().warning(QStringLiteral("Failed to open link"), result.error());
    }
    if (opened || !guard)
        co_return;
    AlertOptions options{
        .title = QStringLiteral("无法打开链接"),
        .content = QStringLiteral("无法打开链接：") + url.toString(),
    };
    QCoro::Task<bool> alert = showAlert(guard, std::move(options));
    co_await std::move(alert);
}

}  // namespace orvela::ui
