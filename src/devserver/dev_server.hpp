// The development server: the embedded page and the host bridge over HTTP on
// the loopback interface, for browser tests and page work in a normal browser.
//
// Safe to leave running: it listens on 127.0.0.1 only, every path lives under
// a random per-run token, and requests whose Host or Origin is not its own
// origin are refused, so other sites and other local users' pages cannot
// reach the host commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/asset_table.hpp"

namespace vesk::devserver {

struct RequestFacts {
    std::string method;
    std::string path;    // without query
    std::string host;    // Host header, empty when absent
    std::string origin;  // Origin header, empty when absent
};

enum class Route { Asset, BridgeScript, Invoke, Refused, NotFound };

struct Decision {
    Route route;
    std::string asset_path;  // for Route::Asset: the key in the asset table
};

/// The largest request body read: bridge requests are a few KiB (an attached
/// file travels by path, never in a body).
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

/// Worker threads, and how many of them bridge calls may hold at once: a
/// command can run for minutes (a purchase waits up to 180 s) while later
/// ones queue behind it, and the page's own files must still be served.
inline constexpr int kServerThreads = 64;
inline constexpr int kMaxWaitingCommands = 48;

/// Decides what one request may reach; pure so the rules are testable.
Decision route_request(const RequestFacts& request, std::string_view token, int port);

/// Whether a request declaring this Content-Length (empty when none) may be
/// read at all; looked at before routing, so an oversized body is never read.
bool body_length_allowed(std::string_view content_length);

/// Inserts the bridge script tag at the start of the document head.
std::string with_bridge_tag(std::string html);

}  // namespace vesk::devserver
