/*
 * Binds the command names a caller may send to the arguments they declare and the function that
 * runs them. host_commands() hands the table out as a span; a Dispatcher indexes it by name,
 * checks a call's arguments against the row and then calls the row's body with them. The rows are
 * the contract between page and bodies: a body can rely on a key's type only when its row declares
 * that key. seal_unsealed_keys() also calls vault_status and vault_lock by name, so renaming those
 * rows means changing it too.
 */
#include "bridge/command_table.hpp"

#include "commands/chat/chat.hpp"
#include "commands/chat/chat_search.hpp"
#include "commands/contacts/contacts.hpp"
#include "commands/exchange/exchange.hpp"
#include "commands/export/export.hpp"
#include "commands/files/files.hpp"
#include "commands/files/files_staging.hpp"
#include "commands/groups/groups.hpp"
#include "commands/identity/identity.hpp"
#include "commands/ledger/ledger.hpp"
#include "commands/market/market.hpp"
#include "commands/passkey/passkey.hpp"
#include "commands/publishing/publishing.hpp"
#include "commands/social/social.hpp"
#include "commands/vault/vault.hpp"

namespace vesk {

namespace {

// Strings the call has to carry. JSON passed on as text is also declared this way, as `specJson`
// in market_buy is, unlike the parsed `body` of rerozoz_post, which uses J.
constexpr ArgType T = ArgType::Text;
// Required whole numbers. Amounts travel in the small unit their key names, so 250 in `cents`
// stands for 2.50 and no fraction has to be rounded.
constexpr ArgType I = ArgType::Integer;
// For choices the caller has to state, such as `force` in invite_accept. ArgType has no optional
// flag, so a flag added to a row must be sent by its callers.
constexpr ArgType B = ArgType::Bool;
// Lists of strings, read with Args::text_list(). veskchat_cli takes its `args` this way, so an
// argument with spaces in it stays one element.
constexpr ArgType L = ArgType::TextList;
// Puts no type on the value, so a body that reads such a key through Args::any() cannot assume an
// object, or any other shape, from the declaration alone.
constexpr ArgType J = ArgType::AnyJson;
// Optional strings, which a body reads with Args::opt_text() as a value or nothing.
// seal_unsealed_keys() relies on this when it sends vault_lock a null password. One key may differ
// between rows: `me` is optional in veskchat_cli but required in chat_send.
constexpr ArgType OT = ArgType::OptText;
constexpr ArgType OI = ArgType::OptInteger;

// Built on the first call and kept until the process exits, so pointers to rows stay valid for a
// dispatcher. The order of a row's keys is the order of the checks, and the first problem ends the
// call: if both `me` and `cents` are wrong in chat_pay, the error is about `me`. Keys that a row
// does not declare go unchecked, though the body still receives them in the whole object. A name
// belongs in one row only, because the dispatcher keeps the first of two.
const std::vector<CommandSpec>& table() {
    static const std::vector<CommandSpec> commands = {
        // Ledger, market, relay and health
        {"svc_status", {{"tallyd", T}, {"relay", T}, {"market", T}}, cmd_svc_status},
        {"tallyd_report", {{"tallyd", T}}, cmd_tallyd_report},
        {"tallyd_account", {{"tallyd", T}, {"agentId", T}}, cmd_tallyd_account},
        {"tallyd_receipts", {{"tallyd", T}}, cmd_tallyd_receipts},
        {"tallyd_transfer", {{"tallyd", T}, {"fromHandle", T}, {"toHandle", T}, {"cents", I}, {"memo", T}}, cmd_tallyd_transfer},
        {"tallyd_topup", {{"tallyd", T}, {"handle", T}, {"cents", I}}, cmd_tallyd_topup},
        {"tallyd_revoke", {{"tallyd", T}, {"agentId", T}, {"revoked", B}}, cmd_tallyd_revoke},
        {"market_providers", {{"market", T}}, cmd_market_providers},
        {"market_jobs", {{"market", T}}, cmd_market_jobs},
        {"market_earnings", {{"market", T}, {"providerId", T}}, cmd_market_earnings},
        {"market_buy", {{"market", T}, {"buyer", T}, {"providerId", T}, {"kind", T}, {"units", I}, {"specJson", T}}, cmd_market_buy},
        {"relay_envelopes", {{"relay", T}, {"handle", T}}, cmd_relay_envelopes},
        {"relay_probe", {{"url", T}}, cmd_relay_probe},
        // Direct chat
        {"chat_send", {{"me", T}, {"to", T}, {"text", T}, {"relay", T}, {"tallyd", T}}, cmd_chat_send},
        {"chat_recv", {{"me", T}, {"peer", OT}, {"relay", T}, {"tallyd", T}}, cmd_chat_recv},
        {"chat_pay", {{"me", T}, {"to", T}, {"cents", I}, {"memo", T}, {"relay", T}, {"tallyd", T}}, cmd_chat_pay},
        {"chat_anchor", {{"me", T}, {"to", T}, {"relay", T}, {"tallyd", T}}, cmd_chat_anchor},
        {"chat_verify", {{"me", T}, {"to", T}, {"relay", T}, {"tallyd", T}}, cmd_chat_verify},
        {"veskchat_cli", {{"args", L}, {"me", OT}, {"relay", T}, {"tallyd", T}}, cmd_veskchat_cli},
        {"read_history", {{"me", T}, {"peer", OT}, {"groupId", OT}, {"limit", OI}, {"before", OI}}, cmd_read_history},
        {"search_history", {{"me", T}, {"query", T}, {"limit", I}, {"peer", OT}, {"groupId", OT}}, cmd_search_history},
        // Groups, invites, file transfer
        {"veskchat_groups", {{"me", T}, {"relay", T}, {"tallyd", T}}, cmd_veskchat_groups},
        {"veskchat_gsend", {{"me", T}, {"groupId", T}, {"text", T}, {"relay", T}, {"tallyd", T}}, cmd_veskchat_gsend},
        {"veskchat_grecv", {{"me", T}, {"groupId", T}, {"limit", OI}, {"relay", T}, {"tallyd", T}}, cmd_veskchat_grecv},
        {"veskchat_group_leave", {{"me", T}, {"groupId", T}, {"relay", T}, {"tallyd", T}}, cmd_veskchat_group_leave},
        {"invite_create", {{"me", T}, {"relay", T}, {"tallyd", T}}, cmd_invite_create},
        {"invite_accept", {{"me", T}, {"uri", T}, {"force", B}, {"relay", T}, {"tallyd", T}}, cmd_invite_accept},
        {"files_capable", {}, cmd_files_capable},
        {"file_send", {{"me", T}, {"to", T}, {"path", T}, {"relay", T}, {"tallyd", T}}, cmd_file_send},
        {"files_recv", {{"me", T}, {"relay", T}, {"tallyd", T}}, cmd_files_recv},
        // Identities and contacts
        {"list_identities", {}, cmd_list_identities},
        {"owned_agent_ids", {}, cmd_owned_agent_ids},
        {"veskchat_home_info", {}, cmd_veskchat_home_info},
        {"my_id_code", {{"me", T}}, cmd_my_id_code},
        {"contact_pin_code", {{"me", T}, {"peer", T}, {"relay", T}}, cmd_contact_pin_code},
        {"list_contacts", {{"me", T}}, cmd_list_contacts},
        // Vault and accounts
        {"vault_status", {}, cmd_vault_status},
        {"vault_setup", {{"password", T}}, cmd_vault_setup},
        {"vault_unlock", {{"password", T}}, cmd_vault_unlock},
        {"vault_lock", {{"password", OT}}, cmd_vault_lock},
        {"seed_mnemonic", {}, cmd_seed_mnemonic},
        {"account_create", {{"handle", T}, {"mnemonic", T}, {"relay", T}, {"tallyd", T}}, cmd_account_create},
        {"import_identity_json", {{"text", T}}, cmd_import_identity_json},
        {"export_identity", {{"handle", T}, {"password", T}}, cmd_export_identity},
        {"import_identity_container", {{"path", T}, {"password", T}}, cmd_import_identity_container},
        // Passkeys
        {"webauthn_state", {}, cmd_webauthn_state},
        {"webauthn_challenge", {}, cmd_webauthn_challenge},
        {"webauthn_register", {{"credentialId", T}, {"attestationObject", T}, {"clientDataJson", T}, {"name", OT}}, cmd_webauthn_register},
        {"webauthn_verify", {{"credentialId", T}, {"authenticatorData", T}, {"clientDataJson", T}, {"signature", T}}, cmd_webauthn_verify},
        {"webauthn_set_require", {{"require", B}}, cmd_webauthn_set_require},
        {"webauthn_remove", {{"credentialId", T}}, cmd_webauthn_remove},
        // Publishing tools and channels
        {"rerozoz_capable", {}, cmd_rerozoz_capable},
        {"dovovud_listings", {{"me", T}}, cmd_dovovud_listings},
        {"dovovud_buy_unlock", {{"me", T}, {"listingId", T}, {"priceCents", I}}, cmd_dovovud_buy_unlock},
        {"dovovud_send_locked", {{"me", T}, {"to", T}, {"path", T}, {"priceCents", I}, {"title", T}, {"previewText", T}}, cmd_dovovud_send_locked},
        {"veskch_list", {}, cmd_veskch_list},
        {"veskch_read", {{"channel", T}}, cmd_veskch_read},
        {"veskch_post", {{"me", T}, {"channel", T}, {"text", T}, {"replyTo", OI}}, cmd_veskch_post},
        {"veskch_digest", {{"channel", T}}, cmd_veskch_digest},
        // Social server
        {"rerozoz_get", {{"path", T}}, cmd_rerozoz_get},
        {"rerozoz_post", {{"path", T}, {"body", J}}, cmd_rerozoz_post},
        {"rerozoz_delete", {{"path", T}, {"body", J}}, cmd_rerozoz_delete},
        // Received files
        {"files_list", {{"me", T}}, cmd_files_list},
        {"files_reveal", {{"path", T}}, cmd_files_reveal},
        {"resolve_received_path", {{"me", T}, {"name", T}}, cmd_resolve_received_path},
        {"file_data_url", {{"me", T}, {"path", T}, {"maxBytes", OI}}, cmd_file_data_url},
        {"stage_attachment", {{"name", T}, {"data", T}}, cmd_stage_attachment},
        // File dialogs and exports: the host writes only where the save dialog says
        {"pick_file", {{"kind", T}}, cmd_pick_file},
        {"export_transcript", {{"me", T}, {"peer", OT}, {"groupId", OT}, {"format", T}, {"notes", L}}, cmd_export_transcript},
        {"export_activity", {{"me", T}, {"tallyd", T}}, cmd_export_activity},
        // Exchange
        {"exch_status", {}, cmd_exch_status},
        {"exch_quote", {{"inAsset", T}, {"amount", I}, {"pool", OT}}, cmd_exch_quote},
        {"exch_swap", {{"inAsset", T}, {"amount", I}, {"minOut", OI}, {"pool", OT}, {"me", T}}, cmd_exch_swap},
        {"exch_balances", {{"me", T}}, cmd_exch_balances},
        {"exch_wrap", {{"sats", I}, {"me", T}}, cmd_exch_wrap},
    };
    return commands;
}

}  // namespace

// The span points into the static vector and copies nothing, so callers may keep it; that holds
// only as long as table() returns a reference.
std::span<const CommandSpec> host_commands() { return table(); }

}  // namespace vesk
