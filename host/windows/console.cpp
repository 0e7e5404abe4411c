#include "host/windows/console.h"

#include "engine/c_api/orvela_engine.h"

#include <windows.h>

#include <io.h>
#include <cstdio>
#include <iostream>

namespace orvela::host {

namespace {

// Whether the C stream already writes somewhere: redirected output keeps its target.
bool isBound(FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _get_osfhandle(descriptor) != -1 && _get_osfhandle(descriptor) != -2;
}

void reopenOnConsole(FILE* stream, int descriptor) {
    if (!std::freopen("CONOUT$", "w", stream))
        _dup2(_fileno(stdout), descriptor);
}

void followConsole(bool onlyUnbound) {
    if (!onlyUnbound || !isBound(stdout))
        reopenOnConsole(stdout, 1);
    if (!onlyUnbound || !isBound(stderr))
        reopenOnConsole(stderr, 2);
    std::ios::sync_with_stdio();
    OrvelaResyncOutputStreams();
}

}  // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // The parent's console: streams the parent redirected (a file, a pipe) stay as they are.
        followConsole(true);
        return;
    }
    if (IsDebuggerPresent() && AllocConsole())
        followConsole(false);
}

}  // namespace orvela::host
