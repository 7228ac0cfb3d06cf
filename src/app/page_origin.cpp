/*
 * Serves the embedded page to WebKit under its own URI scheme, straight from the asset table.
 * register_page_scheme() installs answer() on a context; answer() checks the URI, looks the path
 * up and finishes the request with either a 200 response or a not-found error. The main window
 * filters navigations with the same is_page_uri(), so both agree on what belongs to the page.
 */
#include "app/page_origin.hpp"

#include <libsoup/soup.h>

#include "app/gobject_ref.hpp"

namespace vesk::app {

// The slash test rules out longer hosts: the origin is ten characters, so a host named "apple"
// matches the prefix but has 'l' at index 10. The bare origin fails the size test.
bool is_page_uri(std::string_view uri) {
    const std::string_view origin = kPageOrigin;
    return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& assets = *static_cast<const AssetTable*>(user_data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_page_uri(uri)) return finish_not_found(request);

    // Path only: what follows the origin, without query or fragment.
    std::string_view path = uri.substr(std::string_view(kPageOrigin).size());
    // Cuts at whichever mark comes first: "/index.html?a=1#top" becomes "/index.html".
    if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);

    auto asset = serve_asset(assets, path);
    if (!asset) return finish_not_found(request);

    // Read before the move below, which leaves the source string's length unspecified.
    const std::size_t size = asset->bytes.size();
    auto* heap = new std::string(std::move(asset->bytes));  // owned by the GBytes below
    // WebKit may read the stream after this function returns. Response, stream and bytes each keep
    // the next alive, and the last release deletes the string.
    const auto bytes = GBytesRef::adopt(g_bytes_new_with_free_func(heap->data(), size,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, heap));
    const auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (asset->is_html) {
        const std::string policy(assets.content_policy);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AssetTable& assets) {
    // No destroy function is given, so the context never frees the table; answer() reads it as
    // const again.
    webkit_web_context_register_uri_scheme(context, kPageScheme, answer,
                                           const_cast<AssetTable*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace vesk::app
