/* The engine's C interface for hosts: create an engine from its project, show it in a view,
 * drive frames, and hand plug-ins their registrars.
 *
 * The engine loads the compiled application (app.so), calls its entry point with the entry-point
 * arguments, and carries channel messages between the application and native plug-ins.
 * Thread contract: UI thread only; a QApplication must exist before an engine is created. */
#ifndef ORVELA_ENGINE_C_API_ENGINE_H_
#define ORVELA_ENGINE_C_API_ENGINE_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "engine/c_api/orvela_export.h"
#include "engine/c_api/orvela_messenger.h"
#include "engine/c_api/orvela_plugin_registrar.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the engine is given. Relative paths are resolved against the executable's folder. */
typedef struct OrvelaEngineProperties {
    size_t struct_size;           /* sizeof(OrvelaEngineProperties) */
    const char* assets_path;      /* the application's asset folder */
    const char* icu_data_path;    /* kept for hosts that carry one; the engine uses the system's ICU */
    const char* app_library_path; /* the compiled application, e.g. "data/app.so" */
    const char* entry_point;      /* the entry point's symbol; NULL or "" for "orvela_app_main" */
    int entry_point_argc;         /* the entry-point arguments, UTF-8, without the program name */
    const char* const* entry_point_argv;
} OrvelaEngineProperties;

typedef void (*OrvelaVoidCallback)(void* user_data);

/* An engine that is not yet running, or NULL (with the reason on standard error). */
ORVELA_ENGINE_EXPORT OrvelaEngineRef OrvelaEngineCreate(const OrvelaEngineProperties* properties);
/* Shuts the engine down: the application's views go, then the plug-ins, then the messenger. */
ORVELA_ENGINE_EXPORT bool OrvelaEngineDestroy(OrvelaEngineRef engine);
/* Loads the application library and calls its entry point (NULL: the project's). */
ORVELA_ENGINE_EXPORT bool OrvelaEngineRun(OrvelaEngineRef engine, const char* entry_point);
ORVELA_ENGINE_EXPORT void OrvelaEngineReloadSystemFonts(OrvelaEngineRef engine);
/* The registrar for a plug-in, the same one for the same name. On an engine that is not running
 * it writes "Cannot get plugin registrar on an engine that isn't running; call Run first." to
 * standard error and returns NULL. */
ORVELA_ENGINE_EXPORT OrvelaPluginRegistrarRef OrvelaEngineGetPluginRegistrar(OrvelaEngineRef engine,
                                                                             const char* plugin_name);
/* The native end of the channels; owned by the engine (AddRef to keep it longer). */
ORVELA_ENGINE_EXPORT OrvelaMessengerRef OrvelaEngineGetMessenger(OrvelaEngineRef engine);
/* `callback(user_data)` runs once, on the UI thread, after the next frame has been presented.
 * Replaces a callback set earlier that has not run yet. */
ORVELA_ENGINE_EXPORT void OrvelaEngineSetNextFrameCallback(OrvelaEngineRef engine,
                                                           OrvelaVoidCallback callback, void* user_data);

/* A view of `width` x `height` physical pixels showing the engine, which it runs if it is not
 * running yet. The controller owns the engine from then on, also when creation fails (the
 * engine is then destroyed). NULL on failure, with the reason on standard error. */
ORVELA_ENGINE_EXPORT OrvelaViewControllerRef OrvelaViewControllerCreate(int width, int height,
                                                                        OrvelaEngineRef engine);
ORVELA_ENGINE_EXPORT void OrvelaViewControllerDestroy(OrvelaViewControllerRef controller);
ORVELA_ENGINE_EXPORT OrvelaEngineRef OrvelaViewControllerGetEngine(OrvelaViewControllerRef controller);
ORVELA_ENGINE_EXPORT OrvelaViewRef OrvelaViewControllerGetView(OrvelaViewControllerRef controller);
/* Schedules a frame even when nothing changed. */
ORVELA_ENGINE_EXPORT void OrvelaViewControllerForceRedraw(OrvelaViewControllerRef controller);
/* Offers an event of the host's top-level window (a QEvent* on Linux). Returns true when the
 * engine consumed it, with the result in *result. */
ORVELA_ENGINE_EXPORT bool OrvelaViewControllerHandleTopLevelEvent(OrvelaViewControllerRef controller,
                                                                  void* event, intptr_t* result);

/* The view's native window: the QWidget* to embed on Linux, the child window's HWND on Windows. */
ORVELA_ENGINE_EXPORT void* OrvelaViewGetNativeWindow(OrvelaViewRef view);

#if defined(_WIN32)
/* What OrvelaViewControllerHandleTopLevelEvent is given on Windows: one message of the host's
 * top-level window (HWND, UINT, WPARAM, LPARAM). */
typedef struct OrvelaWin32Message {
    void* window;
    unsigned int message;
    uintptr_t wparam;
    intptr_t lparam;
} OrvelaWin32Message;

/* Makes the engine's standard output and error follow a console the host has just attached or
 * created. */
ORVELA_ENGINE_EXPORT void OrvelaResyncOutputStreams(void);
/* The DPI of a monitor (an HMONITOR); 96 means 100 %. */
ORVELA_ENGINE_EXPORT unsigned int OrvelaGetDpiForMonitor(void* monitor);
#endif

#ifdef __cplusplus
}
#endif

#endif
