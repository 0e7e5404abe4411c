#pragma once
// The service's web pages ("/terms/", "/privacy/", "/app/wechat/", in Chinese) and the
// avatars it serves for the accounts' "avatarUrl" (a drawn face on the account's colour).

#include <QByteArray>
#include <QString>

namespace orvela::devserver {

[[nodiscard]] QByteArray termsPage();
[[nodiscard]] QByteArray privacyPage();
[[nodiscard]] QByteArray wechatPage();
// A 128×128 PNG; `color` is "#RRGGBB".
[[nodiscard]] QByteArray avatarPng(const QString& color);

}  // namespace orvela::devserver
