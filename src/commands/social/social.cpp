// Path-locked bridge to the social server: the page picks the path and body,
// the host fixes the origin.
#include "commands/social/social.hpp"

#include "commands/social/social_path.hpp"
#include "core/json_text.hpp"
#include "net/http_json.hpp"
#include "net/time_limits.hpp"

namespace vesk {

namespace {

CmdResult forward(const HttpClient& http, std::string_view method, const Args& args, bool with_body) {
    const std::string path = args.text("path");
    if (!veskpub_path_ok(path)) return fail("bad veskpub path");
    // The page's body is re-serialised: what goes out is our compact text of the value.
    std::optional<std::string> body;
    if (with_body) body = compact(args.any("body"));
    return http.request({std::string(method), rerozoz_base_url() + path, body, std::nullopt, limits::kSocialServer});
}

}  // namespace

CmdResult rerozoz_get(const Args& args, const HttpClient& http) { return forward(http, "GET", args, false); }

CmdResult rerozoz_post(const Args& args, const HttpClient& http) { return forward(http, "POST", args, true); }

CmdResult rerozoz_delete(const Args& args, const HttpClient& http) { return forward(http, "DELETE", args, true); }

CmdResult cmd_rerozoz_get(const Args& args) { return rerozoz_get(args, system_http_client()); }
CmdResult cmd_rerozoz_post(const Args& args) { return rerozoz_post(args, system_http_client()); }
CmdResult cmd_rerozoz_delete(const Args& args) { return rerozoz_delete(args, system_http_client()); }

}  // namespace vesk
