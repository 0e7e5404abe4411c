#pragma once
// What the engine hands the compiled application's entry point. data/app.so exports
//
//   extern "C" int orvela_app_main(orvela::engine::AppContext* context);
//
// which the engine calls once, on the UI thread, when it runs. The entry point builds its view
// tree inside `rootView`, opens its method channels on `messenger`, and returns 0; anything
// else stops the engine (the application says why on standard error first). The context and the
// root view live until the engine shuts down; the root view's `destroyed` signal marks the end.

#include "engine/messenger.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace orvela::engine {

struct AppContext {
    // The entry-point arguments, decoded from UTF-8, without the program name.
    QStringList arguments;
    // The application's asset folder (absolute).
    QString assetsPath;
    // The view the application builds its widgets into.
    QWidget* rootView = nullptr;
    // The application's end of the channels to native code.
    Messenger messenger;
};

// The symbol the engine calls when the engine project names no other.
inline constexpr char kDefaultEntryPoint[] = "orvela_app_main";

// The entry point's type (exported with C linkage).
using AppEntryPoint = int (*)(AppContext* context);

}  // namespace orvela::engine
