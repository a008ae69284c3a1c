// SPDX-License-Identifier: MIT
// Preloaded into the program under test: every write(2) to standard output
// writes at most FRAGMARK_WRITES_AT_MOST bytes, as a pipe or a terminal may take
// fewer bytes than asked, and leaves the rest for the next write.
#include <dlfcn.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr int standard_output = 1;

using write_function = ssize_t (*)(int, const void *, std::size_t);

} // namespace

extern "C" ssize_t write(int descriptor, const void *buffer, std::size_t count)
{
    static const auto real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
    static const char *const setting = std::getenv("FRAGMARK_WRITES_AT_MOST");
    static const std::size_t at_most = setting == nullptr ? 0 : std::strtoul(setting, nullptr, 10);
    if (descriptor != standard_output || at_most == 0)
        return real_write(descriptor, buffer, count);
    return real_write(descriptor, buffer, std::min(count, at_most));
}
