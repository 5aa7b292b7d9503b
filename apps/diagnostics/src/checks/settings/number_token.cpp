#include "checks/settings/number_token.h"

#include <algorithm>

namespace diagnostic {
namespace {

// Digits kept: the boundary where a double overflows, 2^1024 - 2^970, has
// 309 significant digits, so a number cut after more digits than that lies
// on the same side of it as before the cut.
constexpr std::size_t kKeptDigits = 800;
// Counts stop here; a number this far from 1 is zero or infinite as a double either way.
constexpr std::uint64_t kSaturated = 1000000000000ull;
constexpr std::int64_t kOutputExponent = 100000;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::uint64_t saturated_add(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kSaturated); }

}  // namespace

void NumberToken::start(unsigned char c) {
    *this = NumberToken(limit_);
    raw_.assign(1, static_cast<char>(c));
    length_ = 1;
    if (c == '-') {
        negative_ = true;
        state_ = State::Sign;
    } else {
        state_ = c == '0' ? State::Zero : State::Integer;
        digit(c, true);
    }
}

void NumberToken::digit(unsigned char c, bool integer_part) {
    if (significant_.empty() && c == '0') {
        // A zero before the first significant digit only moves the point.
        if (!integer_part) leading_zeros_ = saturated_add(leading_zeros_, 1);
        return;
    }
    if (integer_part) integer_digits_ = saturated_add(integer_digits_, 1);
    if (significant_.size() < kKeptDigits) significant_ += static_cast<char>(c);
}

NumberToken::Step NumberToken::take(unsigned char c) {
    State next = state_;
    bool refused = false;
    switch (state_) {
        case State::Sign:
            if (c == '0') next = State::Zero;
            else if (is_digit(c)) next = State::Integer;
            else refused = true;
            if (!refused) digit(c, true);
            break;
        case State::Zero:
        case State::Integer:
            if (state_ == State::Integer && is_digit(c)) digit(c, true);
            else if (c == '.') next = State::Dot;
            else if (c == 'e' || c == 'E') next = State::Exponent;
            else return Step::Ended;
            break;
        case State::Dot:
        case State::Fraction:
            if (is_digit(c)) {
                next = State::Fraction;
                digit(c, false);
            } else if (state_ == State::Fraction && (c == 'e' || c == 'E')) {
                next = State::Exponent;
            } else if (state_ == State::Fraction) {
                return Step::Ended;
            } else {
                refused = true;
            }
            break;
        case State::Exponent:
            if (c == '+' || c == '-') {
                exponent_negative_ = c == '-';
                next = State::ExponentSign;
            } else if (is_digit(c)) {
                next = State::ExponentDigits;
                exponent_ = static_cast<std::uint64_t>(c - '0');
            } else {
                refused = true;
            }
            break;
        case State::ExponentSign:
        case State::ExponentDigits:
            if (is_digit(c)) {
                next = State::ExponentDigits;
                exponent_ = std::min(exponent_ * 10 + static_cast<std::uint64_t>(c - '0'), kSaturated);
            } else if (state_ == State::ExponentDigits) {
                return Step::Ended;
            } else {
                refused = true;
            }
            break;
    }
    if (refused) {
        if (length_ < limit_) raw_ += static_cast<char>(c);  // the reader meets the very byte it refuses
        state_ = State::Dot;  // never complete
        return Step::Refused;
    }
    state_ = next;
    ++length_;
    if (length_ <= limit_) raw_ += static_cast<char>(c);
    else if (!raw_.empty()) raw_.clear();
    return Step::More;
}

bool NumberToken::complete() const {
    return state_ == State::Zero || state_ == State::Integer || state_ == State::Fraction ||
           state_ == State::ExponentDigits;
}

std::string NumberToken::text() const {
    if (length_ <= limit_) return raw_;
    // A long token the grammar refused: a sign with nothing after it is refused anywhere.
    if (!complete()) return "-";
    // The stand-in takes no byte that the token did not take, so the byte
    // after it starts the next token, as it did after the original: every
    // form below but a bare zero ends in exponent digits, which take only
    // digits, and a long token never stops before a digit unless it is "-0".
    std::string text = negative_ ? "-" : "";
    if (significant_.empty()) return text + (state_ == State::Zero ? "0" : "0e0");
    const std::int64_t point = integer_digits_ > 0 ? static_cast<std::int64_t>(integer_digits_)
                                                   : -static_cast<std::int64_t>(leading_zeros_);
    const std::int64_t exponent = exponent_negative_ ? -static_cast<std::int64_t>(exponent_)
                                                     : static_cast<std::int64_t>(exponent_);
    const std::int64_t shown = std::clamp<std::int64_t>(point + exponent, -kOutputExponent, kOutputExponent);
    return text + "0." + significant_ + "e" + std::to_string(shown);
}

}  // namespace diagnostic
