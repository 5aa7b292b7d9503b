#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "checks/settings/number_token.h"

namespace diagnostic {

/// Strings longer than this many bytes (decoded) reach the JSON reader as
/// a short stand-in: the structure check needs a string's kind, not its
/// content, and no template key is anywhere near this long.
constexpr std::size_t MAX_HELD_STRING = 4096;

/// Sits between a JSON text and the JSON reader so that the reader never
/// holds a long token: a run of white space beyond the limit is cut to the
/// limit (one blank separates tokens as well as any number), a number
/// token beyond it reaches the reader as an equivalent short one (see
/// NumberToken), and every string token whose decoded content is
/// longer than the limit is passed on as its stand-in (see `stand_in`),
/// while the filter checks the skipped content itself exactly as strictly
/// as the reader would (UTF-8, escapes, surrogate pairs, control
/// characters). A long string that the reader would refuse is passed on as
/// a string the reader refuses too, so every verdict stays the same.
/// Everything else passes unchanged. Memory stays within about six times
/// the limit, however long a token is.
class StringFilter {
public:
    explicit StringFilter(std::size_t limit = MAX_HELD_STRING) : limit_(limit), number_(limit) {}

    /// Takes the next piece of the text; appends to `out` what the reader is to get.
    void feed(std::string_view piece, std::string& out);
    /// The text has ended: appends what is still held back.
    void finish(std::string& out);

    /// What the reader gets for a string of this decoded content: the
    /// content itself up to the limit, beyond it a short text made of a
    /// control character, the length and a 128-bit digest of the whole, so
    /// that two long keys stay as distinct (or as equal) as they were.
    static std::string stand_in(std::string_view decoded, std::size_t limit = MAX_HELD_STRING);

private:
    /// Two 64-bit FNV-1a digests with different starting points.
    struct Digest {
        std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
        std::uint64_t size = 0;
        void add(unsigned char byte);
    };
    static std::string stand_in_text(const Digest& digest, bool escaped);

    enum class Where { Outside, Inside, Number, PassThrough, Refused };
    enum class Step { Plain, Escape, Hex, LowBackslash, LowU, LowHex, Continuation };

    void take(unsigned char c, std::string& out);
    /// A byte between tokens, or the first of one.
    void outside(unsigned char c, std::string& out);
    void add_code_point(std::uint32_t code);
    void add_decoded(unsigned char byte);
    void invalid(std::string& out);

    std::size_t limit_;
    NumberToken number_;
    std::uint64_t blank_run_ = 0;  // white space since the last token
    Where where_ = Where::Outside;
    Step step_ = Step::Plain;
    bool long_ = false;  // past the limit: held_ is dropped, only the digest goes on
    std::string held_;   // the string's raw text so far while it is short
    Digest digest_;
    unsigned hex_left_ = 0;
    std::uint32_t code_ = 0, high_ = 0;
    unsigned continuation_left_ = 0;
    unsigned char continuation_low_ = 0x80, continuation_high_ = 0xBF;
};

}  // namespace diagnostic
