#pragma once
// The application's side of a named method channel to native code, speaking the standard
// method codec.
//
//   engine::MethodChannel channel(context->messenger, QStringLiteral("permora"));
//   const engine::MethodResponse r = co_await channel.invokeMethod(QStringLiteral("check"), 1);
//   if (r.kind() == engine::MethodResponse::Kind::notImplemented) ...   // no plug-in handler
//
//   channel.setMethodCallHandler([](codec::MethodCall call) -> QCoro::Task<engine::MethodResponse> {
//       co_return engine::MethodResponse::success();
//   }, this);
//
// invokeMethod comes back through the event loop, never inside the call. If the engine has gone
// it answers notImplemented at once; if the engine goes while a call waits, the call never comes
// back (guard the awaiting object as usual). A handler's task is kept running until it answers;
// an exception it throws is answered as error "error" with its text.
// Thread contract: UI thread only.

#include "engine/codec/encodable_value.h"
#include "engine/codec/standard_method_codec.h"
#include "engine/messenger.h"
#include "engine/method_response.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace orvela::engine {

class MethodChannel {
public:
    using CallHandler = std::function<QCoro::Task<MethodResponse>(codec::MethodCall call)>;

    MethodChannel(Messenger messenger, QString name) : messenger_(messenger), name_(std::move(name)) {}

    [[nodiscard]] const QString& name() const { return name_; }

    [[nodiscard]] QCoro::Task<MethodResponse> invokeMethod(QString method,
                                                           codec::EncodableValue arguments = {}) const;

    // Handles calls from native code on this channel. With a context, calls that arrive after the
    // context is destroyed are answered as not implemented. An empty handler removes it.
    void setMethodCallHandler(CallHandler handler, QObject* context = nullptr) const;

private:
    Messenger messenger_;
    QString name_;
};

}  // namespace orvela::engine
