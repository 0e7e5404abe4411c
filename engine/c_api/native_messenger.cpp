// The C interface of the messenger and of plug-in registrars.
#include "engine/c_api/native_messenger.h"

#include "engine/c_api/orvela_messenger.h"
#include "engine/channel_hub.h"
#include "engine/engine.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using orvela::engine::Bytes;
using orvela::engine::ChannelHub;
using orvela::engine::ResponseId;
using orvela::engine::Side;

namespace {

// Response ids travel through C as pointer values. The id is widened to a pointer-sized integer
// and reinterpreted, and idOf reverses this. The handle is never dereferenced.
const OrvelaMessageResponseHandle* handleFor(ResponseId id) {
    return reinterpret_cast<const OrvelaMessageResponseHandle*>(static_cast<std::uintptr_t>(id));
}

ResponseId idOf(const OrvelaMessageResponseHandle* handle) {
    return static_cast<ResponseId>(reinterpret_cast<std::uintptr_t>(handle));
}

// The hub while the engine runs; UI-thread callers may use it until they return.
ChannelHub* hubOf(OrvelaMessengerRef messenger) {
    if (!messenger)
        return nullptr;
    // detachNativeMessenger nulls the hub under this same mutex, so the reader sees either the
    // live hub or null.
    std::lock_guard lock(messenger->mutex);
    return messenger->hub;
}

Bytes copyOf(const uint8_t* data, size_t size) {
    // A null pointer or a zero size both give an empty message.
    return size && data ? Bytes(data, data + size) : Bytes();
}

// A posted task's callbacks; the release hook runs once, whether or not the task ran.
struct PostedTask {
    PostedTask(OrvelaTaskCallback task, OrvelaTaskCallback release, void* userData)
        : task(task), release(release), userData(userData) {}
    PostedTask(const PostedTask&) = delete;
    PostedTask& operator=(const PostedTask&) = delete;

    OrvelaTaskCallback task;
    OrvelaTaskCallback release;
    void* userData;

    // This runs when the last shared_ptr copy goes. That is after the queued lambda has run and
    // been destroyed, when Qt drops the event unrun, or at once when posting fails.
    ~PostedTask() {
        if (release)
            release(userData);
    }
};

}  // namespace

namespace orvela::engine {

OrvelaMessengerRef createNativeMessenger(ChannelHub* hub) {
    // The new messenger starts with a reference count of one, the engine's.
    auto* messenger = new OrvelaMessenger;
    messenger->hub = hub;
    return messenger;
}

void detachNativeMessenger(OrvelaMessengerRef messenger) {
    {
        std::lock_guard lock(messenger->mutex);
        // The hub is cleared under the mutex before the engine's reference is released. Threads
        // holding the lock therefore see a stable state, and the object lives on while hosts keep
        // references.
        messenger->hub = nullptr;
    }
    OrvelaMessengerRelease(messenger);
}

}  // namespace orvela::engine

