#include "shell/tray_indicator.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/private_file.h"

namespace bm::shell {

namespace {

constexpr const char* kIconName = "billowmere";  // the installed icons' name

// <folder>/tray-icon.png, the folder made only the user's; a folder or a file
// that another user holds is left alone (a failure).
Result<std::string> write_icon_in(const std::string& folder, GdkPixbuf* icon) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return Error{"cannot create the icon folder " + folder + ": " + g_strerror(errno)};
  Result<platform::Fd> dir = platform::open_private_dir(folder, false);
  if (!dir) return Error{"cannot use the icon folder " + folder + ": " + dir.error()};
  const std::string path = folder + "/tray-icon.png";
  gchar* png = nullptr;
  gsize size = 0;
  ErrorSlot err;
  if (!gdk_pixbuf_save_to_buffer(icon, &png, &size, "png", err.out(), nullptr))
    return Error{"cannot write the tray icon " + path + ": " + err.message("unknown error")};
  const CharsRef held(png);
  Result<platform::Fd> file = platform::open_private_file(dir->get(), "tray-icon.png", false);
  if (!file) return Error{"cannot write the tray icon " + path + ": " + file.error()};
  if (Status written = platform::write_all(file->get(), std::string_view(png, size)); !written)
    return Error{"cannot write the tray icon " + path + ": " + written.error()};
  return path;
}

// The indicator takes a file or an icon name. The user's cache folder holds
// the file; where it cannot, the runtime folder, then a folder of the user's
// own in the temporary folder, then the installed icons' name. Each folder
// that failed leaves a note.
std::string icon_source(GdkPixbuf* icon, std::vector<std::string>& notes) {
  const std::string cache = g_get_user_cache_dir();
  std::vector<std::string> folders{cache + "/billowmere"};
  // Without XDG_RUNTIME_DIR GLib answers the cache folder.
  if (const std::string runtime = g_get_user_runtime_dir(); runtime != cache)
    folders.push_back(runtime + "/billowmere");
  // The temporary folder is shared: the folder's name is the user's own.
  folders.push_back(platform::temp_dir().string() + "/billowmere-" + std::to_string(geteuid()));
  for (const std::string& folder : folders) {
    Result<std::string> written = write_icon_in(folder, icon);
    if (written) {
      if (!notes.empty()) notes.push_back("written to " + *written + " instead");
      return std::move(written).value();
    }
    notes.push_back(written.error());
  }
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) {
    notes.push_back(std::string("the installed icon \"") + kIconName + "\" instead");
  } else {
    notes.push_back(std::string("no icon file, and no installed icon \"") + kIconName +
                    "\": the tray shows none of its own");
  }
  return kIconName;
}

}  // namespace

void Tray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  tray->window_thread_.require("a tray menu item was activated");
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "bm-id"));
  if (tray->on_item_ && id) tray->on_item_(id);
}

Result<std::unique_ptr<Tray>> Tray::create(const ContextOwner& window_thread, const std::vector<TrayItem>& items,
                                           const std::string& tooltip, GdkPixbuf* icon,
                                           std::function<void(const std::string&)> on_item) {
  window_thread.require("the tray was made");
  if (!icon) return Error{"no tray icon image"};
  std::unique_ptr<Tray> tray(new Tray(window_thread));
  tray->on_item_ = std::move(on_item);

  tray->menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const TrayItem& item : items) {
    GtkWidget* widget;
    if (item.id.empty()) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      g_object_set_data_full(G_OBJECT(widget), "bm-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), tray.get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), widget);
  }
  gtk_widget_show_all(tray->menu_.get());

  const std::string icon_path = icon_source(icon, tray->notes_);

  AppIndicator* indicator =
      app_indicator_new("billowmere", icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return Error{"cannot create the tray icon"};
  tray->indicator_.reset(G_OBJECT(indicator));
  app_indicator_set_icon_full(indicator, icon_path.c_str(), tooltip.c_str());
  app_indicator_set_title(indicator, tooltip.c_str());  // shown as the icon's tooltip
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

}  // namespace bm::shell
