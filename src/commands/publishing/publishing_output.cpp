/*
 * Pulls arrays, file paths and listing ids out of tool answers. One function gathers a result's
 * text, raw before stdout, and two readers look through text for the first line with their marker.
 * The line helpers return views into the caller's text, so the readers copy what they found into a
 * string before returning.
 */
#include "commands/publishing/publishing_output.hpp"

#include <vector>

namespace vesk {

namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";
constexpr std::string_view kArrow = "\u2192";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// Lines end at line feeds; a carriage return before one is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // A closing line feed adds no empty line: "a\r\nb\n" gives "a" and "b". A blank line in the
    // middle stays as an empty view.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string_view> first_line_starting(std::string_view output, std::string_view prefix) {
    for (auto line : lines_of(output)) {
        // Trimming comes before the test, so an indented marker line still matches.
        const auto text = trim(line);
        if (text.substr(0, prefix.size()) == prefix) return text;
    }
    return std::nullopt;
}

}  // namespace

Json reduce_to_array(const Json& answer, const char* member) {
    if (answer.is_array()) return answer;
    if (answer.is_object()) {
        if (const auto it = answer.find(member); it != answer.end()) return *it;
    }
    return Json::array();
}

std::string joined_output(const Json& result) {
    std::string out;
    if (!result.is_object()) return out;
    for (const char* key : {"raw", "stdout"}) {
        if (const auto it = result.find(key); it != result.end() && it->is_string()) out += it->get_ref<const std::string&>();
    }
    return out;
}

std::optional<std::string> unlocked_path(std::string_view output) {
    const auto line = first_line_starting(output, "\u2714 UNLOCKED");
    if (!line) return std::nullopt;
    const auto arrow = line->find(kArrow);
    if (arrow == std::string_view::npos) return std::nullopt;
    std::string_view rest = line->substr(arrow + kArrow.size());
    // For "✔ UNLOCKED → /a/b.txt → done" this leaves " /a/b.txt ". Without a second arrow, find
    // gives npos and substr keeps the whole rest.
    rest = rest.substr(0, rest.find(kArrow));
    const auto path = trim(rest);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

std::string sent_listing_id(std::string_view output) {
    const auto line = first_line_starting(output, "\u2714 send-locked complete:");
    if (!line) return {};
    // The line is already trimmed, so "✔ send-locked complete: ab12" yields "ab12".
    const auto last_space = line->find_last_of(kSpace);
    return std::string(last_space == std::string_view::npos ? *line : line->substr(last_space + 1));
}

}  // namespace vesk
