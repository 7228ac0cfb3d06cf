#include "cli/cli.hpp"

#include <ostream>

#include "core/app_identity.hpp"
#include "core/json_text.hpp"

namespace vesk::cli {

namespace {

constexpr const char* kUsageText =
    "usage: vesk-wallet                         open the window\n"
    "       vesk-wallet call COMMAND [ARGS_JSON]  run one host command headless\n"
    "       vesk-wallet --help | --version\n"
    "\n"
    "ARGS_JSON is one JSON object of camelCase arguments (default {}). On success the\n"
    "result is printed as compact JSON and the exit status is 0; on failure the error\n"
    "is printed on standard error and the exit status is 1; usage errors exit with 2.\n";

}  // namespace

bool wants_cli(const std::vector<std::string>& args) { return !args.empty(); }

int run_cli(const std::vector<std::string>& args, const Dispatcher& dispatcher, std::ostream& out,
            std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsageText;
        return kOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << identity::kVersion << "\n";
        return kOk;
    }
    if (args.empty() || args[0] != "call" || args.size() < 2 || args.size() > 3) {
        err << kUsageText;
        return kUsage;
    }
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
