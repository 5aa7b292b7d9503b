#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace diagnostic {

/// One JSON number token, judged byte by byte as it streams by, in the
/// memory of a short one however long it is. It follows the grammar of
/// RFC 8259 as the JSON reader's lexer does: the token is the longest run
/// of bytes that the grammar takes, and it ends at the first byte that the
/// grammar does not take (which is not part of it).
///
/// For the reader it gives a text of the same verdict: the token itself
/// while it is at most `limit` bytes long, else an equivalent short number,
/// "0." followed by its first 800 significant digits and its decimal
/// exponent ("0e0" for a zero). Rounded to a double, that text overflows
/// exactly when the token does, since the boundary of overflow has fewer
/// digits than are kept. It ends in exponent digits, which take no byte
/// but a digit, so what follows the token is read as it would have been.
class NumberToken {
public:
    enum class Step { More, Ended, Refused };

    explicit NumberToken(std::size_t limit) : limit_(limit) {}

    /// Starts a token with its first byte, '-' or a digit.
    void start(unsigned char c);
    /// The next byte: More when the token takes it, Ended when the token
    /// ended before it (the byte is not the token's), Refused when the
    /// grammar cannot go on (such as "-x" or "1.e").
    Step take(unsigned char c);
    /// Whether the token is complete if the text ends here.
    bool complete() const;
    /// What the reader gets for the token: see the class comment. For a
    /// refused token, a text the reader refuses too.
    std::string text() const;

private:
    enum class State { Sign, Zero, Integer, Dot, Fraction, Exponent, ExponentSign, ExponentDigits };

    void digit(unsigned char c, bool integer_part);

    std::size_t limit_;
    State state_ = State::Sign;
    std::string raw_;  // the token while it is short
    std::uint64_t length_ = 0;
    bool negative_ = false;
    std::string significant_;     // the first significant digits
    std::uint64_t integer_digits_ = 0;   // significant digits before the point
    std::uint64_t leading_zeros_ = 0;    // zeros after the point before the first significant digit
    bool exponent_negative_ = false;
    std::uint64_t exponent_ = 0;  // saturated
};

}  // namespace diagnostic
