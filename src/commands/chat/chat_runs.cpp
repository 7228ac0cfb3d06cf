/*
 * Turns command arguments into ChatRun values: the words for the chat tool, a tail that chat_tail
 * makes from "me", "relay" and "tallyd", and a time limit. Nothing is started here, and only
 * chat_pay_run checks a value and can return a failure.
 */
#include "commands/chat/chat_runs.hpp"

#include "commands/common/chat_text.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

using chat_text::split_lines;
using chat_text::split_white;
using chat_text::trim_white;

namespace {

using std::chrono::seconds;

constexpr seconds kMessageLimit{30};
constexpr seconds kChainLimit{150};  // anchoring and verifying wait for the chain
constexpr seconds kCliLimit{120};

std::vector<std::string> tail_as_me(const Args& args) {
    return chat_tail(args.text("me"), args.text("relay"), args.text("tallyd"));
}

}  // namespace

ChatRun chat_send_run(const Args& args) {
    // The recipient is lower-cased, while the message text is passed on unchanged as a single
    // element.
    return {{"send", lower_ascii(args.text("to")), args.text("text")}, tail_as_me(args), kMessageLimit};
}

ChatRun chat_recv_run(const Args& args) {
    std::vector<std::string> line{"recv"};
    // Without a peer the line is just "recv".
    if (auto peer = args.opt_text("peer")) line.push_back(lower_ascii(*peer));
    return {std::move(line), tail_as_me(args), kMessageLimit};
}

Result<ChatRun> chat_pay_run(const Args& args) {
    const std::int64_t cents = args.integer("cents");
    // Zero and negative amounts are refused before a command line exists.
    if (cents < 1) return fail(FailureKind::bad_input, "cents must be positive");
    return ChatRun{{"pay", lower_ascii(args.text("to")), std::to_string(cents), args.text("memo")},
                   tail_as_me(args),
                   kMessageLimit};
}

ChatRun chat_anchor_run(const Args& args) {
    return {{"anchor", lower_ascii(args.text("to"))}, tail_as_me(args), kChainLimit};
}

ChatRun chat_verify_run(const Args& args) {
    return {{"verify-convo", lower_ascii(args.text("to"))}, tail_as_me(args), kChainLimit};
}

ChatRun veskchat_cli_run(const Args& args) {
    // The caller's words are passed through as given, and "me" is optional here, unlike in
    // tail_as_me.
    return {args.text_list("args"), chat_tail(args.opt_text("me"), args.text("relay"), args.text("tallyd")),
            kCliLimit};
}

}  // namespace vesk
