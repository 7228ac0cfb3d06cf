// The page origin: a custom scheme answered from the embedded asset table.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "core/asset_table.hpp"

namespace vesk::app {

inline constexpr const char* kPageScheme = "vesk";
inline constexpr const char* kPageOrigin = "vesk://app";
inline constexpr const char* kEntryUri = "vesk://app/index.html";

/// True when `uri` is a document of the page origin.
bool is_page_uri(std::string_view uri);

/// Registers the scheme on `context` (secure, so the page is a secure context)
/// and answers it from `assets`, which must outlive the context.
void register_page_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace vesk::app
