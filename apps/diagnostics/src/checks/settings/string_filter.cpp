/*
 * A byte-driven state machine that copies JSON text through while shortening long tokens. `feed`
 * sends each byte by `where_`: to `outside` between tokens, to the number token, or to `take`
 * inside a string. Inside a string the raw bytes wait in `held_` while the decoded ones go into
 * the digest; the closing quote decides which of the two is written. All state lives in members,
 * so a piece may end anywhere, even within an escape. `finish` must be called once after the last
 * piece, or a pending number or string is lost.
 */
#include "checks/settings/string_filter.h"

#include <optional>

#include "sys/utf8.h"

namespace diagnostic {
namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Gives -1 for a byte that is no hex digit, which `take` turns into a refusal.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes all 16 digits, leading zeros included, so the two halves of a digest can be joined
// without a separator.
void append_hex(std::string& out, std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

void StringFilter::Digest::add(unsigned char byte) {
    a = (a ^ byte) * kFnvPrime;
    b = (b ^ byte) * kFnvPrime;
    b ^= b >> 29;  // so that the two do not move in step
    ++size;
}

// With `escaped` the control character is spelled as a JSON escape, because a raw one inside a
// string would be refused. The reader decodes it to the byte 0x1f, so a streamed key equals what
// `stand_in` gives for the same content.
std::string StringFilter::stand_in_text(const Digest& digest, bool escaped) {
    // A control character first: a real key must hold one, escaped, to meet it.
    std::string text = escaped ? "\\u001f" : "\x1f";
    text += "long:" + std::to_string(digest.size) + ":";
    append_hex(text, digest.a);
    append_hex(text, digest.b);
    return text;
}

std::string StringFilter::stand_in(std::string_view decoded, std::size_t limit) {
    if (decoded.size() <= limit) return std::string(decoded);
    Digest digest;
    for (char c : decoded) digest.add(static_cast<unsigned char>(c));
    return stand_in_text(digest, false);
}

// A number ends only when a byte that cannot belong to it arrives. That byte is not consumed: for
// `12,` the number's text is written, and the next turn of the loop hands the comma to `outside`.
void StringFilter::feed(std::string_view piece, std::string& out) {
    std::size_t i = 0;
    while (i < piece.size()) {
        switch (where_) {
            case Where::Refused:
                return;  // the reader stops at what was passed on already
            case Where::PassThrough:
                out.append(piece.substr(i));
                return;
            case Where::Outside:
                outside(static_cast<unsigned char>(piece[i++]), out);
                break;
            case Where::Number:
                switch (number_.take(static_cast<unsigned char>(piece[i]))) {
                    case NumberToken::Step::More:
                        ++i;
                        break;
                    case NumberToken::Step::Ended:
                        // The byte belongs to what follows the number.
                        out += number_.text();
                        where_ = Where::Outside;
                        break;
                    case NumberToken::Step::Refused:
                        out += number_.text();
                        where_ = Where::Refused;
                        return;
                }
                break;
            case Where::Inside:
                take(static_cast<unsigned char>(piece[i++]), out);
                break;
        }
    }
}

void StringFilter::outside(unsigned char c, std::string& out) {
    if (c == '"') {
        blank_run_ = 0;
        where_ = Where::Inside;
        step_ = Step::Plain;
        long_ = false;
        // The opening quote is held too, so that writing `held_` out replays the whole token.
        held_.assign(1, '"');
        digest_ = Digest();
        return;
    }
    // The count runs on across pieces, so a split run is cut at the same place: with a limit of 4,
    // six blanks give four.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // The reader keeps white space until the next token: a long run is cut.
        if (++blank_run_ <= limit_) out += static_cast<char>(c);
        return;
    }
    blank_run_ = 0;
    if (c == '-' || (c >= '0' && c <= '9')) {
        number_.start(c);
        where_ = Where::Number;
        return;
    }
    out += static_cast<char>(c);
}

void StringFilter::finish(std::string& out) {
    if (where_ == Where::Number) {
        // Complete or not, the reader judges it as it would the original.
        out += number_.text();
        where_ = Where::Refused;
        return;
    }
    // In the other states everything due has been written already.
    if (where_ != Where::Inside) return;
    // An unterminated string: the reader refuses it either way.
    out += long_ ? std::string(1, '"') : held_;
    held_.clear();
    where_ = Where::Refused;
}

// Relies on `take` having added the offending byte to `held_` first: a short string is replayed
// with it, and the rest of the text follows untouched. A long string's raw text is gone, so a
// minimal refused string replaces it and the remaining input is dropped.
void StringFilter::invalid(std::string& out) {
    if (long_) {
        // A control character inside a string: the reader refuses it, as it
        // would have refused the original.
        out += "\"\x01";
        where_ = Where::Refused;
    } else {
        // The reader sees the very bytes and refuses them itself.
        out += held_;
        where_ = Where::PassThrough;
    }
    held_.clear();
}

// The limit counts decoded bytes, not raw ones: with a limit of 4, `abcd` stays held and a fifth
// byte makes the string long. Dropping `held_` then loses nothing, as the digest has taken each
// byte since the start.
void StringFilter::add_decoded(unsigned char byte) {
    digest_.add(byte);
    if (!long_ && digest_.size > limit_) {
        long_ = true;
        held_.clear();
    }
}

// Encodes as UTF-8, so that an escaped character and the same one written literally give equal
// digests: 0xE9 becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29. Surrogates must be sorted out by the
// caller.
void StringFilter::add_code_point(std::uint32_t code) {
    if (code < 0x80) {
        add_decoded(static_cast<unsigned char>(code));
    } else if (code < 0x800) {
        add_decoded(static_cast<unsigned char>(0xC0 | (code >> 6)));
        add_decoded(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        add_decoded(static_cast<unsigned char>(0xE0 | (code >> 12)));
        add_decoded(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
        add_decoded(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    } else {
        add_decoded(static_cast<unsigned char>(0xF0 | (code >> 18)));
        add_decoded(static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F)));
        add_decoded(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
        add_decoded(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    }
}

void StringFilter::take(unsigned char c, std::string& out) {
    // Must come before the byte is judged, since both the closing quote and a refused byte have to
    // be in `held_` when it is written out.
    if (!long_) held_ += static_cast<char>(c);
    switch (step_) {
        case Step::Plain:
            // Only a quote met in the plain step closes the string; an escaped one is handled in
            // the escape step.
            if (c == '"') {
                if (long_)
                    out += "\"" + stand_in_text(digest_, true) + "\"";
                else
                    out += held_;
                held_.clear();
                where_ = Where::Outside;
                return;
            }
            if (c == '\\') {
                step_ = Step::Escape;
                return;
            }
            if (c < 0x20) return invalid(out);
            if (c < 0x80) return add_decoded(c);
            // The lead byte of a UTF-8 sequence: how many follow, and the
            // range of the first of them.
            if (const auto lead = sys::utf8_lead(c)) {
                continuation_left_ = lead->follow;
                continuation_low_ = lead->low;
                continuation_high_ = lead->high;
            } else {
                return invalid(out);
            }
            add_decoded(c);
            step_ = Step::Continuation;
            return;
        case Step::Continuation:
            if (c < continuation_low_ || c > continuation_high_) return invalid(out);
            add_decoded(c);
            // Only the first continuation byte may have a narrower range, such as 80 to 9F after
            // ED, which keeps surrogates out. The later ones take the full range.
            continuation_low_ = 0x80;
            continuation_high_ = 0xBF;
            if (--continuation_left_ == 0) step_ = Step::Plain;
            return;
        case Step::Escape:
            // Set in advance, so the one-letter escapes need no more; `u` overrides it below.
            step_ = Step::Plain;
            switch (c) {
                case '"': return add_decoded('"');
                case '\\': return add_decoded('\\');
                case '/': return add_decoded('/');
                case 'b': return add_decoded('\b');
                case 'f': return add_decoded('\f');
                case 'n': return add_decoded('\n');
                case 'r': return add_decoded('\r');
                case 't': return add_decoded('\t');
                case 'u':
                    step_ = Step::Hex;
                    hex_left_ = 4;
                    code_ = 0;
                    return;
                default: return invalid(out);
            }
        case Step::Hex:
        case Step::LowHex: {
            const int v = hex_value(c);
            if (v < 0) return invalid(out);
            code_ = code_ * 16 + static_cast<std::uint32_t>(v);
            if (--hex_left_ > 0) return;
            if (step_ == Step::LowHex) {
                // A high surrogate must be followed by a low one.
                if (code_ < 0xDC00 || code_ > 0xDFFF) return invalid(out);
                // Each half carries ten bits. For D834 and DD1E this is 0x10000 + (0x34 << 10) +
                // 0x11E = 0x1D11E.
                add_code_point(0x10000 + ((high_ - 0xD800) << 10) + (code_ - 0xDC00));
                step_ = Step::Plain;
                return;
            }
            // Nothing is added to the digest yet: a high half has no UTF-8 form of its own, so it
            // waits in `high_` for its partner.
            if (code_ >= 0xD800 && code_ <= 0xDBFF) {
                high_ = code_;
                step_ = Step::LowBackslash;
                return;
            }
            if (code_ >= 0xDC00 && code_ <= 0xDFFF) return invalid(out);
            add_code_point(code_);
            step_ = Step::Plain;
            return;
        }
        // After a high half only a backslash and then `u` will do; even a closing quote here
        // refuses the string.
        case Step::LowBackslash:
            if (c != '\\') return invalid(out);
            step_ = Step::LowU;
            return;
        case Step::LowU:
            if (c != 'u') return invalid(out);
            step_ = Step::LowHex;
            hex_left_ = 4;
            code_ = 0;
            return;
    }
}

}  // namespace diagnostic
