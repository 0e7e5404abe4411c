#pragma once
// Native code's side of a named method channel, speaking the standard method codec. A plug-in
// handles the application's calls and can call the application's handlers:
//
//   auto channel = std::make_unique<client::NativeMethodChannel>(registrar->messenger(), "permora");
//   channel->setMethodCallHandler([](const codec::MethodCall& call, std::unique_ptr<client::MethodResult>
//   result) {
//       if (call.method == "checkPermission") return result->success(1);
//       result->notImplemented();
//   });
//   channel->invokeMethod("onEvent", codec::EncodableMap{{"code", 3}});
//
// Answer each call once, on the UI thread (from another thread, post it with UiTaskRunner). A
// second answer is refused with the duplicate-response error; a result dropped unanswered answers
// empty, which the application reports as a missing plug-in.

#include "engine/client/binary_messenger.h"
#include "engine/codec/encodable_value.h"
#include "engine/codec/standard_method_codec.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvela::client {

// The answer to one method call.
class MethodResult {
public:
    virtual ~MethodResult() = default;

    void success(const codec::EncodableValue& result = {}) { onSuccess(result); }
    void error(const std::string& code, std::optional<std::string> message = std::nullopt,
               const codec::EncodableValue& details = {}) {
        onError(codec::MethodError{code, std::move(message), details, std::nullopt});
    }
    void notImplemented() { onNotImplemented(); }

protected:
    virtual void onSuccess(const codec::EncodableValue& result) = 0;
    virtual void onError(const codec::MethodError& error) = 0;
    virtual void onNotImplemented() = 0;
};

// A result that calls the given functions; any of them may be empty. For invokeMethod replies.
class MethodResultFunctions final : public MethodResult {
public:
    using Success = std::function<void(const codec::EncodableValue& result)>;
    using Error = std::function<void(const codec::MethodError& error)>;
    using NotImplemented = std::function<void()>;

    MethodResultFunctions(Success success, Error error, NotImplemented notImplemented)
        : success_(std::move(success)),
          error_(std::move(error)),
          notImplemented_(std::move(notImplemented)) {}

protected:
    void onSuccess(const codec::EncodableValue& result) override {
        if (success_)
            success_(result);
    }
    void onError(const codec::MethodError& error) override {
        if (error_)
            error_(error);
    }
    void onNotImplemented() override {
        if (notImplemented_)
            notImplemented_();
    }

private:
    Success success_;
    Error error_;
    NotImplemented notImplemented_;
};

class NativeMethodChannel {
public:
    using MethodCallHandler =
        std::function<void(const codec::MethodCall& call, std::unique_ptr<MethodResult> result)>;

    // `messenger` must outlive the channel.
    NativeMethodChannel(BinaryMessenger* messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}

    [[nodiscard]] const std::string& name() const { return name_; }

    // Calls the application's handler; `result` (optional) receives its answer later. A reply
    // that cannot be decoded arrives as error "undecodable-reply".
    void invokeMethod(const std::string& method, codec::EncodableValue arguments = {},
                      std::unique_ptr<MethodResult> result = nullptr) const;
    // Handles the application's calls; an empty handler removes it. A message that is not a
    // method call is answered with error "malformed-call".
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    BinaryMessenger* messenger_;
    std::string name_;
};

}  // namespace orvela::client