extern "C" {

bool OrvelaMessengerSend(OrvelaMessengerRef messenger, const char* channel, const uint8_t* message,
                         size_t message_size) {
    return OrvelaMessengerSendWithReply(messenger, channel, message, message_size, nullptr, nullptr);
}

bool OrvelaMessengerSendWithReply(OrvelaMessengerRef messenger, const char* channel, const uint8_t* message,
                                  size_t message_size, OrvelaBinaryReply reply, void* user_data) {
    ChannelHub* hub = hubOf(messenger);
    if (!hub || !channel)
        return false;
    // An empty onReply tells the hub that no reply is wanted. The C callback is wrapped only when
    // one is given.
    ChannelHub::ReplyCallback onReply;
    if (reply) {
        onReply = [reply, user_data](Bytes bytes) {
            reply(bytes.data(), bytes.size(), user_data);
        };
    }
    // The message bytes are copied, so the caller's buffer may be reused as soon as this returns.
    return hub->send(Side::native, channel, copyOf(message, message_size), std::move(onReply));
}

void OrvelaMessengerSendResponse(OrvelaMessengerRef messenger, const OrvelaMessageResponseHandle* handle,
                                 const uint8_t* data, size_t data_size) {
    // Once the engine is gone, the answer is dropped without a message.
    if (ChannelHub* hub = hubOf(messenger))
        hub->respond(idOf(handle), copyOf(data, data_size));
}

void OrvelaMessengerSetCallback(OrvelaMessengerRef messenger, const char* channel,
                                OrvelaMessageCallback callback, void* user_data) {
    ChannelHub* hub = hubOf(messenger);
    if (!hub || !channel)
        return;
    if (!callback) {
        hub->setHandler(Side::native, channel, {});
        return;
    }
    hub->setHandler(
        Side::native, channel,
        [messenger, callback, user_data, name = std::string(channel)](Bytes bytes, ResponseId id) {
            // The OrvelaMessage and the pointers it holds are valid only during this callback.
            // bytes is destroyed when the handler returns.
            const OrvelaMessage message{sizeof(OrvelaMessage), name.c_str(), bytes.data(), bytes.size(),
                                        handleFor(id)};
            callback(messenger, &message, user_data);
        });
}

OrvelaMessengerRef OrvelaMessengerAddRef(OrvelaMessengerRef messenger) {
    if (messenger)
        messenger->references.fetch_add(1);
    return messenger;
}

void OrvelaMessengerRelease(OrvelaMessengerRef messenger) {
    // fetch_sub returns the previous count, so only the caller that takes it from one to zero
    // deletes the messenger.
    if (messenger && messenger->references.fetch_sub(1) == 1)
        delete messenger;
}

bool OrvelaMessengerIsAvailable(OrvelaMessengerRef messenger) {
    return hubOf(messenger) != nullptr;
}

OrvelaMessengerRef OrvelaMessengerLock(OrvelaMessengerRef messenger) {
    // Holding this recursive mutex keeps detachNativeMessenger from clearing the hub. The same
    // thread may still call other messenger functions, which lock it again.
    if (messenger)
        messenger->mutex.lock();
    return messenger;
}

void OrvelaMessengerUnlock(OrvelaMessengerRef messenger) {
    if (messenger)
        messenger->mutex.unlock();
}

bool OrvelaMessengerPostTask(OrvelaMessengerRef messenger, OrvelaTaskCallback task,
                             OrvelaTaskCallback release, void* user_data) {
    // PostedTask is built before any check. When posting fails, the shared_ptr dies on return and
    // the release hook runs on the calling thread.
    auto posted = std::make_shared<PostedTask>(task, release, user_data);
    if (!messenger)
        return false;
    std::lock_guard lock(messenger->mutex);
    if (!messenger->hub)
        return false;
    // If the hub goes before the event runs, Qt drops the event and with it the last reference.
    QMetaObject::invokeMethod(
        messenger->hub,
        [posted] {
            if (posted->task)
                posted->task(posted->userData);
        },
        Qt::QueuedConnection);
    return true;
}

OrvelaMessengerRef OrvelaPluginRegistrarGetMessenger(OrvelaPluginRegistrarRef registrar) {
    return registrar ? registrar->engine->nativeMessenger() : nullptr;
}

OrvelaViewRef OrvelaPluginRegistrarGetView(OrvelaPluginRegistrarRef registrar) {
    return registrar ? reinterpret_cast<OrvelaViewRef>(registrar->engine->view()) : nullptr;
}

void OrvelaPluginRegistrarSetDestructionHandler(OrvelaPluginRegistrarRef registrar,
                                                OrvelaRegistrarDestroyed callback, void* user_data) {
    if (!registrar)
        return;
    // A null callback is stored as well, which clears the hook.
    registrar->onDestroyed = callback;
    registrar->userData = user_data;
}

}  // extern "C"
