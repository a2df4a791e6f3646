/*
 * Answers the page's requests under the app scheme. A request's address is parsed, hosts other
 * than "app" get a 404, command and window paths go to the routes, and the rest is looked up as an
 * asset. Text, JSON and asset answers all end in finish_request, which adds the headers and uses
 * up the body's reference.
 */
#include "hosts/gtk/scheme.h"

#include <string>
#include <utility>

#include "hosts/gtk/assets.h"

namespace orv::gtk {

bool is_app_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kAppOrigin);
}

// The bytes point into the heap string rather than copy it, so the string is deleted only when
// their last reference goes.
GBytes* bytes_from_string(std::string data) {
  auto* owner = new std::string(std::move(data));
  return g_bytes_new_with_free_func(
      owner->data(), owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owner);
}

void finish_request(WebKitURISchemeRequest* request, guint status, const char* content_type,
                    GBytes* body) {
  // The stream takes its own reference to the body, which is why the caller's can be dropped at
  // the end.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  // Built on the first answer and kept for later ones; the string also supplies the terminated
  // text the header call needs.
  static const std::string policy(content_security_policy());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string text) {
  finish_request(request, status, "text/plain; charset=utf-8", bytes_from_string(std::move(text)));
}

void finish_json(WebKitURISchemeRequest* request, std::string json) {
  finish_request(request, 200, "application/json", bytes_from_string(std::move(json)));
}

void AppScheme::register_on(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<AppScheme*>(self)->on_request(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void AppScheme::on_request(WebKitURISchemeRequest* request) {
  // The path stays percent-encoded here, as the routes expect it raw.
  GUri* uri =
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  std::string path = uri ? g_uri_get_path(uri) : "";
  bool is_app = host != nullptr && std::string_view(host) == "app";
  // The host points into the parsed address, so it is compared before this; the path is already a
  // copy.
  if (uri) g_uri_unref(uri);
  if (!is_app) return finish_text(request, 404, "not found");

  // Matched before unescaping: "/%5F_cmd/x" is looked up as an asset and never reaches the command
  // route.
  if (path.starts_with(kCommandPrefix)) return routes_.command(request, path);
  if (path.starts_with(kWindowPrefix)) return routes_.window(request, path);

  // Gives null for a malformed escape; the path is then empty and gets the index page, as "/"
  // does.
  char* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
  std::string asset_path = unescaped ? unescaped : "";
  g_free(unescaped);
  if (asset_path.empty() || asset_path == "/") asset_path = "/index.html";
  auto lookup = routes_.find_asset ? routes_.find_asset : orv::find_asset;
  auto data = lookup(asset_path);
  if (!data) return finish_text(request, 404, "not found: " + asset_path);
  std::string mime(mime_for_path(asset_path));
  // The embedded files live as long as the program.
  finish_request(request, 200, mime.c_str(), g_bytes_new_static(data->data(), data->size()));
}

}  // namespace orv::gtk
