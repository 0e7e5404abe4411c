// The host's window and command-line pieces in-process under Wine: UTF-16 to UTF-8 conversion,
// DPI scaling, and the window class registered once and given up with the last window.
#include "host/windows/command_line.h"
#include "host/windows/win32_window.h"
#include "tests/host/windows/check.h"

#include <windows.h>

#include <optional>
#include <string>

using namespace orvela::host;

namespace {

void convertsArguments() {
    struct Case {
        std::wstring input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {L"", std::string()},
        {L"--config", std::string("--config")},
        {L"\u4f60\u597d", std::string("\xe4\xbd\xa0\xe5\xa5\xbd")},
        {L"\xd83d\xde00", std::string("\xf0\x9f\x98\x80")},  // a surrogate pair: one character
        {L"\xd800", std::nullopt},                           // unpaired high surrogate
        {L"a\xdc00z", std::nullopt},                         // unpaired low surrogate
        {L"\xde00\xd83d", std::nullopt},                     // a pair in the wrong order
    };
    for (const Case& c : cases) CHECK(utf8FromUtf16(c.input) == c.expected);

    const EntryPointArguments split =
        entryPointArguments(L"C:\\Orvela\\orvela.exe \u4f60\u597d \"a b\" \"\" \xd800 x");
    CHECK(split.arguments.size() == 5);
    if (split.arguments.size() == 5) {
        CHECK(split.arguments[0] == "\xe4\xbd\xa0\xe5\xa5\xbd");
        CHECK(split.arguments[1] == "a b");
        CHECK(split.arguments[2].empty());
        CHECK(split.arguments[3].empty());
        CHECK(split.arguments[4] == "x");
    }
    CHECK(split.unconvertible == std::vector<int>{4});
    CHECK(entryPointArguments(L"orvela.exe").arguments.empty());
}

void scalesAndTruncates() {
    struct Case {
        int logical;
        double scale;
        int physical;
    };
    const Case cases[] = {{1280, 1.0, 1280}, {10, 1.5, 15},      {1280, 1.5, 1920}, {10, 1.25, 12},
                          {721, 1.25, 901},  {1280, 1.75, 2240}, {7, 1.75, 12}};
    for (const Case& c : cases) CHECK(scaleToDpi(c.logical, c.scale) == c.physical);
}

bool classRegistered() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

void registersTheClassOnce() {
    CHECK(!classRegistered());
    {
        Win32Window first;
        Win32Window second;
        CHECK(Win32Window::liveWindowCount() == 2);
        CHECK(first.open(L"first", {10, 10}, {640, 480}));
        CHECK(second.open(L"second", {20, 20}, {640, 480}));  // a second registration would fail
        CHECK(classRegistered());
        // Created hidden, with the object in the window's user data.
        CHECK(!IsWindowVisible(first.handle()));
        CHECK(GetWindowLongPtrW(first.handle(), GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(&first));

        // Opening again replaces the window.
        HWND before = first.handle();
        CHECK(first.open(L"first again", {10, 10}, {640, 480}));
        CHECK(!IsWindow(before));
        CHECK(IsWindow(first.handle()));

        first.destroy();
        CHECK(first.handle() == nullptr);
        CHECK(classRegistered());  // the second window still uses it
    }
    CHECK(Win32Window::liveWindowCount() == 0);
    CHECK(!classRegistered());

    // And again after that, in the same process.
    Win32Window third;
    CHECK(third.open(L"third", {10, 10}, {640, 480}));
    CHECK(classRegistered());
}

}  // namespace

int main() {
    convertsArguments();
    scalesAndTruncates();
    registersTheClassOnce();
    return orvela::testing::checkResult();
}
