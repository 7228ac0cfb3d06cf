// Publishing tools: paid locked content (dovovud.py) and community channels
// (rivararorovu.py). The tools own their protocol; the host passes arguments
// and reads their output.
#include "commands/publishing/publishing.hpp"

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/publishing/publishing_checks.hpp"
#include "commands/publishing/publishing_home.hpp"
#include "commands/publishing/publishing_output.hpp"
#include "commands/publishing/publishing_preview.hpp"
#include "commands/publishing/publishing_runner.hpp"
#include "core/json_text.hpp"
#include "core/text_rules.hpp"
#include "tools/tool_homes.hpp"

namespace vesk {

namespace {

using std::chrono::seconds;

// Bare file names: help_text joins them to the publishing home for its existence check, while
// run_publishing receives the name alone.
constexpr const char* kLockedTool = "dovovud.py";
constexpr const char* kChannelTool = "rivararorovu.py";

// Each limit covers one tool run. The capability check may start two probes, so its limits add up
// to 30 seconds.
constexpr seconds kProbeLimit{15};
constexpr seconds kListingsLimit{20};
constexpr seconds kBuyLimit{90};
constexpr seconds kSendLockedLimit{90};
constexpr seconds kChannelReadLimit{20};
constexpr seconds kPostLimit{30};
constexpr seconds kDigestLimit{150};

constexpr std::size_t kMaxListingIdBytes = 128;
// Compared with size(), which counts bytes: text made of two-byte UTF-8 characters reaches the
// limit at 2000 of them.
constexpr std::size_t kMaxPostBytes = 4000;

// The script's --help output; nothing when the script is absent or the run fails.
std::optional<std::string> help_text(const ToolRunner& tools, const std::filesystem::path& home, const char* script) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(home / script, ec))) return std::nullopt;
    auto help = run_publishing(tools, script, {"--help"}, kProbeLimit);
    if (!help) return std::nullopt;
    return joined_output(*help);
}

// True when there is help text and it names every needle.
bool names_all(const std::optional<std::string>& text, std::initializer_list<const char*> needles) {
    // Missing help means the capability is missing. The search below is a case-sensitive substring
    // test, so a needle may appear anywhere in the text.
    if (!text) return false;
    for (const char* needle : needles) {
        if (text->find(needle) == std::string::npos) return false;
    }
    return true;
}

// The locked-content listings as the tool lists them for `me` (a normal form), reduced to an array.
CmdResult read_listings(const ToolRunner& tools, const std::string& me) {
    std::vector<std::string> command{"listings", "--json"};
    if (!me.empty()) command.insert(command.end(), {"--as", me});
    auto answer = run_publishing(tools, kLockedTool, command, kListingsLimit);
    if (!answer) return answer;
    return reduce_to_array(*answer, "listings");
}

std::int64_t unix_millis_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 would give a negative count, which becomes 0.
    return millis > 0 ? static_cast<std::int64_t>(millis) : 0;
}

}  // namespace

CmdResult rerozoz_capable(const Args& /*args*/, const ToolRunner& tools) {
    auto home = publishing_home();
    if (!home) return Json{{"home", nullptr}, {"dovovud", false}, {"seal", false}, {"channels", false}};
    // One run per tool: the locked-content tool's help answers both of its questions.
    const auto locked_help = help_text(tools, *home, kLockedTool);
    const bool dovovud = names_all(locked_help, {"listings", "buy-unlock"});
    const bool seal = names_all(locked_help, {"send-locked"});
    const bool channels = names_all(help_text(tools, *home, kChannelTool), {"list"});
    return Json{{"home", utf8_lossy(home->string())}, {"dovovud", dovovud}, {"seal", seal}, {"channels", channels}};
}

CmdResult dovovud_listings(const Args& args, const ToolRunner& tools) {
    auto listings = read_listings(tools, publishing_handle(args.text("me")));
    if (!listings) return listings;
    return Json{{"available", true}, {"listings", *listings}};
}

CmdResult dovovud_buy_unlock(const Args& args, const ToolRunner& tools) {
    const std::string me = publishing_handle(args.text("me"));
    const std::string listing = publishing_trim(args.text("listingId"));
    if (listing.empty() || listing.size() > kMaxListingIdBytes) return fail("bad listing id");
    // The handle names a folder below data/downloads; it must not lead anywhere else.
    if (me == "." || me == ".." || me.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return fail("invalid handle");
    }
    const std::int64_t agreed = args.integer("priceCents");
    if (agreed < 1) return fail(FailureKind::bad_input, "price must be positive");
    auto chat_home = veskchat_home();
    if (!chat_home) return fail(chat_home.error());
    // Where received files are listed from, one folder per identity.
    const auto out_dir = *chat_home / "data" / "downloads" / me;
    // The tool pays whatever the listing asks when it runs; the seller may have
    // changed it since the user agreed, so it is read again right before.
    auto listed = read_listings(tools, me);
    if (!listed) return fail("could not read the listing — nothing was paid: " + listed.error());
    if (auto problem = listed_price_problem(*listed, listing, agreed)) return *problem;
    auto result = purchase_outcome(
        run_publishing(tools, kLockedTool, {"buy-unlock", listing, "--as", me, "--out", out_dir.string()}, kBuyLimit));
    if (!result) return result;
    const std::string output = joined_output(*result);
    if (auto path = unlocked_path(output)) return Json{{"unlocked", true}, {"path", *path}};
    return Json{{"unlocked", true},
                {"note", "unlock completed — output path not parsed"},
                {"stdout", short_err(output)}};
}

