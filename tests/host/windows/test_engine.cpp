// A stand-in for the engine library with the same C interface, for running the Windows host
// under Wine: it creates a real child window as the view, "presents" a frame when asked to
// redraw and then runs the next-frame callback, and records every call the host makes (see
// test_log.h).
//
// Environment:
//   ORVELA_TEST_ENGINE_FAIL   "engine": creation fails; "view-controller": the view controller
//                             cannot be created; "view": the controller has no view.
//   ORVELA_TEST_SCRIPT        steps run once the window is shown, separated by spaces:
//     rect                    record the window's rectangle, its client size and the view's
//     resize:W:H              resize the window to W x H physical pixels
//     minmax                  send WM_GETMINMAXINFO with marked limits and record them
//     dpi:D:L:T:R:B           send WM_DPICHANGED for D dpi with the suggested rectangle
//     theme:0|1|none          set (or delete) "AppsUseLightTheme", then send
//                             WM_DWMCOLORIZATIONCOLORCHANGED
//     font                    send WM_FONTCHANGE
//     probe                   send a message the engine consumes, and record the result
//     activate                take the focus away, activate the window, record who has it
//     close                   close the window
#include "tests/host/windows/test_engine.h"
#include "engine/c_api/orvela_engine.h"
#include "tests/host/windows/test_log.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using orvela::testing::record;

// Holds only a reference count that starts at 1; AddRef and Release change the count and nothing
// frees the messenger, which lives inside its engine and goes away with it.
struct OrvelaMessenger {
    int references = 1;
};

struct OrvelaPluginRegistrar {
    std::string name;
};

struct OrvelaEngine {
    std::string appLibrary;
    bool running = false;
    OrvelaMessenger messenger;
    // Keyed by plug-in name, so asking twice for the same name yields the same registrar pointer,
    // which stays valid until the engine is deleted.
    std::map<std::string, std::unique_ptr<OrvelaPluginRegistrar>> registrars;
    // At most one pending next-frame callback: setting it again replaces the old one, and the
    // present handler clears it before calling it.
    OrvelaVoidCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
};

struct OrvelaView {
    HWND window = nullptr;
};

// The view is embedded, so an OrvelaView pointer handed out points into the controller and dies
// with it. When hasView is false the window still exists, but GetView answers null.
struct OrvelaViewController {
    OrvelaEngine* engine = nullptr;
    OrvelaView view;
    bool hasView = true;
};

namespace {

// Private messages on the view window: the present message is posted by ForceRedraw, and the
// script message is posted once, after the first present.
constexpr UINT kPresentMessage = WM_APP + 1;
constexpr UINT kScriptMessage = WM_APP + 2;
// A top-level message this engine consumes, answering kProbeResult.
constexpr UINT kProbeMessage = WM_APP + 0x77;
constexpr LRESULT kProbeResult = 4242;
constexpr const wchar_t* kViewClass = L"OrvelaTestEngineView";

// The most recently created controller. The script steps, the registrar getters and the
// messenger's availability all read it, and destroying that controller clears it so that messages
// still queued do nothing.
OrvelaViewController* liveController = nullptr;
// Makes the script start only once, after the first presented frame, rather than on every redraw.
bool scriptDone = false;

// Answers empty when the variable is unset, empty or longer than the buffer. For a value that is
// too long, GetEnvironmentVariableA returns the size it needs, which is at least 1024, so the
// second test fails.
std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

// Turns a null C string into an empty one so it can be concatenated into record lines.
std::string text(const char* value) {
    return value ? value : "";
}

// The root ancestor of the view, which is the host's window once the host has adopted the view;
// null when no controller is live.
HWND topLevel() {
    return liveController ? GetAncestor(liveController->view.window, GA_ROOT) : nullptr;
}

// Answers "none" for a null window or when the class name cannot be read. Otherwise it converts
// the name to UTF-8, cut to fit 128 bytes.
std::string className(HWND window) {
    wchar_t name[128] = {};
    if (!window || !GetClassNameW(window, name, 128))
        return "none";
    char narrow[128] = {};
    WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return narrow;
}

// Formats left, top, width, height; for example, RECT{10, 10, 1290, 730} gives "10 10 1280 720".
std::string describe(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           " " + std::to_string(r.bottom - r.top);
}

// Parses the colon-separated integers after the first colon: "dpi:144:100:120:2020:1200" gives
// {144, 100, 120, 2020, 1200}. atoi turns a part that is not a number into 0.
std::vector<int> numbers(const std::string& step) {
    std::vector<int> values;
    std::stringstream parts(step.substr(step.find(':') + 1));
    std::string part;
    while (std::getline(parts, part, ':')) values.push_back(std::atoi(part.c_str()));
    return values;
}

// "none" deletes the value and "0" writes 0; any other text writes 1.
void setTheme(const std::string& value) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (value == "none") {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
        return;
    }
    const DWORD light = value == "0" ? 0 : 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
}

