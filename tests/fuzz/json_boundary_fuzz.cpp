// libFuzzer target over the JSON the host reads from outside: service replies
// and tool output (the bounded parser, fed whole and through an input
// iterator as the HTTP client feeds it), tool output's last line, history
// files (the streaming head scan), group tool output and bridge requests from
// the page. Besides crashes and sanitizer reports it checks the invariants
// callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "bridge/bridge_message.hpp"
#include "commands/chat/chat_history_scan.hpp"
#include "commands/groups/groups_lines.hpp"
#include "core/json_depth.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "net/json_parse.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::size_t depth_of(const vesk::Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
        return deepest + 1;
    }
    return 0;
}

void check_parse(std::string_view text) {
    const auto whole = vesk::parse_json_bounded(text.begin(), text.end());
    // The HTTP client hands its body over through an input iterator.
    std::istringstream stream{std::string(text)};
    const auto streamed = vesk::parse_json_bounded(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    require(whole.value.has_value() == streamed.value.has_value());
    require(whole.over_limit == streamed.over_limit);
    if (whole.value) {
        require(*whole.value == *streamed.value);
        require(depth_of(*whole.value) <= vesk::kJsonMaxDepth);
        // What the host writes back (the bridge, signed bodies) parses to the same value.
        const auto again = vesk::parse_json(vesk::compact(*whole.value));
        require(again.has_value() && *again == *whole.value);
    } else {
        require(!whole.fault.empty());
    }
    const auto quiet = vesk::parse_json_quietly(text);
    require(quiet.ok() == whole.value.has_value());
    if (!quiet) require(quiet.error().find("last read") == std::string::npos);
}

void check_readers(std::string_view text) {
    (void)vesk::last_line_json(text);
    const auto head = vesk::scan_history_head(text);
    // The scan never accepts what a full parse refuses.
    if (head) require(vesk::parse_json(text).has_value());
    (void)vesk::parse_group_lines(text);
    (void)vesk::notice_lines(text);
    const auto request = vesk::parse_bridge_request(text);
    if (request) {
        // Arguments sit one level inside the request, so they always fit the
        // limit again when a command hands them on.
        const auto args = vesk::parse_json(vesk::compact(request->args));
        require(args.has_value() && *args == request->args);
    } else {
        require(!request.error().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_parse(text);
    check_readers(text);
    return 0;
}
