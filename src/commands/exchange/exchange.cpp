// Exchange client commands. The host passes no credentials: the client proves
// the identity to the exchange itself, so no exchange token reaches the page.
#include "commands/exchange/exchange.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "commands/exchange/exchange_args.hpp"
#include "commands/exchange/exchange_runner.hpp"
#include "tools/process_runner.hpp"

namespace vesk {

namespace {

using std::chrono::seconds;

// Each limit is handed to run_exchange for one client run. A swap gets 90 seconds, twice a quote's
// 45.
constexpr seconds kStatusLimit{45};
constexpr seconds kQuoteLimit{45};
constexpr seconds kSwapLimit{90};
constexpr seconds kBalancesLimit{60};
constexpr seconds kWrapLimit{60};

constexpr const char* kNoIdentity = "no identity — pick one first";

// Appends the pool flag only when a pool id is left after trimming. " Pool-A " gives --pool
// pool-a; an absent or blank pool adds nothing, so the flag never goes out with an empty value.
void add_pool(std::vector<std::string>& command, const Args& args) {
    if (auto pool = args.opt_text("pool")) {
        const std::string id = exchange_id(*pool);
        if (!id.empty()) command.insert(command.end(), {"--pool", id});
    }
}

}  // namespace

CmdResult exch_status(const Args& /*args*/, const ToolRunner& tools) {
    return run_exchange(tools, {"status"}, kStatusLimit);
}

// A quote names no identity, so there is no check of "me" and no --as. The amount goes to the
// client as given.
CmdResult exch_quote(const Args& args, const ToolRunner& tools) {
    std::vector<std::string> command{"quote", "--in_asset", exchange_id(args.text("inAsset")), "--amount",
                                     std::to_string(args.integer("amount"))};
    add_pool(command, args);
    return run_exchange(tools, command, kQuoteLimit);
}

CmdResult exch_swap(const Args& args, const ToolRunner& tools) {
    // " @@Bob " becomes "bob". The check comes before the command is built, so a blank identity
    // starts no client.
    const std::string me = exchange_identity(args.text("me"));
    if (me.empty()) return fail(FailureKind::bad_input, kNoIdentity);
    std::vector<std::string> command{"swap", "--in_asset", exchange_id(args.text("inAsset")), "--amount",
                                     std::to_string(args.integer("amount"))};
    // Zero or a negative minOut counts as not given, and the client then receives no --min_out at
    // all.
    if (auto min_out = args.opt_integer("minOut"); min_out && *min_out > 0) {
        command.insert(command.end(), {"--min_out", std::to_string(*min_out)});
    }
    add_pool(command, args);
    command.insert(command.end(), {"--as", me});
    // Only the client's run passes through value_moving. The refusal above returns directly,
    // because with no client started its outcome is certain.
    return value_moving(run_exchange(tools, command, kSwapLimit));
}

CmdResult exch_balances(const Args& args, const ToolRunner& tools) {
    const std::string me = exchange_identity(args.text("me"));
    if (me.empty()) return fail(FailureKind::bad_input, kNoIdentity);
    return run_exchange(tools, {"balances", "--as", me}, kBalancesLimit);
}

CmdResult exch_wrap(const Args& args, const ToolRunner& tools) {
    const std::string me = exchange_identity(args.text("me"));
    if (me.empty()) return fail(FailureKind::bad_input, kNoIdentity);
    // Read and checked before the client starts, so 0 or -5 is refused as bad input and never
    // reaches the command line.
    const std::int64_t sats = args.integer("sats");
    if (sats <= 0) return fail(FailureKind::bad_input, "sats must be positive");
    return value_moving(run_exchange(tools, {"wrap", "--sats", std::to_string(sats), "--as", me}, kWrapLimit));
}

// The wrappers only bind the host's runner; the bodies above take it as a parameter and so can run
// with another.
CmdResult cmd_exch_status(const Args& args) { return exch_status(args, system_tool_runner()); }
CmdResult cmd_exch_quote(const Args& args) { return exch_quote(args, system_tool_runner()); }
CmdResult cmd_exch_swap(const Args& args) { return exch_swap(args, system_tool_runner()); }
CmdResult cmd_exch_balances(const Args& args) { return exch_balances(args, system_tool_runner()); }
CmdResult cmd_exch_wrap(const Args& args) { return exch_wrap(args, system_tool_runner()); }

}  // namespace vesk
