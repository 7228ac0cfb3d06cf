// Path-locked bridge to the social server: the page picks the path and body,
// the host fixes the origin.
#include "commands/social/social.hpp"

#include "commands/social/social_path.hpp"
#include "core/json_text.hpp"
#include "net/http_json.hpp"
#include "net/time_limits.hpp"

namespace vesk {

namespace {

CmdResult forward(std::string_view method, const Args& args, bool with_body) {
    const std::string path = args.text("path");
    if (!veskpub_path_ok(path)) return fail("bad veskpub path");
    // The page's body is re-serialised: what goes out is our compact text of the value.
    std::optional<std::string> body;
    if (with_body) body = compact(args.any("body"));
    return http_json(method, rerozoz_base_url() + path, body, std::nullopt, limits::kSocialServer);
}

}  // namespace

CmdResult cmd_rerozoz_get(const Args& args) { return forward("GET", args, false); }

CmdResult cmd_rerozoz_post(const Args& args) { return forward("POST", args, true); }

CmdResult cmd_rerozoz_delete(const Args& args) { return forward("DELETE", args, true); }

}  // namespace vesk
