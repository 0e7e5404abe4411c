#pragma once
// A top-level Win32 window that scales itself for its monitor's DPI, follows the system's
// light or dark title bar, and hosts one child window (the engine's view) filling its client
// area.
//
//   MyWindow window;                        // derives from Win32Window
//   if (!window.open(L"Orvela", {10, 10}, {1280, 720})) return 1;
//   window.setQuitOnClose(true);            // closing it ends the message loop
//
// Thread contract: UI thread only. The window class is registered once per process and
// unregistered when the last Win32Window object goes.

#include <windows.h>

#include <string>

namespace orvela::host {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// The smallest the user may make a window, in physical pixels.
inline constexpr Size kMinimumTrackingSize{1280, 720};
// The icon of the executable that the windows carry.
inline constexpr int kAppIconId = 101;
// The window class name of every Win32Window.
inline constexpr const wchar_t* kWindowClassName = L"ORVELA_RUNNER_WINDOW";

// `logical` pixels at `scale` (DPI / 96) in physical pixels, the fraction cut off.
[[nodiscard]] int scaleToDpi(int logical, double scale);

// Sets the immersive dark mode of `window`'s title bar from the user's "AppsUseLightTheme"
// setting; leaves the title bar alone when the setting cannot be read.
void applyTitleBarTheme(HWND window);

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, hidden, at `origin` with `size` (logical pixels, scaled for the
    // monitor nearest to `origin`), then calls onCreated() and returns what it returns. A
    // window this object already holds is destroyed first.
    bool open(const std::wstring& title, Point origin, Size size);
    void show();
    // The close sequence: onClosing(), then the native window goes.
    void destroy();

    // Makes `content` a child filling the client area, with the keyboard focus.
    void setChildContent(HWND content);
    // Ends the message loop when the window is closed.
    void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

    [[nodiscard]] HWND handle() const { return window_; }
    [[nodiscard]] RECT clientArea() const;

    // Live Win32Window objects in this process.
    [[nodiscard]] static int liveWindowCount();

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool onCreated();
    virtual void onClosing();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window* fromHandle(HWND window);

    HWND window_ = nullptr;
    HWND childContent_ = nullptr;
    bool quitOnClose_ = false;
};

}  // namespace orvela::host
