/*
 * Turns a conversation or the wallet's receipts into bytes and saves them where the person
 * chooses, and lets the person pick a file to send. Both exports check their arguments, gather the
 * data and format it in memory, and only then open the save dialog, so bad input or a failed read
 * never leads to a dialog. They share save_where_chosen for the dialog, the write and the reply.
 * The time is read from the system clock separately for the heading, the record and the file name.
 */
#include "commands/export/export.hpp"

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "commands/chat/chat_history.hpp"
#include "commands/export/export_format.hpp"
#include "commands/groups/groups_lines.hpp"
#include "commands/identity/identity_store.hpp"
#include "core/ascii_text.hpp"
#include "core/durable_file.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "net/time_limits.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Asks where to put `bytes` and writes them there: all of them or, on any
// failure, nothing under that name (the durable writer's temporary file goes).
CmdResult save_where_chosen(FilePicker& picker, const std::string& suggested, const std::string& bytes, Json extra) {
    // The answer has two layers: the outer one fails when the dialog itself failed, the inner one
    // is empty when the person cancelled. A cancel is a normal result, not an error.
    auto chosen = picker.save(suggested);
    if (!chosen) return chosen.failure();
    if (!*chosen) return Json{{"saved", false}};
    const fs::path target(**chosen);
    // A relative path would land wherever the process happens to be running, and a path ending in
    // a slash names no file, so both are refused before anything is written.
    if (!target.is_absolute() || !target.has_filename()) {
        return fail("the save dialog gave no file to write (" + utf8_lossy(target.string()) + ")");
    }
    // Exports hold private conversations and payments: the owner's alone.
    if (auto fault = write_file_durably(target, bytes, DurableWrite{.owner_only = true, .replace = true})) {
        return fail("could not save " + utf8_lossy(target.filename().string()) + ": " + fault->text());
    }
    Json done{{"saved", true},
              {"path", utf8_lossy(target.string())},
              {"name", utf8_lossy(target.filename().string())},
              {"bytes", bytes.size()}};
    // The caller's extra members go in last and would replace one of the same name, so they must
    // not reuse saved, path, name or bytes.
    done.update(extra);
    return done;
}

// The handle becomes a folder name, so it must pass handle_is_path_safe before it is joined to the
// path. Callers lower-case it first.
Result<fs::path> history_folder(const std::string& me) {
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    if (!handle_is_path_safe(me)) return fail(FailureKind::bad_input, "no history for " + quoted_literal(me));
    return *home / "data" / "history" / me;
}

}  // namespace

CmdResult export_transcript(const Args& args, FilePicker& picker) {
    const std::string format = args.text("format");
    if (format != "text" && format != "json") return fail(FailureKind::bad_input, "format must be \"text\" or \"json\"");
    const auto peer = args.opt_text("peer");
    const auto group = args.opt_text("groupId");
    // Equal means both were given or neither was; exactly one of the two has to be present.
    if (peer.has_value() == group.has_value()) {
        return fail(FailureKind::bad_input, "export_transcript needs either a peer or a groupId");
    }
    const std::string me = lower_ascii(args.text("me"));
    auto dir = history_folder(me);
    if (!dir) return dir.failure();

    std::vector<exports::Entry> entries;
    std::string stem;
    std::string heading;
    Json head{{"format", "vesk-transcript"}, {"version", 1}, {"me", me}, {"exported_at", exports::iso_utc(now_ms())}};
    if (peer) {
        const std::string who = lower_ascii(*peer);
        auto read = read_history_dir(*dir, who);
        if (!read) return read.failure();
        // The history read may succeed and still hold no thread for this peer. That is reported as
        // bad input instead of saving an empty transcript.
        const Json& thread = (*read)["thread"];
        if (!thread.is_object()) return fail(FailureKind::bad_input, "no conversation with @" + who + " to export");
        entries = exports::direct_entries(thread, who);
        stem = who;
        heading = "Conversation of @" + me + " with @" + who;
        head["peer"] = who;
    } else {
        // The group id becomes part of a file name, so only the checked form is used from here on,
        // in the path, the heading and the suggested name.
        auto id = checked_group_id(*group);
        if (!id) return fail(FailureKind::bad_input, id.error());
        const Json msgs = read_group_transcript(*dir / ("group_" + *id + ".jsonl"));
        entries = exports::group_entries(msgs, args.text_list("notes"), me);
        stem = *id;
        heading = "Group " + *id + " as seen by @" + me;
        head["group_id"] = *id;
    }
    heading += " · exported " + exports::local_stamp(now_ms()) + " · " + std::to_string(entries.size()) +
               (entries.size() == 1 ? " entry" : " entries");
    const std::string bytes = format == "text" ? exports::transcript_text(heading, entries)
                                               : exports::transcript_json(std::move(head), entries);
    // The count is of entries, not only of messages: a group with 5 messages and 2 notes reports
    // 7, the same number the heading shows.
    return save_where_chosen(picker, exports::suggested_file_name(stem, format == "text" ? "txt" : "json", now_ms()),
                             bytes, Json{{"messages", entries.size()}});
}

CmdResult export_activity(const Args& args, FilePicker& picker, const HttpClient& http) {
    const std::string me = lower_ascii(args.text("me"));
    auto home = veskchat_home();
    if (!home) return fail(home.error());
    // One identity can own several agents, so their ids are gathered in a set. Handles are
    // compared in lower case on both sides.
    std::set<std::string> mine;
    const Json owned = owned_agents(*home);
    for (const auto& [agent, handle] : owned.items()) {
        if (handle.is_string() && lower_ascii(handle.get<std::string>()) == me) mine.insert(agent);
    }
    // Stops before the ledger is asked: with no agents no receipt could match, and the file would
    // hold only its header row.
    if (mine.empty()) return fail(FailureKind::bad_input, "no claimed tallyd agent for @" + me);
    auto reply = http.request({"GET", args.text("tallyd") + "/receipts", std::nullopt, std::nullopt, limits::kServiceRead});
    if (!reply) return reply.failure();
    // The ledger may answer with a bare list or with an object holding it under "receipts". The
    // pointer looks into reply, which has to outlive its use below.
    const Json* receipts = &*reply;
    if (reply->is_object() && reply->contains("receipts")) receipts = &(*reply)["receipts"];
    if (!receipts->is_array()) return fail(FailureKind::bad_reply, "the ledger's receipts are not a list");
    const std::string csv = exports::activity_csv(*receipts, mine);
    return save_where_chosen(picker, exports::suggested_file_name(me + "-activity", "csv", now_ms()), csv, Json::object());
}

CmdResult pick_file(const Args& args, FilePicker& picker) {
    const std::string kind = args.text("kind");
    if (kind != "image" && kind != "any") return fail(FailureKind::bad_input, "kind must be \"image\" or \"any\"");
    auto chosen = picker.open(kind == "image" ? PickKind::image : PickKind::any);
    if (!chosen) return chosen.failure();
    // A cancelled dialog gives a null path, so the page can tell it from a failure.
    if (!*chosen) return Json{{"path", nullptr}};
    return Json{{"path", utf8_lossy(**chosen)}};
}

// The wrappers supply the process-wide picker and, for the activity export, the system HTTP
// client.
CmdResult cmd_export_transcript(const Args& args) { return export_transcript(args, *process_file_picker()); }
CmdResult cmd_export_activity(const Args& args) {
    return export_activity(args, *process_file_picker(), system_http_client());
}
CmdResult cmd_pick_file(const Args& args) { return pick_file(args, *process_file_picker()); }

}  // namespace vesk
