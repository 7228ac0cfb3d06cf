/*
 * Cuts text into words, lines or a trimmed middle part, all returned as views into the caller's
 * buffer, so that buffer must outlive the results. Words come from one left-to-right scan that
 * asks at each position whether white space starts there and otherwise steps over one UTF-8
 * character. Trimming reuses that scan and spans from the first word to the last. Line splitting
 * is separate and looks only at line feeds and carriage returns.
 */
#include "commands/common/chat_text.hpp"

namespace vesk::chat_text {

namespace {

// Length of the white-space character at text[i], or 0 when there is none.
std::size_t white_at(std::string_view text, std::size_t i) {
    // Reading past the end gives 0, which matches none of the tests below, so a sequence cut off
    // at the end of the text counts as no white space.
    const auto b = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0U; };
    const unsigned c0 = b(i);
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
    if (c0 == 0xC2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;                 // U+0085, U+00A0
    if (c0 == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;                   // U+1680
    if (c0 == 0xE2 && b(i + 1) == 0x80) {
        const unsigned c2 = b(i + 2);
        if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c0 == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;                   // U+205F
    if (c0 == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;                   // U+3000
    return 0;
}

// Length of the (possibly invalid) character at text[i]: a lead byte and its continuation bytes.
std::size_t char_at(std::string_view text, std::size_t i) {
    // The step is at least 1, so the scan in split_white moves on even over invalid bytes, and at
    // most 4, so a long run of stray continuation bytes is taken in pieces.
    std::size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80 && len < 4) ++len;
    return len;
}

}  // namespace

std::string_view trim_white(std::string_view text) {
    const auto words = split_white(text);
    if (words.empty()) return text.substr(0, 0);
    // The words point into text itself, so pointer differences are offsets: for "  a b " the first
    // word starts at 2 and the last ends at 5, which gives "a b".
    const auto begin = static_cast<std::size_t>(words.front().data() - text.data());
    const auto end = static_cast<std::size_t>(words.back().data() + words.back().size() - text.data());
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // npos means that no word is open, so a run of several white-space characters adds no empty
    // words.
    std::size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        if (const std::size_t white = white_at(text, i)) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
            i += white;
        } else {
            if (word_start == std::string_view::npos) word_start = i;
            i += char_at(text, i);
        }
    }
    // A word that reaches the end of the text has no white space after it to close it.
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, feed - start);
        // Only one carriage return goes: "a\r\r\n" gives "a\r". A last line without a line feed
        // takes the branch above and keeps its own.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = feed + 1;
    }
    return lines;
}

}  // namespace vesk::chat_text
