// A stand-in for dwmapi.dll: Wine's DwmSetWindowAttribute does nothing, so the tests load this
// one from the program's folder instead (WINEDLLOVERRIDES="dwmapi=n") and read what the host
// asked for from the record.
#include "tests/host/windows/test_log.h"

#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    std::string line = "dwm-set-window-attribute " + std::to_string(attribute);
    if (value && size == sizeof(BOOL)) {
        line += ' ';
        line += std::to_string(*static_cast<const BOOL*>(value));
    }
    orvela::testing::record(line);
    return S_OK;
}
