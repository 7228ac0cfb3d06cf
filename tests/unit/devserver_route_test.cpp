// What the development server lets a request reach.
#include <gtest/gtest.h>

#include "devserver/dev_server.hpp"

namespace vesk::devserver {
namespace {

constexpr const char* kToken = "0123abcd";
constexpr int kPort = 4321;

// One request with the decision expected for it. The request's initialisers run in the order
// method, path, Host, Origin, with an empty string for a header that was not sent.
struct Row {
    const char* name;
    RequestFacts request;
    Route route;
    // Rows that expect a route other than Asset leave this out, and the loop does not compare it
    // for them.
    const char* asset = "";
};

// Host and Origin faults are Refused, as is an invoke by GET or without an Origin, while a missing
// or wrong token and the PUT give NotFound. An asset may come without an Origin, an invoke may
// not.
TEST(DevServerRoutes, Table) {
    const std::string good_host = "localhost:4321";
    const std::string good_origin = "http://localhost:4321";
    const std::vector<Row> rows = {
        {"entry", {"GET", "/0123abcd/index.html", good_host, ""}, Route::Asset, "/index.html"},
        {"nested_asset", {"GET", "/0123abcd/views/wallet.js", good_host, good_origin}, Route::Asset, "/views/wallet.js"},
        {"loopback_ip_host", {"GET", "/0123abcd/app.js", "127.0.0.1:4321", ""}, Route::Asset, "/app.js"},
        {"bridge_script", {"GET", "/0123abcd/__vesk_bridge.js", good_host, ""}, Route::BridgeScript},
        {"invoke", {"POST", "/0123abcd/__vesk_invoke", good_host, good_origin}, Route::Invoke},
        {"invoke_without_origin", {"POST", "/0123abcd/__vesk_invoke", good_host, ""}, Route::Refused},
        {"invoke_by_get", {"GET", "/0123abcd/__vesk_invoke", good_host, good_origin}, Route::Refused},
        {"foreign_origin", {"POST", "/0123abcd/__vesk_invoke", good_host, "http://evil.example"}, Route::Refused},
        {"rebinding_host", {"GET", "/0123abcd/index.html", "evil.example:4321", ""}, Route::Refused},
        {"other_port_host", {"GET", "/0123abcd/index.html", "localhost:4322", ""}, Route::Refused},
        {"no_host", {"GET", "/0123abcd/index.html", "", ""}, Route::Refused},
        {"no_token", {"GET", "/index.html", good_host, ""}, Route::NotFound},
        {"wrong_token", {"GET", "/0123abce/index.html", good_host, ""}, Route::NotFound},
        {"token_prefix_only", {"GET", "/0123abcd", good_host, ""}, Route::NotFound},
        {"put", {"PUT", "/0123abcd/index.html", good_host, good_origin}, Route::NotFound},
    };
    for (const auto& row : rows) {
        const Decision d = route_request(row.request, kToken, kPort);
        EXPECT_EQ(d.route, row.route) << row.name;
        if (row.route == Route::Asset) {
            // The token segment is stripped and the leading slash kept:
            // "/0123abcd/views/wallet.js" becomes "/views/wallet.js".
            EXPECT_EQ(d.asset_path, row.asset) << row.name;
        }
    }
}

// The limit is inclusive: 1,048,576 is 1024 * 1024 and passes, one more fails. An absent length
// passes, but anything other than plain digits is refused. The 21-digit row does not fit in 64
// bits, so it must be refused and not wrap round to a small number.
TEST(DevServerRoutes, DeclaredBodiesOverOneMebibyteAreRefused) {
    const struct {
        const char* length;
        bool allowed;
    } rows[] = {
        {"", true},           {"0", true},         {"1048576", true},  {"1048577", false},
        {"2147483648", false}, {"184467440737095516160", false},      {"-1", false},
        {"1e6", false},       {" 12", false},      {"12 ", false},     {"0x10", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(body_length_allowed(row.length), row.allowed) << "Content-Length: '" << row.length << "'";
    }
}

// Standing first, the bridge script runs before any script the page has in its head. Its address
// is relative, so for a page at /0123abcd/index.html the browser asks for
// /0123abcd/__vesk_bridge.js, which carries the token the routes require.
TEST(DevServerRoutes, BridgeTagGoesFirstInTheHead) {
    EXPECT_EQ(with_bridge_tag("<html><head><title>x</title></head></html>"),
              "<html><head><script src=\"__vesk_bridge.js\"></script><title>x</title></head></html>");
}

}  // namespace
}  // namespace vesk::devserver