// Expects a live controller; runScript checks for one before each step.
void runStep(const std::string& step) {
    HWND top = topLevel();
    HWND view = liveController->view.window;
    if (step == "rect") {
        RECT window{}, client{}, child{};
        GetWindowRect(top, &window);
        GetClientRect(top, &client);
        GetWindowRect(view, &child);
        // Converts the view's screen rectangle into the top-level window's client coordinates, so
        // its left and top are offsets within the client area. The two points are the RECT's
        // corners.
        MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&child), 2);
        record("window " + describe(window));
        record("client " + describe(client));
        record("view " + describe(child));
    } else if (step.rfind("resize:", 0) == 0) {
        const std::vector<int> size = numbers(step);
        // Position and Z order stay as they are. The size is in physical pixels, and the host's
        // minimum tracking size can make the result larger.
        SetWindowPos(top, nullptr, 0, 0, size.at(0), size.at(1), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (step == "minmax") {
        MINMAXINFO limits{};
        // Marked values that the host has no reason to produce, so the record shows which fields
        // the host's handler overwrote.
        limits.ptMaxSize = {3001, 3002};
        limits.ptMaxPosition = {-7, -8};
        limits.ptMinTrackSize = {1, 2};
        limits.ptMaxTrackSize = {4001, 4002};
        SendMessageW(top, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        record("minmax min " + std::to_string(limits.ptMinTrackSize.x) + "x" +
               std::to_string(limits.ptMinTrackSize.y) + " max " + std::to_string(limits.ptMaxSize.x) + "x" +
               std::to_string(limits.ptMaxSize.y) + " at " + std::to_string(limits.ptMaxPosition.x) + "," +
               std::to_string(limits.ptMaxPosition.y) + " track " + std::to_string(limits.ptMaxTrackSize.x) +
               "x" + std::to_string(limits.ptMaxTrackSize.y));
    } else if (step.rfind("dpi:", 0) == 0) {
        const std::vector<int> values = numbers(step);
        RECT suggested{values.at(1), values.at(2), values.at(3), values.at(4)};
        // Both words of wParam carry the same DPI. The suggested rectangle is left, top, right,
        // bottom, so "100:120:2020:1200" means 1920 x 1080 at 100,120.
        SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(values.at(0), values.at(0)),
                     reinterpret_cast<LPARAM>(&suggested));
    } else if (step.rfind("theme:", 0) == 0) {
        setTheme(step.substr(6));
        SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    } else if (step == "font") {
        SendMessageW(top, WM_FONTCHANGE, 0, 0);
    } else if (step == "probe") {
        record("probe " + std::to_string(SendMessageW(top, kProbeMessage, 0, 0)));
    } else if (step == "activate") {
        // Focus is cleared first, so a "focus view" line shows that the host's activation handling
        // moved the focus to the view.
        SetFocus(nullptr);
        SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
        record(std::string("focus ") + (GetFocus() == view ? "view" : className(GetFocus())));
    } else if (step == "close") {
        // Posted rather than sent, so the window closes only after runScript has returned to the
        // message loop.
        PostMessageW(top, WM_CLOSE, 0, 0);
    } else {
        record("unknown step " + step);
    }
}

void runScript() {
    std::stringstream steps(environment("ORVELA_TEST_SCRIPT"));
    std::string step;
    // Steps are separated by whitespace. The script stops early once the controller is gone, for
    // example when a sent message led the host to destroy it.
    while (steps >> step) {
        if (!liveController)
            return;
        runStep(step);
    }
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Records the frame and fires the one-shot callback, then records whether the top-level
        // window became visible; the host is expected to show it from that callback.
        case kPresentMessage: {
            if (!liveController)
                return 0;
            record("frame-presented");
            OrvelaEngine* engine = liveController->engine;
            if (OrvelaVoidCallback callback = engine->nextFrame) {
                engine->nextFrame = nullptr;
                callback(engine->nextFrameData);
                record(std::string("shown visible=") + (IsWindowVisible(topLevel()) ? "1" : "0"));
            }
            // The script is posted, not run here, so it starts only after the callback's effects
            // have been processed by the message loop.
            if (!scriptDone) {
                scriptDone = true;
                PostMessageW(window, kScriptMessage, 0, 0);
            }
            return 0;
        }
        case kScriptMessage:
            runScript();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT area;
            GetClientRect(window, &area);
            // A new brush is created and deleted on every paint, so no GDI object outlives the
            // message.
            HBRUSH background = CreateSolidBrush(RGB(0xF2, 0xF2, 0xF7));
            FillRect(dc, &area, background);
            DeleteObject(background);
            SetBkMode(dc, TRANSPARENT);
            DrawTextW(dc, L"测试引擎", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// The window class is registered once per process, guarded by the static flag.
HWND createView(int width, int height) {
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
        WNDCLASSEXW viewClass{};
        viewClass.cbSize = sizeof(viewClass);
        viewClass.lpfnWndProc = viewProcedure;
        viewClass.hInstance = instance;
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = kViewClass;
        registered = RegisterClassExW(&viewClass) != 0;
    }
    // A child of the message-only window until the host adopts it.
    return CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                           nullptr, instance, nullptr);
}

// The application library, resolved against the program's folder as the real engine does.
bool appLibraryPresent(const std::string& relative) {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    // Keeps the folder and its trailing separator: "C:\app\orvela.exe" becomes "C:\app\".
    path = path.substr(0, path.find_last_of(L"\\/") + 1);
    // The size includes the terminating NUL. Appending through c_str() keeps that NUL out of the
    // path.
    const int size = MultiByteToWideChar(CP_UTF8, 0, relative.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, relative.c_str(), -1, wide.data(), size);
    path += wide.c_str();
    // Any existing file or folder at the path counts as present.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

extern "C" {

// The properties are recorded before either failure check, so a failed start still leaves an
// "engine-create" line and "argument" lines.
OrvelaEngineRef OrvelaEngineCreate(const OrvelaEngineProperties* properties) {
    record("engine-create assets=" + text(properties->assets_path) +
           " icu=" + text(properties->icu_data_path) + " app=" + text(properties->app_library_path) +
           " entry=" + text(properties->entry_point));
    for (int i = 0; i < properties->entry_point_argc; ++i)
        record("argument " + std::to_string(i + 1) + " [" + text(properties->entry_point_argv[i]) + "]");
    if (environment("ORVELA_TEST_ENGINE_FAIL") == "engine") {
        std::fprintf(stderr, "Test engine: refusing to start, as asked.\n");
        return nullptr;
    }
    // With the data folder left out of the installation, this check fails and no engine is made.
    if (!appLibraryPresent(text(properties->app_library_path))) {
        std::fprintf(stderr, "Cannot load the application %s\n", text(properties->app_library_path).c_str());
        return nullptr;
    }
    auto* engine = new OrvelaEngine;
    engine->appLibrary = text(properties->app_library_path);
    return engine;
}

// Deleting the engine deletes its registrars and messenger, so pointers from GetPluginRegistrar
// and GetMessenger are invalid afterwards.
bool OrvelaEngineDestroy(OrvelaEngineRef engine) {
    record("engine-destroy");
    delete engine;
    return true;
}

// Only marks the engine running, which GetPluginRegistrar requires; the second argument is
// ignored.
bool OrvelaEngineRun(OrvelaEngineRef engine, const char*) {
    engine->running = true;
    return true;
}

void OrvelaEngineReloadSystemFonts(OrvelaEngineRef) {
    record("reload-system-fonts");
}

// Each request is recorded, including repeated ones. The registrar is created on the first request
// for a name and reused after that.
OrvelaPluginRegistrarRef OrvelaEngineGetPluginRegistrar(OrvelaEngineRef engine, const char* pluginName) {
    if (!engine->running) {
        std::fprintf(stderr,
                     "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
        return nullptr;
    }
    record("registrar " + text(pluginName));
    auto& registrar = engine->registrars[text(pluginName)];
    if (!registrar)
        registrar.reset(new OrvelaPluginRegistrar{text(pluginName)});
    return registrar.get();
}

OrvelaMessengerRef OrvelaEngineGetMessenger(OrvelaEngineRef engine) {
    return &engine->messenger;
}

// The stored callback runs on the next present message, which ForceRedraw posts.
void OrvelaEngineSetNextFrameCallback(OrvelaEngineRef engine, OrvelaVoidCallback callback, void* userData) {
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

// Takes ownership of the engine: when creation is made to fail, it destroys the engine itself, so
// the caller must not destroy it again.
OrvelaViewControllerRef OrvelaViewControllerCreate(int width, int height, OrvelaEngineRef engine) {
    record("view-controller-create " + std::to_string(width) + "x" + std::to_string(height));
    if (environment("ORVELA_TEST_ENGINE_FAIL") == "view-controller") {
        std::fprintf(stderr, "Test engine: no view controller, as asked.\n");
        OrvelaEngineDestroy(engine);
        return nullptr;
    }
    auto* controller = new OrvelaViewController;
    controller->engine = engine;
    // With "view" requested, the controller and its window still exist, but GetView answers null.
    controller->hasView = environment("ORVELA_TEST_ENGINE_FAIL") != "view";
    controller->view.window = createView(width, height);
    // The engine is marked running here, so registrars can be had without a call to Run.
    engine->running = true;
    liveController = controller;
    return controller;
}

// The controller owns the engine: the window goes first, then the engine, then the controller.
// liveController is cleared only when it is this controller.
void OrvelaViewControllerDestroy(OrvelaViewControllerRef controller) {
    record("view-controller-destroy");
    if (liveController == controller)
        liveController = nullptr;
    DestroyWindow(controller->view.window);
    OrvelaEngineDestroy(controller->engine);
    delete controller;
}

OrvelaEngineRef OrvelaViewControllerGetEngine(OrvelaViewControllerRef controller) {
    return controller->engine;
}

OrvelaViewRef OrvelaViewControllerGetView(OrvelaViewControllerRef controller) {
    return controller->hasView ? &controller->view : nullptr;
}

void OrvelaViewControllerForceRedraw(OrvelaViewControllerRef controller) {
    HWND view = controller->view.window;
    HWND parent = GetParent(view);
    // Records the view's parent class and that parent's visibility at the time of the request. The
    // frame itself is presented later, when the posted message arrives.
    record("force-redraw parent=" + className(parent) + " visible=" + (IsWindowVisible(parent) ? "1" : "0"));
    PostMessageW(view, kPresentMessage, 0, 0);
}

// Only the probe message is consumed: it writes kProbeResult and answers true. Any other message
// answers false and leaves *result untouched.
bool OrvelaViewControllerHandleTopLevelEvent(OrvelaViewControllerRef, void* event, intptr_t* result) {
    const auto* message = static_cast<const OrvelaWin32Message*>(event);
    if (message->message != kProbeMessage)
        return false;
    *result = kProbeResult;
    return true;
}

void* OrvelaViewGetNativeWindow(OrvelaViewRef view) {
    return view->window;
}

void OrvelaResyncOutputStreams(void) {
    record("resync-output-streams");
}

// Answers the monitor's effective horizontal DPI, or 96 when the query fails.
unsigned int OrvelaGetDpiForMonitor(void* monitor) {
    UINT x = 96;
    UINT y = 96;
    if (FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y)))
        return 96;
    return x;
}

// The registrar argument is ignored; the answer comes from the live controller, or null when there
// is none.
OrvelaMessengerRef OrvelaPluginRegistrarGetMessenger(OrvelaPluginRegistrarRef) {
    return liveController ? &liveController->engine->messenger : nullptr;
}

OrvelaViewRef OrvelaPluginRegistrarGetView(OrvelaPluginRegistrarRef) {
    return liveController ? &liveController->view : nullptr;
}

// The handler is neither stored nor called.
void OrvelaPluginRegistrarSetDestructionHandler(OrvelaPluginRegistrarRef, OrvelaRegistrarDestroyed, void*) {}

// A null registrar is recorded as "no registrar".
void OrvelaTestRecordRegistration(OrvelaPluginRegistrarRef registrar, const char* function) {
    record("plugin " + text(function) + " with " +
           (registrar ? registrar->name : std::string("no registrar")));
}

// The channel transport: nothing in the host uses it; the stand-ins only keep its contract.
bool OrvelaMessengerSend(OrvelaMessengerRef, const char*, const uint8_t*, size_t) {
    return false;
}

bool OrvelaMessengerSendWithReply(OrvelaMessengerRef, const char*, const uint8_t*, size_t, OrvelaBinaryReply,
                                  void*) {
    return false;
}

void OrvelaMessengerSendResponse(OrvelaMessengerRef, const OrvelaMessageResponseHandle*, const uint8_t*,
                                 size_t) {}

void OrvelaMessengerSetCallback(OrvelaMessengerRef, const char*, OrvelaMessageCallback, void*) {}

OrvelaMessengerRef OrvelaMessengerAddRef(OrvelaMessengerRef messenger) {
    ++messenger->references;
    return messenger;
}

// Only decrements the count; the messenger is part of its engine and is never freed here.
void OrvelaMessengerRelease(OrvelaMessengerRef messenger) {
    --messenger->references;
}

bool OrvelaMessengerIsAvailable(OrvelaMessengerRef) {
    // A messenger counts as available exactly while some controller is live.
    return liveController != nullptr;
}

OrvelaMessengerRef OrvelaMessengerLock(OrvelaMessengerRef messenger) {
    return messenger;
}

void OrvelaMessengerUnlock(OrvelaMessengerRef) {}

bool OrvelaMessengerPostTask(OrvelaMessengerRef, OrvelaTaskCallback, OrvelaTaskCallback release,
                             void* userData) {
    // The task is never run. Its release callback runs at once, so userData is let go, and false
    // reports that nothing was posted.
    if (release)
        release(userData);
    return false;
}

}  // extern "C"
