/*
 * Creates Win32 top-level windows that share one window class. open registers the class, scales
 * the logical rectangle for the nearest monitor's DPI and passes `this` to CreateWindowW;
 * windowProcedure stores that pointer on WM_NCCREATE and forwards later messages to the virtual
 * handleMessage. destroy runs onClosing before the native window goes, and WM_DESTROY reenters it
 * with window_ already cleared. The count of live objects decides when the class is unregistered.
 */
#include "host/windows/win32_window.h"

#include "engine/c_api/orvela_engine.h"

#include <dwmapi.h>

#include <utility>

namespace orvela::host {

namespace {

// Not in older SDK headers.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Counts constructed objects, not open windows; the class is unregistered only when it reaches
// zero.
int liveWindows = 0;
bool classRegistered = false;

// Once per process: every Win32Window shares the class.
bool registerWindowClass(WNDPROC procedure) {
    if (classRegistered)
        return true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kAppIconId));
    windowClass.lpszClassName = kWindowClassName;
    windowClass.lpfnWndProc = procedure;
    // Left false on failure so the next open tries again.
    classRegistered = RegisterClassExW(&windowClass) != 0;
    return classRegistered;
}

void unregisterWindowClass() {
    if (!classRegistered)
        return;
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
    classRegistered = false;
}

// Non-client DPI scaling (title bar, menus) exists from Windows 10 1607; look it up so that the
// program still starts where it is missing.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    // Through void(*)(): GetProcAddress's type says nothing about the function's.
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

}  // namespace

int scaleToDpi(int logical, double scale) {
    // Truncates toward zero: 1280 at scale 1.25 gives 1600, 725 at 1.75 gives 1268 (1268.75 cut).
    return static_cast<int>(logical * scale);
}

void applyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                     &light, &size) != ERROR_SUCCESS) {
        return;
    }
    // AppsUseLightTheme 0 means dark apps; any other value gives a light title bar.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

Win32Window::Win32Window() {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    // Decremented before destroy so that destroying the last object also unregisters the class.
    // The onClosing that destroy calls here is Win32Window's own, as the dynamic type is already
    // the base.
    --liveWindows;
    destroy();
}

int Win32Window::liveWindowCount() {
    return liveWindows;
}

bool Win32Window::open(const std::wstring& title, Point origin, Size size) {
    // Destroys a window held from an earlier open; liveWindows includes this object, so the class
    // stays registered.
    destroy();

    if (!registerWindowClass(&Win32Window::windowProcedure))
        return false;

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is scale 1; e.g. 144 DPI gives 1.5.
    const double scale = OrvelaGetDpiForMonitor(monitor) / 96.0;

    // Without WS_VISIBLE the window is created hidden; `this` travels as the creation parameter to
    // windowProcedure, which sets window_ before CreateWindowW returns.
    HWND window =
        CreateWindowW(kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaleToDpi(origin.x, scale),
                      scaleToDpi(origin.y, scale), scaleToDpi(size.width, scale),
                      scaleToDpi(size.height, scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return onCreated();
}

void Win32Window::show() {
    if (window_)
        ShowWindow(window_, SW_SHOWNORMAL);
}

void Win32Window::destroy() {
    // onClosing runs first, while the native window and its child still exist.
    onClosing();
    // Taken first: DestroyWindow sends WM_DESTROY, which runs this sequence again.
    if (HWND window = std::exchange(window_, nullptr))
        DestroyWindow(window);
    childContent_ = nullptr;
    // Only true once the last object has decremented the count in its destructor.
    if (liveWindows == 0)
        unregisterWindowClass();
}

void Win32Window::setChildContent(HWND content) {
    childContent_ = content;
    SetParent(content, window_);
    const RECT frame = clientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(childContent_);
}

RECT Win32Window::clientArea() const {
    RECT frame{};
    if (window_)
        GetClientRect(window_, &frame);
    return frame;
}

bool Win32Window::onCreated() {
    return true;
}

void Win32Window::onClosing() {}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            // Cleared before destroy so that it does not call DestroyWindow on a window already
            // being destroyed.
            window_ = nullptr;
            destroy();
            if (quitOnClose_)
                PostQuitMessage(0);
            return 0;

        case WM_SIZE:
            // Keeps the child filling the client area on every resize.
            if (childContent_) {
                const RECT frame = clientArea();
                MoveWindow(childContent_, frame.left, frame.top, frame.right - frame.left,
                           frame.bottom - frame.top, TRUE);
            }
            return 0;

        case WM_ACTIVATE:
            if (childContent_ && LOWORD(wparam) != WA_INACTIVE)
                SetFocus(childContent_);
            return 0;

        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            // Only the minimum is set; the other limits keep the values Windows filled in.
            limits->ptMinTrackSize = {kMinimumTrackingSize.width, kMinimumTrackingSize.height};
            return 0;
        }

        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // Windows suggests the rectangle that keeps the window's logical size at the new DPI.
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }

        case WM_DWMCOLORIZATIONCOLORCHANGED:
            applyTitleBarTheme(window);
            return 0;

        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

Win32Window* Win32Window::fromHandle(HWND window) {
    // Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it.
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) noexcept {
    // Messages that arrive before WM_NCCREATE find no object and go straight to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->window_ = window;
    } else if (message == WM_NCDESTROY) {
        // The last message: later ones must not reach an object that may be gone.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    } else if (Win32Window* self = fromHandle(window)) {
        return self->handleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace orvela::host
