/*
 * Answers the command line without a window: help, version, usage errors and single host commands.
 * run_cli() tries the fixed options first, then reads the optional JSON argument, dispatches on
 * the calling thread without a queue, and prints the result to `out` or the error to `err`. Usage
 * mistakes end with 2 before anything is dispatched; whatever the dispatcher reports as an error,
 * an unknown command name included, ends with 1.
 */
#include "cli/cli.hpp"

#include <ostream>
#include <string>
#include <vector>

#include "core/app_identity.hpp"
#include "core/json_text.hpp"

namespace vesk::cli {

namespace {

constexpr const char* kUsageText =
    "Usage: vesk-wallet\n"
    "  or:  vesk-wallet call COMMAND [ARGS_JSON]\n"
    "Open the Vesk Wallet window, or run one host command without it.\n"
    "\n"
    "  call COMMAND [ARGS_JSON]  run one host command; ARGS_JSON is one JSON object\n"
    "                            of camelCase arguments (default {}); the result is\n"
    "                            printed as compact JSON, an error on standard error\n"
    "      --hidden              open the window hidden (the login autostart)\n"
    "  -h, --help                display this help and exit\n"
    "      --version             output version information and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if the window or the command failed, 2 on a usage\n"
    "error. The sibling tools are found through VESKCHAT_HOME and the other\n"
    "variables listed in vesk-wallet(1).\n";

constexpr const char* kTryHelp = "Try 'vesk-wallet --help' for more information.\n";

// What was wrong with the arguments, in one line, for a usage error.
std::string usage_problem(const std::vector<std::string>& args) {
    // Needs at least one argument, which run_cli() has checked by then. The order mirrors the
    // condition there: with `call` present and two or more arguments, only a count above three is
    // left.
    if (args[0] != "call") return "unrecognized argument '" + args[0] + "'";
    if (args.size() < 2) return "'call' needs a COMMAND";
    return "too many arguments to 'call'";
}

}  // namespace

bool wants_cli(const std::vector<std::string>& args) { return !args.empty(); }

int run_cli(const std::vector<std::string>& args, const Dispatcher& dispatcher, std::ostream& out,
            std::ostream& err) {
    // Only a lone option counts: `--help extra` falls through and is reported as an unrecognized
    // argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsageText;
        return kOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << identity::kPackageName << " " << identity::kVersion << "\n";
        return kOk;
    }
    if (args.empty()) {
        err << kUsageText;
        return kUsage;
    }
    if (args[0] != "call" || args.size() < 2 || args.size() > 3) {
        err << "vesk-wallet: " << usage_problem(args) << "\n" << kTryHelp;
        return kUsage;
    }
    // `call vault_status` has two arguments and keeps this empty object, which the dispatcher
    // accepts as an object without keys.
    Json call_args = Json::object();
    if (args.size() == 3) {
        auto parsed = parse_json(args[2]);
        if (!parsed || !parsed->is_object()) {
            err << "vesk-wallet: ARGS_JSON must be one JSON object\n";
            return kUsage;
        }
        call_args = std::move(*parsed);
    }
    const CmdResult result = dispatcher.dispatch(args[1], call_args);
    if (!result) {
        err << result.error() << "\n";
        return kCommandFailed;
    }
    out << compact(result.value()) << "\n";
    return kOk;
}

}  // namespace vesk::cli
