// SPDX-License-Identifier: MIT
// fragmark: asks for the frags of the last three games and prints the average kills per game.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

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

// Reads a score as the player types it: optional sign, then decimal, octal
// (leading 0) or hexadecimal (leading 0x).  Unlike the standard extractors it
// never range-checks: a number of any length keeps its low 16 bits, so 65536
// reads as 0 and the next read still works.  A failed read gives 0.
std::int16_t read_score(std::istream &in)
{
    const std::istream::sentry skip_white_space(in);
    if (!skip_white_space)
        return 0;

    // Work on the buffer itself: one sentry per score, not one per character,
    // keeps a long run of digits or blank lines linear and cheap.
    std::streambuf &buffer = *in.rdbuf();
    constexpr auto end = std::istream::traits_type::eof();
    auto c = buffer.sgetc();
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = buffer.snextc();

    int base = 10;
    if (c == '0') {
        c = buffer.snextc();
        if (c == 'x' || c == 'X') {
            base = 16;
            c = buffer.snextc();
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
        c = buffer.snextc();
    }
    if (c == end)
        in.setstate(std::ios::eofbit);
    if (negative)
        low_bits = (0x10000U - low_bits) & 0xFFFFU;
    // Two's complement conversion of the low 16 bits, well defined since C++20.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low_bits));
}

} // namespace

int main()
{
    // A buffered standard input: reading byte by byte through C stdio would make
    // huge input slow.  std::cin stays tied to std::cout, so every label is
    // flushed to the console before the program waits for the score.
    std::ios::sync_with_stdio(false);
    errno = 0;

    std::int16_t input1 = 0;
    std::int16_t input2 = 0;
    std::int16_t input3 = 0;
    std::int16_t output = 0;

    std::cout << "\t\tFragmark v1.1\n"
              << "\t\tby Orvald, " << contact_address << "\n\n"
              << "Welcom to The fragmark. This is a very simple\n"
              << "program that will tell you your average frags per game\n"
              << "It will also rank you by your average.\n\n\n"
              << "Please enter your frags from the past 3 games.\n";
    std::cout << "first : \n";
    input1 = read_score(std::cin);
    std::cout << "second: \n";
    input2 = read_score(std::cin);
    std::cout << "third : \n";
    input3 = read_score(std::cin);

    // Three 16-bit scores cannot overflow a 32-bit sum, and their mean always
    // fits 16 bits again.  Integer division truncates toward zero.
    const std::int_least32_t sum = std::int_least32_t{input1} + input2 + input3;
    output = static_cast<std::int16_t>(sum / 3);

    std::cout << "Your average kills per game (KPG) is: " << output << std::endl;
    std::cout << "take a look at the chart below to see your ranking\n\n"
              << "40+ KPG.....GrandMaster\n"
              << "30+ KPG.....Expert\n"
              << "20+ KPG.....Good\n"
              << "10+ KPG.....Need some training!\n"
              << "less then 5.....Try using the mouse =)\n\n"
              << "Questions or comments email me at " << contact_address;

    // A full disk or a closed standard output must not pass for success.  Once
    // a write has failed nothing more is written, so errno still tells why.
    if (!std::cout.flush()) {
        const int reason = errno;
        std::cerr << "fragmark: write error";
        if (reason != 0)
            std::cerr << ": " << std::strerror(reason);
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
