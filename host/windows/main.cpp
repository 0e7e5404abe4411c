// orvela.exe: opens the main window with the engine and the application from the folder "data"
// beside the program, registers the native plug-ins and runs the message loop until the window
// is closed. Exit code 0 then; 1 when the window cannot be opened (the reason on the console).
#include "engine/client/engine_project.h"
#include "host/windows/command_line.h"
#include "host/windows/console.h"
#include "host/windows/main_window.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kDataFolder = "data";

// The folder the engine resolves the project's relative paths against.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

bool dataFolderPresent() {
    const std::wstring folder = programFolder() + L"\\data";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    std::fprintf(stderr, "The folder \"data\" is missing beside the program (%s); reinstall Orvela.\n",
                 orvela::host::utf8FromUtf16(folder).value_or("?").c_str());
    return false;
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    orvela::host::attachConsole();
    // Plug-ins use COM on this thread; it must be ready before they load.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const orvela::host::EntryPointArguments command = orvela::host::entryPointArguments(GetCommandLineW());
    for (const int position : command.unconvertible) {
        std::fprintf(stderr,
                     "Argument %d is not valid UTF-16; the application receives it as an empty text.\n",
                     position);
    }
    if (!dataFolderPresent()) {
        CoUninitialize();
        return 1;
    }

    orvela::client::EngineProject project(kDataFolder);
    project.setEntryPointArguments(command.arguments);

    orvela::host::MainWindow window(project);
    if (!window.open(L"Orvela", {10, 10}, {1280, 720})) {
        window.destroy();
        CoUninitialize();
        return 1;
    }
    window.setQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.destroy();
    return 0;
}
