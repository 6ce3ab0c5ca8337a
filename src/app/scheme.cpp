/*
 * Answers the page scheme's requests from files stored compressed in the program.
 * `register_page_scheme` hooks `serve` into the web context; a request is then checked for its
 * origin, looked up by path, decompressed and sent with its media type and the content security
 * policy. The policy is shared by pointer across requests.
 */
#include "app/scheme.hpp"

#include <libsoup/soup.h>

#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/origin.hpp"

namespace app {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no stored file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    // The request does not take the error over, so it is freed here.
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* policy = static_cast<const std::string*>(data);
    std::string path = asset_path(webkit_uri_scheme_request_get_path(request));
    // The stored page has one origin; the same scheme under another host
    // serves nothing.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const bool at_page = uri != nullptr && at_origin(uri, stored_page_origin);
    const StoredFile* stored = at_page ? find_stored(stored_files(), path) : nullptr;
    auto content = stored ? decompress(stored->compressed) : std::nullopt;
    // A foreign host, an unknown path and content that fails to decompress all end in the same
    // not-found error.
    if (!content) {
        finish_not_found(request, path);
        return;
    }
    auto size = static_cast<gint64>(content->size());
    // g_bytes_new copies the data, so the stream can still be read after `content` is gone. From
    // here each object holds a reference to the one before, and ours is dropped as soon as it is
    // handed on.
    GBytes* bytes = g_bytes_new(content->data(), content->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, std::string(mime_type(path)).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

// `policy` must outlive the context's use of the scheme: its address is kept and read again at
// each served request. Register before the first page is loaded, or the view has no handler for
// the address.
void register_page_scheme(WebKitWebContext* context, const std::string& policy) {
    std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<std::string*>(&policy), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marks the scheme as secure, so WebKit does not treat the page as insecure content, and lets
    // cross-origin rules apply to its requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace app
