// A GTK 3 program with one text view, for typing tests: `gtk_text_target FILE` maps a window at
// the top left corner, prints its X window id on a line of its own, and keeps FILE holding the
// text view's whole buffer (rewritten by rename shortly after each change). It ends when its
// standard input closes.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <glib/gstdio.h>
#include <string>

namespace {

struct Target {
    std::string path;
    GtkTextBuffer* buffer = nullptr;
    guint pending = 0;
};

gboolean write_buffer(gpointer data) {
    auto* target = static_cast<Target*>(data);
    target->pending = 0;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(target->buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(target->buffer, &start, &end, FALSE);
    const std::string partial = target->path + ".part";
    g_file_set_contents(partial.c_str(), text, -1, nullptr);
    g_rename(partial.c_str(), target->path.c_str());
    g_free(text);
    return G_SOURCE_REMOVE;
}

void on_changed(GtkTextBuffer*, gpointer data) {
    auto* target = static_cast<Target*>(data);
    if (target->pending == 0) target->pending = g_timeout_add(20, write_buffer, target);
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gtk_text_target FILE\n");
        return 2;
    }
    Target target{.path = argv[1]};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk_text_view_new();
    target.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    g_signal_connect(target.buffer, "changed", G_CALLBACK(on_changed), &target);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    write_buffer(&target);

    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    std::printf("%lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
    std::fflush(stdout);
    gtk_main();
    return 0;
}
