/* The channel transport for native code: send messages to the application's channel handlers,
 * receive messages from the application's channels, and answer them.
 *
 * Thread contract: every function except AddRef, Release, Lock, Unlock, IsAvailable and
 * PostTask must be called on the UI thread; off it they refuse with a message on standard
 * error. Native threads hand their work to the UI thread with OrvelaMessengerPostTask. */
#ifndef ORVELA_ENGINE_C_API_MESSENGER_H_
#define ORVELA_ENGINE_C_API_MESSENGER_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "engine/c_api/orvela_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Identifies one delivered message until it is answered. Never dereferenced. */
typedef struct OrvelaMessageResponseHandle OrvelaMessageResponseHandle;

/* A message from the application, valid only during the callback that receives it. */
typedef struct OrvelaMessage {
    size_t struct_size; /* sizeof(OrvelaMessage) */
    const char* channel;
    const uint8_t* message;
    size_t message_size;
    /* Answer it exactly once with OrvelaMessengerSendResponse (an empty answer means "not handled"). */
    const OrvelaMessageResponseHandle* response_handle;
} OrvelaMessage;

typedef void (*OrvelaMessageCallback)(OrvelaMessengerRef messenger, const OrvelaMessage* message,
                                      void* user_data);
/* The reply to a message sent with OrvelaMessengerSendWithReply; data_size 0 when the
 * application had no handler. The data is valid only during the call. */
typedef void (*OrvelaBinaryReply)(const uint8_t* data, size_t data_size, void* user_data);
typedef void (*OrvelaTaskCallback)(void* user_data);

/* Sends to the application's handler of `channel`; the reply, if any, is dropped. */
ORVELA_ENGINE_EXPORT bool OrvelaMessengerSend(OrvelaMessengerRef messenger, const char* channel,
                                              const uint8_t* message, size_t message_size);
/* Sends and calls `reply` once, later, on the UI thread. While the engine runs the reply always
 * comes; if the engine shuts down first it never does. */
ORVELA_ENGINE_EXPORT bool OrvelaMessengerSendWithReply(OrvelaMessengerRef messenger, const char* channel,
                                                       const uint8_t* message, size_t message_size,
                                                       OrvelaBinaryReply reply, void* user_data);
/* Answers a delivered message. A second answer to one message is refused with
 * "Error: Response can be set only once. Ignoring duplicate response." on standard error. */
ORVELA_ENGINE_EXPORT void OrvelaMessengerSendResponse(OrvelaMessengerRef messenger,
                                                      const OrvelaMessageResponseHandle* handle,
                                                      const uint8_t* data, size_t data_size);
/* Sets the native handler of `channel`, replacing any earlier one; a NULL callback removes it. */
ORVELA_ENGINE_EXPORT void OrvelaMessengerSetCallback(OrvelaMessengerRef messenger, const char* channel,
                                                     OrvelaMessageCallback callback, void* user_data);

/* Reference counting: the messenger object outlives the engine while references remain. */
ORVELA_ENGINE_EXPORT OrvelaMessengerRef OrvelaMessengerAddRef(OrvelaMessengerRef messenger);
ORVELA_ENGINE_EXPORT void OrvelaMessengerRelease(OrvelaMessengerRef messenger);
/* Whether the engine behind the messenger still runs. Stable while the lock is held. */
ORVELA_ENGINE_EXPORT bool OrvelaMessengerIsAvailable(OrvelaMessengerRef messenger);
/* A recursive lock that keeps the engine from shutting down the messenger while held. */
ORVELA_ENGINE_EXPORT OrvelaMessengerRef OrvelaMessengerLock(OrvelaMessengerRef messenger);
ORVELA_ENGINE_EXPORT void OrvelaMessengerUnlock(OrvelaMessengerRef messenger);

/* From any thread: runs `task(user_data)` later on the UI thread while the engine runs.
 * `release(user_data)`, if given, runs exactly once afterwards, or instead of the task when the
 * engine is gone (then possibly on the calling thread). Returns false when the engine is gone. */
ORVELA_ENGINE_EXPORT bool OrvelaMessengerPostTask(OrvelaMessengerRef messenger, OrvelaTaskCallback task,
                                                  OrvelaTaskCallback release, void* user_data);

#ifdef __cplusplus
}
#endif

#endif
