// SPDX-License-Identifier: MIT
// Starts a program in a console window of its own, as Explorer does on a
// double click, and ends with its exit status.  Writes the new process's id
// and a line end first, so that a test can attach to its console, and the exit
// status on a line last, for a caller that runs this under another program.
#include <cstdio>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fputs("usage: start_in_new_console PROGRAM\n", stderr);
        return 2;
    }
    std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                       nullptr, nullptr, &startup, &process) == 0) {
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
