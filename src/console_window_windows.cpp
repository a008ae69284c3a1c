// SPDX-License-Identifier: MIT
#include "console_window.hpp"

#include <string>

#include <windows.h>

namespace {

HANDLE window_closed = nullptr;

// Runs on a thread of its own.  On close, log-off and shut-down the system
// ends the process as soon as the handler returns, so it never does: main
// returns instead, and its exit ends this thread too.
BOOL WINAPI end_the_hold(DWORD)
{
    SetEvent(window_closed);
    Sleep(INFINITE);
    return TRUE;
}

// A caller that redirected a stream, shares the console or hides its window
// is in charge of what happens after the program.
bool console_is_a_visible_window_of_its_own()
{
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0 ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0)
        return false;
    const HWND window = GetConsoleWindow();
    if (window == nullptr || IsWindowVisible(window) == 0)
        return false;
    DWORD attached_process = 0;
    return GetConsoleProcessList(&attached_process, 1) == 1;
}

// The console's title, or where it has none, the program's path, which is what
// Windows titles a new console with.  64 KiB is the most either can take.
std::wstring title_it_had()
{
    std::wstring title(32767, L'\0');
    title.resize(GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size() + 1)));
    if (title.empty()) {
        title.resize(32767);
        title.resize(
            GetModuleFileNameW(nullptr, title.data(), static_cast<DWORD>(title.size() + 1)));
    }
    return title;
}

} // namespace

void hold_own_console_window_until_closed()
{
    if (!console_is_a_visible_window_of_its_own())
        return;
    window_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (window_closed == nullptr || SetConsoleCtrlHandler(end_the_hold, TRUE) == 0)
        return;
    SetConsoleTitleW((L"Inactive " + title_it_had()).c_str());
    WaitForSingleObject(window_closed, INFINITE);
}
