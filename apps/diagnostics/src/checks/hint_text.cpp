/*
 * Builds the pieces of hint texts: spans marked to stay on one line, word lists, and paths quoted
 * for a shell. directory_word relies on shell_word_for_path, which leaves paths that display
 * unchanged to shell_quoted.
 */
#include "checks/hint_text.h"

#include <cstddef>

#include "sys/text.h"
#include "sys/utf8.h"

namespace diagnostic {

std::string whole(std::string_view text) {
    std::string marked;
    marked.reserve(text.size() + 2);
    marked += kWholeBegin;
    marked += text;
    marked += kWholeEnd;
    return marked;
}

std::string unmarked(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (const char c : text)
        if (c != kWholeBegin && c != kWholeEnd) plain += c;
    return plain;
}

std::string joined(const std::vector<std::string>& words) {
    if (words.size() < 2) return words.empty() ? std::string() : words[0];
    // For a, b and c, the join gives "a, b" and the last word follows as " and c".
    return sys::join({words.begin(), words.end() - 1}, ", ") + " and " + words.back();
}

std::string shell_word_for_path(const std::string& path) {
    if (sys::display_text(path) == path) return shell_quoted(path);
    std::string word = "$'";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\'' || c == '\\') {
            word += '\\';
            word += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            word += ch;
        } else {
            word += "\\x";
            // Two digits are written even for small bytes: 0x07 becomes \x07.
            sys::append_hex(word, c, 2);
        }
    }
    return word + "'";
}

std::string directory_word(const std::string& path) {
    // A path that already ends in a slash, such as "/", gets no second one.
    return shell_word_for_path(!path.empty() && path.back() == '/' ? path : path + "/");
}

std::string shell_quoted(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._-+:@%,=") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens
    // them: a'b becomes 'a'\''b'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace diagnostic
