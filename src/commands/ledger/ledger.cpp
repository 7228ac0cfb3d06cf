// Ledger daemon commands: three reads, an unsigned paper top-up, and two
// writes signed with the api secret of a local identity.
#include "commands/ledger/ledger.hpp"

#include "commands/ledger/ledger_agents.hpp"
#include "core/json_text.hpp"
#include "net/http_json.hpp"
#include "net/signed_post.hpp"
#include "net/time_limits.hpp"
#include "net/url_parts.hpp"

namespace vesk {

namespace {

CmdResult get_json(const HttpClient& http, const std::string& url) {
    return http.request({"GET", url, std::nullopt, std::nullopt, limits::kServiceRead});
}

// What a write whose answer was lost tells the user: the ledger may have
// moved the money, so look before sending again.
const AtStake kPayment{"the ledger", "the payment", "check the wallet's activity before sending again"};
const AtStake kTopup{"the ledger", "the top-up", "check the wallet's balance before minting again"};

}  // namespace

CmdResult tallyd_report(const Args& args, const HttpClient& http) {
    return get_json(http, args.text("tallyd") + "/report");
}

CmdResult tallyd_account(const Args& args, const HttpClient& http) {
    return get_json(http, args.text("tallyd") + "/account/" + path_segment(args.text("agentId")));
}

CmdResult tallyd_receipts(const Args& args, const HttpClient& http) {
    return get_json(http, args.text("tallyd") + "/receipts");
}

CmdResult tallyd_topup(const Args& args, const HttpClient& http) {
    const std::int64_t cents = args.integer("cents");
    if (cents < 1) return fail(FailureKind::bad_input, "cents must be positive");
    const std::string tallyd = args.text("tallyd");
    auto agent_id = agent_for_handle(http, tallyd, args.text("handle"));
    if (!agent_id) return agent_id.failure();
    // Paper credit: the daemon grants top-ups without a signature.
    const Json body = {{"agent_id", *agent_id}, {"cents", cents}};
    return http.request({"POST", tallyd + "/topup", compact(body), std::nullopt, limits::kLedgerWrite, &kTopup});
}

CmdResult tallyd_transfer(const Args& args, const HttpClient& http) {
    const std::int64_t cents = args.integer("cents");
    if (cents < 1) return fail(FailureKind::bad_input, "cents must be positive");
    const std::string tallyd = args.text("tallyd");
    // The sender must be local (we sign for it); the recipient always comes
    // from the registry, even when it is a local identity too.
    auto sender = agent_creds_for(args.text("fromHandle"));
    if (!sender) return sender.failure();
    auto recipient = agent_id_by_handle(http, tallyd, args.text("toHandle"));
    if (!recipient) return recipient.failure();
    const Json body = {
        {"agent_id", sender->agent_id}, {"cents", cents}, {"memo", args.text("memo")}, {"to_agent_id", *recipient}};
    return signed_post(http, tallyd + "/transfer", body, sender->api_secret, limits::kLedgerWrite, &kPayment);
}

CmdResult tallyd_revoke(const Args& args, const HttpClient& http) {
    auto holder = local_creds_for_agent(args.text("agentId"));
    if (!holder) return holder.failure();
    const Json body = {{"agent_id", holder->agent_id}, {"revoked", args.boolean("revoked")}};
    return signed_post(http, args.text("tallyd") + "/revoke", body, holder->api_secret, limits::kLedgerWrite);
}

CmdResult cmd_tallyd_report(const Args& args) { return tallyd_report(args, system_http_client()); }
CmdResult cmd_tallyd_account(const Args& args) { return tallyd_account(args, system_http_client()); }
CmdResult cmd_tallyd_receipts(const Args& args) { return tallyd_receipts(args, system_http_client()); }
CmdResult cmd_tallyd_transfer(const Args& args) { return tallyd_transfer(args, system_http_client()); }
CmdResult cmd_tallyd_topup(const Args& args) { return tallyd_topup(args, system_http_client()); }
CmdResult cmd_tallyd_revoke(const Args& args) { return tallyd_revoke(args, system_http_client()); }

}  // namespace vesk
