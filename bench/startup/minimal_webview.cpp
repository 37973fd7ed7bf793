// The smallest WebKitGTK program that shows a page the way the application's main window does:
// one 1180 x 820 window holding one web view, page cache off, developer extras off, website data
// and cache under a folder of its own and cookies kept in SQLite. It is the yardstick the start-up
// benchmark holds the application against, so it does nothing the application does not.
//
// Usage: bench_minimal_webview URL DATA_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL DATA_DIR\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    const std::string url = argv[1];
    const std::string data_dir = std::string(argv[2]) + "/data";
    const std::string cache_dir = std::string(argv[2]) + "/cache";
    const std::string cookies = data_dir + "/cookies.sqlite";

    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Minimal web view");
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);

    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_main();

    g_object_unref(settings);
    g_object_unref(context);
    g_object_unref(manager);
    return 0;
}
