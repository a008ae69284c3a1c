// SPDX-License-Identifier: MIT
// Buffered standard input and output for std::cin and std::cout, set up for as long as main runs.
#pragma once

#include <iostream>

#if defined(__linux__)
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <streambuf>
#include <system_error>

// std::ios::sync_with_stdio(false) would set up all eight standard streams,
// each with a buffer from the heap, where the program uses two: a start-up
// nearly as costly as the rest of main.  These read and write their
// descriptors straight from buffers of their own, in static storage, which
// costs nothing to clear, and fail as the C++ library's file buffers do.
// Elsewhere the library's own buffers stay: the cost that matters is the
// Linux start-up's, and the WebAssembly build has no exceptions for a failed
// read to throw, and names each function on the stack while a read waits.
class buffered_standard_streams {
  public:
    buffered_standard_streams()
        : cin_buffer{std::cin.rdbuf(&input)}, cout_buffer{std::cout.rdbuf(&output)}
    {
    }
    // The C++ library flushes std::cout once more after main, so it must not
    // be left with a buffer that is gone by then.
    ~buffered_standard_streams()
    {
        std::cout.rdbuf(cout_buffer);
        std::cin.rdbuf(cin_buffer);
    }
    buffered_standard_streams(const buffered_standard_streams &) = delete;
    buffered_standard_streams &operator=(const buffered_standard_streams &) = delete;

  private:
    class input_buffer final : public std::streambuf {
        static inline char buffer[BUFSIZ];

        // A read that fails throws, which the stream turns into badbit; errno
        // keeps the reason.  readv(2) of one buffer is read(2): _FORTIFY_SOURCE
        // would leave a read(2) here unchecked, as it cannot see the buffer's
        // size, while readv(2) has nothing for it to check.
        int_type underflow() override
        {
            iovec whole{buffer, std::size(buffer)};
            const ssize_t got = readv(STDIN_FILENO, &whole, 1);
            if (got < 0) {
                const int reason = errno;
                throw std::ios::failure("read error",
                                        std::error_code(reason, std::generic_category()));
            }
            if (got == 0)
                return traits_type::eof();
            setg(buffer, buffer, buffer + got);
            return traits_type::to_int_type(buffer[0]);
        }
    };

    class output_buffer final : public std::streambuf {
        static inline char buffer[BUFSIZ];

      public:
        output_buffer()
        {
            setp(buffer, buffer + std::size(buffer));
        }

      private:
        int_type overflow(int_type c) override
        {
            if (sync() != 0)
                return traits_type::eof();
            if (!traits_type::eq_int_type(c, traits_type::eof()))
                sputc(traits_type::to_char_type(c));
            return traits_type::not_eof(c);
        }

        // Writes what is buffered, however many writes it takes; on failure it
        // stops, errno telling why.
        int sync() override
        {
            const char *next = pbase();
            while (next < pptr()) {
                const ssize_t put =
                    write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
                if (put < 0)
                    return -1;
                next += put;
            }
            setp(buffer, buffer + std::size(buffer));
            return 0;
        }
    };

    input_buffer input;
    output_buffer output;
    std::streambuf *const cin_buffer;
    std::streambuf *const cout_buffer;
};
#else
// Buffered by the C++ library itself: reading byte by byte through C stdio
// would make huge input slow.
class buffered_standard_streams {
  public:
    buffered_standard_streams()
    {
        std::ios::sync_with_stdio(false);
    }
};
#endif
