// Groups and invites through the chat tool.
#include "commands/groups/groups.hpp"

#include <chrono>
#include <system_error>

#include "commands/chat/chat_history.hpp"
#include "commands/common/chat_files.hpp"
#include "commands/common/chat_text.hpp"
#include "commands/groups/group_pages.hpp"
#include "commands/groups/groups_lines.hpp"
#include "core/codec.hpp"
#include "core/text_rules.hpp"
#include "tools/process_runner.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

using chat_text::split_lines;
using chat_text::split_white;
using chat_text::trim_white;

namespace fs = std::filesystem;

namespace {

// The time limit given to each run of the chat tool made here.
constexpr std::chrono::seconds kGroupLimit{30};

// `me` is passed apart from `args` because veskchat_grecv hands in a trimmed, lower-cased handle,
// while the other commands pass theirs as it came.
std::vector<std::string> tail_as(const std::string& me, const Args& args) {
    return chat_tail(me, args.text("relay"), args.text("tallyd"));
}

// Both names go into the path unaltered, so callers must first pass the group through
// checked_group_id and the handle through handle_is_path_safe. Handle "ana" and group "g1" give
// data/history/ana/group_g1.jsonl under the home.
fs::path group_transcript_path(const fs::path& home, const std::string& me, const std::string& group) {
    return home / "data" / "history" / me / ("group_" + group + ".jsonl");
}

// A clock set before 1970 gives 0, so the result is never negative.
std::int64_t now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace

CmdResult veskchat_groups(const Args& args, const ToolRunner& tools) {
    auto run = tools.chat({{"groups"}, tail_as(args.text("me"), args), kGroupLimit});
    if (!run) return run;
    const Json& record = *run;
    Json groups = parse_group_lines(record["stdout"].get<std::string>());
    // A failing list is an error, not an empty list: the rail tells the two apart.
    if (record["code"] != 0) return fail(short_err(record["stderr"].get<std::string>()));
    return Json{{"ok", record["ok"]}, {"groups", std::move(groups)}};
}

// Both arguments are checked before the tool starts, and the checked values are sent, not the raw
// ones. The run record is returned as it is, so a failing exit code is left for the caller to
// read.
CmdResult veskchat_gsend(const Args& args, const ToolRunner& tools) {
    auto group = checked_group_id(args.text("groupId"));
    if (!group) return fail(group.error());
    auto text = checked_group_text(args.text("text"));
    if (!text) return fail(text.error());
    return tools.chat({{"gsend", *group, *text}, tail_as(args.text("me"), args), kGroupLimit});
}

// Runs the tool first and reads the transcript from disk afterwards, so the messages are those the
// file holds once the run is over. A failing exit code is not an error here: the reply carries
// `ok` and `code` along with whatever messages can be read.
CmdResult veskchat_grecv(const Args& args, const ToolRunner& tools) {
    auto group = checked_group_id(args.text("groupId"));
    if (!group) return fail(group.error());
    // `page` has two layers: a failure for a refused request, and inside a success an optional
    // that is empty when no page was asked for. It is settled before the run, so a refused limit
    // never starts the tool. No `before` is given, so a page is the newest messages.
    auto page = thread_page_of(*group, args.opt_integer("limit"), std::nullopt);
    if (!page) return page.failure();
    // Cleaned once, so that the tool's arguments and the transcript path use the same handle.
    const std::string me = lower_ascii(trim_white(args.text("me")));
    auto run = tools.chat({{"grecv", *group}, tail_as(me, args), kGroupLimit});
    if (!run) return run;
    const Json& record = *run;
    const std::string out = record["stdout"].get<std::string>();
    // `msgs` starts as an empty list so that the reply has one even when the transcript cannot be
    // read.
    Json reply{{"ok", record["ok"]},
               {"code", record["code"]},
               {"stdout", out},
               {"notes", notice_lines(out)},
               {"group_id", *group},
               {"msgs", Json::array()}};
    auto home = veskchat_home();
    // A missing home or a handle unfit for a path only leaves the messages empty; the outcome of
    // the run is still reported.
    const bool readable = home && handle_is_path_safe(me);
    // The page's members are merged over the reply, replacing `msgs` and adding `total` and
    // `start`. Without a page the whole transcript is read and those two members are absent.
    if (*page) {
        // A poll asks for the tail: a new message costs what it costs in a short group.
        reply.update(readable ? process_group_pages().read_page(group_transcript_path(*home, me, *group), **page)
                              : Json{{"total", 0}, {"start", 0}});
    } else if (readable) {
        reply["msgs"] = read_group_transcript(group_transcript_path(*home, me, *group));
    }
    return reply;
}

// Reads the disk only and runs no tool. It shares its store of line positions with veskchat_grecv,
// so indexes from either mean the same messages. With 50 messages, a limit of 20 and `before` 30,
// the page starts at 10 and holds messages 10 to 29.
CmdResult read_group_history(const std::string& me, const std::string& group_id, std::optional<std::int64_t> limit,
                             std::optional<std::int64_t> before) {
    auto group = checked_group_id(group_id);
    if (!group) return fail(FailureKind::bad_input, group.error());
    auto page = thread_page_of(*group, limit, before);
    if (!page) return page.failure();
    if (!*page) return fail(FailureKind::bad_input, "a group's history is read in pages: give a limit");
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    Json reply{{"group_id", *group}};
    // Such a handle is never made into a path; the answer has the same shape as for a transcript
    // that cannot be read.
    if (!handle_is_path_safe(me)) {
        reply.update(Json{{"msgs", Json::array()}, {"total", 0}, {"start", 0}});
        return reply;
    }
    reply.update(process_group_pages().read_page(group_transcript_path(*home, me, *group), **page));
    return reply;
}

CmdResult veskchat_group_leave(const Args& args, const ToolRunner& tools) {
    auto group = checked_group_id(args.text("groupId"));
    if (!group) return fail(group.error());
    return tools.chat({{"group-leave", *group}, tail_as(args.text("me"), args), kGroupLimit});
}

// The tool writes the QR picture to a file and prints the invite's text on stdout. Both are needed
// for a reply, so a failure in either is an error.
CmdResult invite_create(const Args& args, const ToolRunner& tools) {
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    std::error_code ec;
    // A folder that already exists does not set `ec`, so only a real failure stops here.
    fs::create_directories(*home / "data" / "invite_qr", ec);
    if (ec) return fail("mkdir: " + ec.message());

    // The time in milliseconds goes into the choice of file, along with the lower-cased handle.
    const fs::path qr = invite_qr_path(*home, lower_ascii(args.text("me")), now_ms());
    auto run = tools.chat({{"invite", "--out", qr.string(), "--no-qr"}, tail_as(args.text("me"), args), kGroupLimit});
    if (!run) return run;
    const Json& record = *run;
    if (record["code"] != 0) {
        const Json& err = record["stderr"];
        return fail("invite failed: " + (err.is_string() ? err.get<std::string>() : std::string("unknown error")));
    }
    const InviteLines lines = parse_invite_lines(record["stdout"].get<std::string>());
    // Exit code 0 alone is not enough: without a URI there is no invite to show, and the picture
    // is not read.
    if (!lines.uri) return fail("invite output had no invite-uri line");
    auto png = read_file_bytes(qr);
    if (!png) return fail("read QR png: " + png.error());
    // The picture travels inside the reply as a data URL, so the receiver needs no access to the
    // file.
    return Json{{"uri", *lines.uri},
                {"fingerprint", lines.fingerprint},
                {"qr_data_url", "data:image/png;base64," + base64_encode(*png)}};
}

// The URI is handed over as one argument without being checked here, and `--force` is added only
// when the caller asked for it.
CmdResult invite_accept(const Args& args, const ToolRunner& tools) {
    std::vector<std::string> line{"accept", args.text("uri")};
    if (args.boolean("force")) line.emplace_back("--force");
    return tools.chat({line, tail_as(args.text("me"), args), kGroupLimit});
}

CmdResult cmd_veskchat_groups(const Args& args) { return veskchat_groups(args, system_tool_runner()); }
CmdResult cmd_veskchat_gsend(const Args& args) { return veskchat_gsend(args, system_tool_runner()); }
CmdResult cmd_veskchat_grecv(const Args& args) { return veskchat_grecv(args, system_tool_runner()); }
CmdResult cmd_veskchat_group_leave(const Args& args) { return veskchat_group_leave(args, system_tool_runner()); }
CmdResult cmd_invite_create(const Args& args) { return invite_create(args, system_tool_runner()); }
CmdResult cmd_invite_accept(const Args& args) { return invite_accept(args, system_tool_runner()); }

}  // namespace vesk
