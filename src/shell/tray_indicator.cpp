#include "shell/tray_indicator.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

namespace bm::shell {

namespace {

// <cache>/billowmere/tray-icon.png, in a folder only the user can enter.
Result<std::string> write_icon(GdkPixbuf* icon) {
  const std::string folder(CharsRef(g_build_filename(g_get_user_cache_dir(), "billowmere", nullptr)).get());
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return Error{"cannot create the icon folder " + folder + ": " + g_strerror(errno)};
  std::string path = folder + "/tray-icon.png";
  ErrorSlot err;
  if (!gdk_pixbuf_save(icon, path.c_str(), "png", err.out(), nullptr))
    return Error{"cannot write the tray icon " + path + ": " + err.message("unknown error")};
  return path;
}

}  // namespace

void Tray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "bm-id"));
  if (tray->on_item_ && id) tray->on_item_(id);
}

Result<std::unique_ptr<Tray>> Tray::create(const std::vector<TrayItem>& items, const std::string& tooltip,
                                           GdkPixbuf* icon, std::function<void(const std::string&)> on_item) {
  if (!icon) return Error{"no tray icon image"};
  std::unique_ptr<Tray> tray(new Tray());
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

  BM_TRY_ASSIGN(std::string icon_path, write_icon(icon));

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