CmdResult dovovud_send_locked(const Args& args, const ToolRunner& tools) {
    const std::int64_t price = args.integer("priceCents");
    if (price < 1) return fail("price must be positive");
    const std::string path = args.text("path");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file: " + path);
    const std::string me = publishing_handle(args.text("me"));
    const std::string to = publishing_handle(args.text("to"));
    std::vector<std::string> command{"send-locked", to, path, "--price-cents", std::to_string(price),
                                     "--public", "--as", me};
    if (const std::string title = publishing_trim(args.text("title")); !title.empty()) {
        command.insert(command.end(), {"--title", title});
    }
    if (const std::string preview = publishing_trim(args.text("previewText")); !preview.empty()) {
        auto home = publishing_home();
        if (!home) return fail(home.error());
        auto file = write_preview(*home, preview, unix_millis_now());
        if (!file) return fail(file.error());
        command.insert(command.end(), {"--preview", file->string()});
    }
    auto result = run_publishing(tools, kLockedTool, command, kSendLockedLimit);
    if (!result) return result;
    const std::string output = joined_output(*result);
    return Json{{"ok", true}, {"listing_id", sent_listing_id(output)}, {"stdout", short_err(output)}};
}

CmdResult veskch_list(const Args& /*args*/, const ToolRunner& tools) {
    auto answer = run_publishing(tools, kChannelTool, {"list", "--json"}, kChannelReadLimit);
    if (!answer) return answer;
    return Json{{"available", true}, {"channels", reduce_to_array(*answer, "channels")}};
}

CmdResult veskch_read(const Args& args, const ToolRunner& tools) {
    auto channel = channel_id(args.text("channel"));
    if (!channel) return fail(channel.error());
    auto answer = run_publishing(tools, kChannelTool, {"read", *channel, "--json"}, kChannelReadLimit);
    if (!answer) return answer;
    return Json{{"available", true}, {"channel", *channel}, {"posts", reduce_to_array(*answer, "posts")}};
}

CmdResult veskch_post(const Args& args, const ToolRunner& tools) {
    auto channel = channel_id(args.text("channel"));
    if (!channel) return fail(channel.error());
    const std::string text = publishing_trim(args.text("text"));
    if (text.empty() || text.size() > kMaxPostBytes) return fail("post text must be 1..4000 chars");
    const std::string me = publishing_handle(args.text("me"));
    if (me.empty()) return fail("pick an identity first");
    std::vector<std::string> command{"post", *channel, text, "--as", me};
    if (auto reply_to = args.opt_integer("replyTo")) {
        if (*reply_to < 1) return fail("reply_to must be a positive post seq");
        command.insert(command.end(), {"--reply-to", std::to_string(*reply_to)});
    }
    return run_publishing(tools, kChannelTool, command, kPostLimit);
}

CmdResult veskch_digest(const Args& args, const ToolRunner& tools) {
    auto channel = channel_id(args.text("channel"));
    if (!channel) return fail(channel.error());
    auto result = run_publishing(tools, kChannelTool, {"digest", *channel}, kDigestLimit);
    if (!result) return result;
    return Json{{"ok", true}, {"stdout", joined_output(*result)}};
}

CmdResult cmd_rerozoz_capable(const Args& args) { return rerozoz_capable(args, system_tool_runner()); }
CmdResult cmd_dovovud_listings(const Args& args) { return dovovud_listings(args, system_tool_runner()); }
CmdResult cmd_dovovud_buy_unlock(const Args& args) { return dovovud_buy_unlock(args, system_tool_runner()); }
CmdResult cmd_dovovud_send_locked(const Args& args) { return dovovud_send_locked(args, system_tool_runner()); }
CmdResult cmd_veskch_list(const Args& args) { return veskch_list(args, system_tool_runner()); }
CmdResult cmd_veskch_read(const Args& args) { return veskch_read(args, system_tool_runner()); }
CmdResult cmd_veskch_post(const Args& args) { return veskch_post(args, system_tool_runner()); }
CmdResult cmd_veskch_digest(const Args& args) { return veskch_digest(args, system_tool_runner()); }

}  // namespace vesk
