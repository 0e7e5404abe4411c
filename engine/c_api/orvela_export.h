/* Export marker and the opaque handles shared by the engine's C interface. */
#ifndef ORVELA_ENGINE_C_API_EXPORT_H_
#define ORVELA_ENGINE_C_API_EXPORT_H_

#if defined(_WIN32)
#ifdef ORVELA_ENGINE_BUILDING
#define ORVELA_ENGINE_EXPORT __declspec(dllexport)
#else
#define ORVELA_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define ORVELA_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

/* A plug-in's registration function is exported from its library with this marker; plug-in
 * targets define ORVELA_PLUGIN_BUILDING. */
#if defined(_WIN32)
#ifdef ORVELA_PLUGIN_BUILDING
#define ORVELA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ORVELA_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define ORVELA_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef struct OrvelaEngine* OrvelaEngineRef;
typedef struct OrvelaViewController* OrvelaViewControllerRef;
typedef struct OrvelaView* OrvelaViewRef;
typedef struct OrvelaMessenger* OrvelaMessengerRef;
typedef struct OrvelaPluginRegistrar* OrvelaPluginRegistrarRef;

#endif
