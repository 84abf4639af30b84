// The engine's own floor for bench/startup_bench.py: one GTK window holding one
// web view, set up as the program sets up its views (a persistent website data
// folder, the document-viewer cache model, the secure CORS-enabled custom
// scheme served from the same embedded page table), but with no bridge, page
// scripts, tray, database or second window.
//
//   minimal_host [--policy=default|always|never] [--enable-feature=ID]... [--page=app|one-line]
//                [--data=FOLDER]
//
// --policy sets the web view's hardware-acceleration policy ("default" leaves
// the engine's own) and --enable-feature turns on one of the engine's features
// by its identifier, so the benchmark can give the host the program's settings
// or the engine's defaults; --page=one-line serves a page of one line instead
// of the application's pages. Closing the window hides it, as the program does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "assets/serve.h"

namespace {

constexpr std::string_view kOneLinePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Billowmere</title></head>"
    "<body style=\"background:#020617;color:#f8fafc\">Billowmere</body></html>";

bool one_line = false;

void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
            const bm::assets::Response* app) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (app) {
    for (const auto& [name, value] : app->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  } else {
    soup_message_headers_append(headers, "Content-Type", type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (one_line) {
    finish(request, 200, "text/html", std::string(kOneLinePage), nullptr);
    return;
  }
  bm::assets::Response r = bm::assets::serve_asset(uri ? uri : "");
  const std::string* type = r.header("Content-Type");
  finish(request, r.status, type ? *type : "application/octet-stream", std::move(r.body), &r);
}

bool option(const char* arg, const char* name, std::string& value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  value = arg + n + 1;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: minimal_host [--policy=default|always|never] [--enable-feature=ID]... [--page=app|one-line] "
               "[--data=FOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string policy = "default", page = "app", data_dir;
  std::vector<std::string> features;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (option(argv[i], "--policy", value)) policy = value;
    else if (option(argv[i], "--page", value)) page = value;
    else if (option(argv[i], "--data", value)) data_dir = value;
    else if (option(argv[i], "--enable-feature", value)) features.push_back(value);
    else return usage();
  }
  if ((policy != "default" && policy != "always" && policy != "never") || (page != "app" && page != "one-line")) {
    return usage();
  }
  one_line = page == "one-line";
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "minimal_host: cannot open the display\n");
    return 1;
  }

  if (data_dir.empty()) data_dir = std::string(g_get_user_data_dir()) + "/billowmere-minimal-host";
  const std::string cache_dir = data_dir + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "billowmere");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "billowmere");
  webkit_web_context_register_uri_scheme(context, "billowmere", on_scheme_request, nullptr, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (policy == "always") {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  } else if (policy == "never") {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (const std::string& id : features) {
    WebKitFeature* found = nullptr;
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* f = webkit_feature_list_get(all, i);
      if (id == webkit_feature_get_identifier(f)) found = f;
    }
    if (!found) {
      std::fprintf(stderr, "minimal_host: the engine has no feature %s\n", id.c_str());
      return 2;
    }
    webkit_settings_set_feature_enabled(settings, found, TRUE);
  }
  webkit_feature_list_unref(all);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Billowmere");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "billowmere://localhost/");
  gtk_widget_show(view);
  gtk_widget_show(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
