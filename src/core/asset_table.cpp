/*
 * Answers a request path from a table of Brotli-compressed files. serve_asset scans the entries in
 * order, unpacks the first whose path matches, and labels it through content_type_for.
 */
#include "core/asset_table.hpp"

#include <brotli/decode.h>

namespace vesk {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string content_type_for(std::string_view path) {
    if (ends_with(path, ".html")) return "text/html; charset=utf-8";
    // ".mjs" needs its own test because a name such as "a.mjs" does not end in ".js".
    if (ends_with(path, ".js") || ends_with(path, ".mjs")) return "text/javascript; charset=utf-8";
    if (ends_with(path, ".css")) return "text/css; charset=utf-8";
    if (ends_with(path, ".png")) return "image/png";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (ends_with(path, ".json")) return "application/json";
    if (ends_with(path, ".txt") || ends_with(path, ".sh")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path) {
    // Rewritten before the lookup, so the type and is_html below are also derived from
    // "/index.html" rather than "/".
    if (path.empty() || path == "/") path = "/index.html";
    for (const auto& entry : table.entries) {
        if (entry.path != path) continue;
        ServedAsset out;
        out.bytes.resize(entry.size);
        // In and out: the buffer's capacity going in, the number of bytes written coming out.
        std::size_t decoded = entry.size;
        const auto status = BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &decoded,
                                                    reinterpret_cast<std::uint8_t*>(out.bytes.data()));
        // Content longer than entry.size does not fit the buffer and fails the decoder. Shorter
        // content succeeds, so only the size comparison keeps it from being served with trailing
        // NUL bytes.
        if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
        out.content_type = content_type_for(path);
        out.is_html = ends_with(path, ".html");
        return out;
    }
    return std::nullopt;
}

}  // namespace vesk
