// The page's files, compressed into the executable at build time, and the
// content policy computed from them. The generated source defines `page_assets`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

struct AssetEntry {
    std::string_view path;              // "/index.html", "/views/wallet.js", …
    std::span<const std::uint8_t> brotli;  // compressed bytes
    std::size_t size;                   // size once decompressed
};

struct AssetTable {
    std::span<const AssetEntry> entries;
    std::string_view content_policy;    // sent with every HTML response
    std::span<const std::uint8_t> window_icon_rgba;  // 32 × 32, 4 bytes a pixel
};

/// The table generated from the `ui/` folder (or a test page) at build time.
const AssetTable& page_assets();

struct ServedAsset {
    std::string bytes;
    std::string content_type;
    bool is_html = false;
};

/// Looks a request path up as an exact key ("/" means the entry document)
/// and decompresses it. Nothing for a path that is not in the table, or
/// whose stored bytes do not decompress to their recorded size.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path);

/// Content-Type chosen by the path's extension.
std::string content_type_for(std::string_view path);

}  // namespace vesk
