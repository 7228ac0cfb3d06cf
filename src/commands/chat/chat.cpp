// Direct chat: each command builds the chat tool's command line and hands the
// run record back whatever the exit code; read_history reads the tool's files.
#include "commands/chat/chat.hpp"

#include "commands/chat/chat_history.hpp"
#include "commands/chat/chat_history_cache.hpp"
#include "commands/chat/chat_runs.hpp"
#include "commands/common/chat_text.hpp"
#include "commands/groups/groups.hpp"
#include "core/json_text.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

using chat_text::split_lines;
using chat_text::split_white;
using chat_text::trim_white;

CmdResult cmd_veskchat_home_info(const Args& /*args*/) {
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    return Json{{"home", utf8_lossy(home->string())}, {"python", python_candidates().front()}};
}

CmdResult chat_send(const Args& args, const ToolRunner& tools) { return tools.chat(chat_send_run(args)); }

namespace {

// The stamp of `me`'s history folder, or null when it cannot vouch for it.
Json history_stamp_of(const std::string& me) {
    auto home = veskchat_home();
    if (!home || !handle_is_path_safe(me)) return nullptr;
    auto stamp = history_folder_stamp(*home / "data" / "history" / me);
    return stamp ? Json(*stamp) : Json(nullptr);
}

}  // namespace

// The run record carries the history folder's stamp as the receive left it:
// a poll that sees the stamp of its last read_history skips the next one.
CmdResult chat_recv(const Args& args, const ToolRunner& tools) {
    auto record = tools.chat(chat_recv_run(args));
    if (record && record->is_object()) (*record)["history_stamp"] = history_stamp_of(lower_ascii(args.text("me")));
    return record;
}

CmdResult chat_pay(const Args& args, const ToolRunner& tools) {
    auto plan = chat_pay_run(args);
    if (!plan) return plan.failure();
    // A pay run cut short may have paid: the page must not call it failed.
    return value_moving(tools.chat(*plan));
}

CmdResult chat_anchor(const Args& args, const ToolRunner& tools) { return tools.chat(chat_anchor_run(args)); }

CmdResult chat_verify(const Args& args, const ToolRunner& tools) { return tools.chat(chat_verify_run(args)); }

CmdResult veskchat_cli(const Args& args, const ToolRunner& tools) { return tools.chat(veskchat_cli_run(args)); }

CmdResult cmd_chat_send(const Args& args) { return chat_send(args, system_tool_runner()); }
CmdResult cmd_chat_recv(const Args& args) { return chat_recv(args, system_tool_runner()); }
CmdResult cmd_chat_pay(const Args& args) { return chat_pay(args, system_tool_runner()); }
CmdResult cmd_chat_anchor(const Args& args) { return chat_anchor(args, system_tool_runner()); }
CmdResult cmd_chat_verify(const Args& args) { return chat_verify(args, system_tool_runner()); }
CmdResult cmd_veskchat_cli(const Args& args) { return veskchat_cli(args, system_tool_runner()); }

// With `limit` (and `before`), a page of the thread (or, with `groupId`, of a
// group's transcript) and its length:
// a poll moves what changed, not the whole conversation.
CmdResult cmd_read_history(const Args& args) {
    const std::string me = lower_ascii(args.text("me"));
    // A group's transcript is paged the same way, from its own file.
    if (const auto group = args.opt_text("groupId")) {
        return read_group_history(me, *group, args.opt_integer("limit"), args.opt_integer("before"));
    }
    const auto peer = args.opt_text("peer");
    auto page = thread_page_of(peer, args.opt_integer("limit"), args.opt_integer("before"));
    if (!page) return page.failure();
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    // A handle that would climb out of the history folder has no history.
    if (!handle_is_path_safe(me)) {
        Json none{{"convos", Json::array()}, {"thread", nullptr}};
        if (*page) none.update(Json{{"total", 0}, {"start", 0}});
        return none;
    }
    const std::filesystem::path dir = *home / "data" / "history" / me;
    if (*page) return process_history_cache().read_page(dir, *peer, **page);
    return read_history_dir(dir, peer);
}

}  // namespace vesk
