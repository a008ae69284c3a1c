// SPDX-License-Identifier: MIT
// Writes what the console of another process shows: each row of its screen
// buffer, from the top to the cursor's row, without the blanks at its end.
#include <cstdio>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fputs("usage: read_console_screen PROCESS-ID\n", stderr);
        return 2;
    }
    const auto process_id = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    FreeConsole();
    if (AttachConsole(process_id) == 0) {
        std::fprintf(stderr, "read_console_screen: cannot attach (error %lu)\n", GetLastError());
        return 1;
    }
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info) == 0) {
        std::fprintf(stderr, "read_console_screen: cannot read (error %lu)\n", GetLastError());
        return 1;
    }
    std::string rows;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, y},
                                    &read);
        const auto end = row.find_last_not_of(L' ', read == 0 ? 0 : read - 1);
        for (std::size_t x = 0; end != std::wstring::npos && x <= end; ++x)
            rows += row[x] < 0x80 ? static_cast<char>(row[x]) : '?';
        rows += '\n';
    }
    // Line ends as written here, with no CR added.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(rows.data(), 1, rows.size(), stdout);
    return 0;
}
