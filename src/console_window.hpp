// SPDX-License-Identifier: MIT
// On Windows, a console window that was made for this program alone would
// vanish with the result the moment the program ends; it is held instead.
#pragma once

#if defined(_WIN32)
// When the console is a visible window of this process's own, marks its title
// inactive and returns once the player closes the window (or presses Ctrl+C);
// otherwise returns at once.  Writes and reads nothing.
void hold_own_console_window_until_closed();
#else
// A terminal outlives the program, and so does what it shows.
inline void hold_own_console_window_until_closed() {}
#endif
