// SPDX-License-Identifier: MIT
// Preloaded into the program under test: standard input gives its first
// FRAGMARK_READ_FAILS_AFTER bytes, then every read(2) or readv(2) of it fails,
// as a failing disk or a broken terminal line would: with the errno
// FRAGMARK_READ_FAILS_WITH, EIO by default.
#include <dlfcn.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr int standard_input = 0;

using read_function = ssize_t (*)(int, void *, std::size_t);
using readv_function = ssize_t (*)(int, const iovec *, int);

long setting(const char *name, long otherwise)
{
    const char *value = std::getenv(name);
    return value == nullptr ? otherwise : std::strtol(value, nullptr, 10);
}

} // namespace

extern "C" ssize_t read(int descriptor, void *buffer, std::size_t count)
{
    static const auto real_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
    static long left = setting("FRAGMARK_READ_FAILS_AFTER", -1);
    static const int failure = static_cast<int>(setting("FRAGMARK_READ_FAILS_WITH", EIO));
    if (descriptor != standard_input || left < 0)
        return real_read(descriptor, buffer, count);
    if (left == 0) {
        errno = failure;
        return -1;
    }
    const ssize_t got =
        real_read(descriptor, buffer, std::min(count, static_cast<std::size_t>(left)));
    if (got > 0)
        left -= got;
    return got;
}

// Standard input's reads go through the read above, into the first buffer
// only, as a short read may.  The header names the parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t readv(int descriptor, const iovec *buffers, int count)
{
    static const auto real_readv = reinterpret_cast<readv_function>(dlsym(RTLD_NEXT, "readv"));
    if (descriptor != standard_input || count < 1)
        return real_readv(descriptor, buffers, count);
    return read(descriptor, buffers[0].iov_base, buffers[0].iov_len);
}
