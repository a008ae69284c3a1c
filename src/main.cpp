// SPDX-License-Identifier: MIT
// fragmark: asks for the frags of the last three games and prints the average kills per game.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "console_window.hpp"
#include "standard_streams.hpp"
#include "version.hpp"

namespace {

constexpr const char *contact_address = "orvald@example.org";

// The value of a digit in any base up to 16; 16 for anything that is no digit.
int digit_value(std::istream::int_type c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 16;
}

// Moves on to the next character of the buffer and returns it.  Input that
// cannot be read ends there, as the end of input would; badbit and errno keep
// the failure.
std::istream::int_type next_character(std::istream &in)
{
#if defined(__cpp_exceptions)
    // libstdc++ throws when read(2) fails; libc++ gives the end of the file.
    try {
        return in.rdbuf()->snextc();
    } catch (const std::ios::failure &) {
        in.setstate(std::ios::badbit);
        return std::istream::traits_type::eof();
    }
#else
    return in.rdbuf()->snextc();
#endif
}

// Reads a score as the player types it: optional sign, then decimal, octal
// (leading 0) or hexadecimal (leading 0x).  Unlike the standard extractors it
// never range-checks: a number of any length keeps its low 16 bits, so 65536
// reads as 0 and the next read still works.  A failed read gives 0.
std::int16_t parse_score(std::istream &in)
{
    // The sentry skips white space; should reading fail there, it sets badbit.
    const std::istream::sentry skip_white_space(in);
    if (!skip_white_space)
        return 0;

    // Work on the buffer itself: one sentry per score, not one per character,
    // keeps a long run of digits or blank lines linear and cheap.  The sentry
    // has left the first character in the buffer, so it can be looked at.
    constexpr auto end = std::istream::traits_type::eof();
    auto c = in.rdbuf()->sgetc();
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = next_character(in);

    int base = 10;
    if (c == '0') {
        c = next_character(in);
        if (c == 'x' || c == 'X') {
            base = 16;
            c = next_character(in);
        } else {
            // "0" alone, or "08", is a whole number: the 8 is left for the next read.
            base = 8;
            if (digit_value(c) >= base) {
                if (c == end)
                    in.setstate(std::ios::eofbit);
                return 0;
            }
        }
    }
    if (digit_value(c) >= base) {
        in.setstate(c == end ? std::ios::eofbit | std::ios::failbit : std::ios::failbit);
        return 0;
    }

    std::uint_fast32_t low_bits = 0;
    for (int digit = digit_value(c); digit < base; digit = digit_value(c)) {
        low_bits =
            (low_bits * static_cast<unsigned>(base) + static_cast<unsigned>(digit)) & 0xFFFFU;
        c = next_character(in);
    }
    if (c == end)
        in.setstate(std::ios::eofbit);
    if (negative)
        low_bits = (0x10000U - low_bits) & 0xFFFFU;
    // Two's complement conversion of the low 16 bits, well defined since C++20.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low_bits));
}

// A score, and in `read_error` the errno of input that could not be read,
// for the report at the end.
std::int16_t read_score(std::istream &in, int &read_error)
{
    // The label goes out first, so that errno still tells why, should writing
    // have failed, once the read is over.
    if (in.tie() != nullptr)
        in.tie()->flush();
    const int write_errno = errno;
    const std::int16_t score = parse_score(in);
    // Where the C++ library reads through C stdio (libc++), a failed read
    // looks like the end of the file, and only ferror tells the two apart.
    if (read_error == 0 && (in.bad() || std::ferror(stdin) != 0))
        read_error = errno != 0 ? errno : EIO;
    errno = write_errno;
    return score;
}

// Writes one line on the error stream; a full disk or a closed stream must
// not pass for success.
void report(const char *what, int reason)
{
    std::cerr << "fragmark: " << what;
    if (reason != 0)
        std::cerr << ": " << std::strerror(reason);
    std::cerr << '\n';
}

} // namespace

int main()
{
    // A buffered standard input: reading byte by byte through C stdio would make
    // huge input slow.  std::cin stays tied to std::cout, so every label is
    // flushed to the console before the program waits for the score.
    const buffered_standard_streams streams;
    errno = 0;
    int read_error = 0;

    std::int16_t input1 = 0;
    std::int16_t input2 = 0;
    std::int16_t input3 = 0;
    std::int16_t output = 0;

    std::cout << "\t\tFragmark v" FRAGMARK_VERSION "\n"
              << "\t\tby Orvald, " << contact_address << "\n\n"
              << "Welcom to The fragmark. This is a very simple\n"
              << "program that will tell you your average frags per game\n"
              << "It will also rank you by your average.\n\n\n"
              << "Please enter your frags from the past 3 games.\n";
    std::cout << "first : \n";
    input1 = read_score(std::cin, read_error);
    std::cout << "second: \n";
    input2 = read_score(std::cin, read_error);
    std::cout << "third : \n";
    input3 = read_score(std::cin, read_error);

    // Three 16-bit scores cannot overflow a 32-bit sum, and their mean always
    // fits 16 bits again.  Integer division truncates toward zero.
    const std::int_least32_t sum = std::int_least32_t{input1} + input2 + input3;
    output = static_cast<std::int16_t>(sum / 3);

    // The average is shown at once, before the chart is written.
    std::cout << "Your average kills per game (KPG) is: " << output << '\n' << std::flush;
    std::cout << "take a look at the chart below to see your ranking\n\n"
              << "40+ KPG.....GrandMaster\n"
              << "30+ KPG.....Expert\n"
              << "20+ KPG.....Good\n"
              << "10+ KPG.....Need some training!\n"
              << "less then 5.....Try using the mouse =)\n\n"
              << "Questions or comments email me at " << contact_address;

    // Once a write has failed nothing more is written, so errno still tells why.
    const bool written = static_cast<bool>(std::cout.flush());
    const int write_error = errno;
    if (read_error != 0)
        report("read error", read_error);
    if (!written)
        report("write error", write_error);
    const int status = read_error != 0 || !written ? 1 : 0;
    hold_own_console_window_until_closed();
    return status;
}
