// Starts a program with arguments that a Unix command line cannot carry, and returns its exit
// code. "\uXXXX" in an argument stands for one UTF-16 code unit, so "\uD800" passes an unpaired
// surrogate:
//   launch.exe orvela.exe 你好 \uD800
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring decodeEscapes(const std::wstring& argument) {
    std::wstring decoded;
    for (size_t i = 0; i < argument.size(); ++i) {
        if (argument.compare(i, 2, L"\\u") == 0 && i + 6 <= argument.size()) {
            decoded += static_cast<wchar_t>(std::wcstoul(argument.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            decoded += argument[i];
        }
    }
    return decoded;
}

// Quoted the way CommandLineToArgvW and the C runtime read it back.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return 2;
    std::wstring commandLine = quoted(argv[1]);
    for (int i = 2; i < argc; ++i) commandLine += L" " + quoted(decodeEscapes(argv[i]));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
