#pragma once
// Opens an address in the desktop's default handler; when that fails, tells the user with the
// "无法打开链接" alert. The launcher comes from the composition root (the URL launcher bridge),
// so screens and tests do not depend on the platform.
//
//   co_await ui::openExternalLink(this, settings.privacyPolicyUrl, launcher);
//
// Thread contract: UI thread only.

#include "app/shell/result.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

class QWidget;

namespace orvela::ui {

// Whether the address was handed to a program; an error when the platform call failed.
using LinkLauncher = std::function<QCoro::Task<Result<bool>>(QUrl)>;

QCoro::Task<> openExternalLink(QWidget* context, QUrl url, LinkLauncher launch);

}  // namespace orvela::ui
