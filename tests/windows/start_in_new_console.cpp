// SPDX-License-Identifier: MIT
// Starts a program in a console window of its own, as Explorer does on a
// double click, and ends with its exit status.  Writes the new process's id
// and a line end first, so that a test can attach to its console, and the exit
// status on a line last, for a caller that runs this under another program.
// With --input FILE or --output FILE, that one stream of the program is the
// file, and the other two are its console's.
#include <cstdio>
#include <cwchar>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    const bool redirects = argc == 4 && (std::wcscmp(argv[2], L"--input") == 0 ||
                                         std::wcscmp(argv[2], L"--output") == 0);
    if (argc != 2 && !redirects) {
        std::fputs("usage: start_in_new_console PROGRAM [--input FILE | --output FILE]\n", stderr);
        return 2;
    }
    std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (redirects) {
        // Handles left null are the new console's own.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const bool input = std::wcscmp(argv[2], L"--input") == 0;
        const HANDLE file =
            CreateFileW(argv[3], input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                        input ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "start_in_new_console: cannot open the file (error %lu)\n",
                         GetLastError());
            return 2;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        (input ? startup.hStdInput : startup.hStdOutput) = file;
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, redirects ? TRUE : FALSE,
                       CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process) == 0) {
        std::fprintf(stderr, "start_in_new_console: cannot start the program (error %lu)\n",
                     GetLastError());
        return 2;
    }
    std::printf("%lu\n", process.dwProcessId);
    std::fflush(stdout);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("%lu\n", status);
    return static_cast<int>(status);
}
