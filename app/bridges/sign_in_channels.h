#pragma once
// The identity providers' channels: Huawei (authorisation request), Apple (completion and error
// callbacks) and WeChat (responses). Desktop systems have no native side for them; the services
// exist so that the login screen can be wired as on every platform. Each installs its handler
// at construction and keeps it for its lifetime.
// Thread contract: UI thread only.

#include "app/bridges/huawei_types.h"
#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace orvela::bridges {

class HuaweiSignIn final : public QObject {
    Q_OBJECT

public:
    explicit HuaweiSignIn(engine::Messenger messenger, QObject* parent = nullptr);

    // The authorisation, LoginWithHuaweiException for a native error, other failures unchanged.
    [[nodiscard]] QCoro::Task<Result<HuaweiAuthorization>> requestAuthorization() const;

private:
    engine::MethodChannel channel_;
};

class AppleSignIn final : public QObject {
    Q_OBJECT

public:
    explicit AppleSignIn(engine::Messenger messenger, QObject* parent = nullptr);

private:
    engine::MethodChannel channel_;
};

class WechatSdk final : public QObject {
    Q_OBJECT

public:
    WechatSdk(engine::Messenger messenger, QString universalLink, QObject* parent = nullptr);

    [[nodiscard]] const QString& universalLink() const { return universalLink_; }

private:
    engine::MethodChannel channel_;
    QString universalLink_;
};

}  // namespace orvela::bridges
