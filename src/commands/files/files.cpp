// File transfer through the chat tool, and the received files it leaves in
// its data folder: listing, name resolution, data URLs and reveal.
#include "commands/files/files.hpp"

#include <sys/stat.h>

#include <chrono>

#include "commands/files/files_data_url.hpp"
#include "commands/files/files_received.hpp"
#include "commands/common/identity_files.hpp"
#include "core/json_text.hpp"
#include "tools/process_runner.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

using std::chrono::seconds;

// The flags come from searching the help text on stdout for the two subcommand names. The exit
// code is not consulted, so help printed with a failing code still counts, and a stdout that is
// not text reads as empty and turns all three flags off. Help that names only send-file gives
// send_file true, recv_file false and capable false.
CmdResult files_capable(const Args& /*args*/, const ToolRunner& tools) {
    auto run = tools.chat({{"--help"}, {}, seconds(15)});
    if (!run) return run.failure();
    const std::string out = (*run)["stdout"].is_string() ? (*run)["stdout"].get<std::string>() : std::string{};
    const bool send_file = out.find("send-file") != std::string::npos;
    const bool recv_file = out.find("recv-file") != std::string::npos;
    return Json{{"capable", send_file && recv_file}, {"send_file", send_file}, {"recv_file", recv_file}};
}

CmdResult file_send(const Args& args, const ToolRunner& tools) {
    const std::string path = args.text("path");
    if (!is_regular_file_path(path)) return fail("no such file: " + path);
    // The recipient is lower-cased, while the path goes to the tool exactly as it was checked.
    return tools.chat({{"send-file", lower_ascii(args.text("to")), path},
                       chat_tail(args.text("me"), args.text("relay"), args.text("tallyd")),
                       seconds(120)});
}

CmdResult files_recv(const Args& args, const ToolRunner& tools) {
    return tools.chat({{"recv-files"}, chat_tail(args.text("me"), args.text("relay"), args.text("tallyd")), seconds(120)});
}

// Two sources in order: the tool's index, then the folders on disk. `via` tells the caller which
// one answered.
CmdResult files_list(const Args& args, const ToolRunner& tools) {
    const std::string me = lower_ascii(args.text("me"));
    auto run = tools.chat({{"files", "--json", "--as", me}, {}, seconds(20)});
    // Only a run that produced no record ends here; one that ran and failed goes on to the scan
    // below.
    if (!run) return run.failure();
    const Json& out = (*run)["stdout"];
    // The index counts only when the run succeeded and stdout parses to a JSON object. An empty
    // object still counts, so it is answered via "index" without a scan.
    if ((*run)["ok"] == true && out.is_string()) {
        const auto index = parse_json(trim_ascii_space(out.get<std::string>()));
        if (index && index->is_object()) return Json{{"entries", index_entries(*index)}, {"via", "index"}};
    }
    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    return Json{{"entries", scan_received(*home, me)}, {"via", "scan"}};
}

CmdResult cmd_files_capable(const Args& args) { return files_capable(args, system_tool_runner()); }
CmdResult cmd_file_send(const Args& args) { return file_send(args, system_tool_runner()); }
CmdResult cmd_files_recv(const Args& args) { return files_recv(args, system_tool_runner()); }
CmdResult cmd_files_list(const Args& args) { return files_list(args, system_tool_runner()); }

CmdResult cmd_files_reveal(const Args& args) {
    const std::string path = args.text("path");
    if (!is_regular_file_path(path)) return fail("no such file: " + path);
    struct stat info {};
    // A file that has gone since the check above is reported with size 0, not as an error.
    const std::int64_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    return Json{{"path", path}, {"size", size}};
}

CmdResult cmd_resolve_received_path(const Args& args) {
    const auto home = veskchat_home();
    if (!home) return fail(home.error());
    auto found = resolve_received(*home, lower_ascii(args.text("me")), args.text("name"));
    if (!found) return fail(found.error());
    // A path on disk may hold bytes that are not UTF-8, so it is converted before it goes into
    // JSON. The descriptor in `found` closes on return; the caller gets only the path and the
    // cleaned name.
    return Json{{"path", utf8_lossy(found->path.native())}, {"name", found->name}};
}

// `path` may be a real path or just the name of a received file; the real path is tried first, and
// the same clamped cap applies to both.
CmdResult cmd_file_data_url(const Args& args) {
    const std::string path = args.text("path");
    const std::int64_t cap = inline_cap(args.opt_integer("maxBytes"));
    if (is_regular_file_path(path)) return content_record(path, cap);
    const auto home = veskchat_home();
    // A missing home is folded into the same result as a failed lookup, so both end in the one "no
    // such file" message below.
    auto found = home ? resolve_received(*home, lower_ascii(args.text("me")), path)
                      : Result<ReceivedFile>(fail(home.error()));
    if (!found) return fail("no such file: " + path);
    // Read through the descriptor the folder check was made on.
    return content_record(std::move(found->fd), found->path.native(), cap);
}

}  // namespace vesk
