// Two threads write one counter without a lock, the way a forgotten guard in our own code would:
// on threads of the standard library, or with "glib" on threads that GLib starts, whose frames
// stand below ours in the report as they do on the main loop and in GLib's thread pools.
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <thread>

namespace {

int counter = 0;

[[gnu::noinline]] void count_without_a_lock() {
    for (int i = 0; i < 1000; ++i) counter = counter + 1;
}

gpointer count_on_a_glib_thread(gpointer) {
    count_without_a_lock();
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "glib") == 0) {
        GThread* first = g_thread_new("first", count_on_a_glib_thread, nullptr);
        GThread* second = g_thread_new("second", count_on_a_glib_thread, nullptr);
        g_thread_join(first);
        g_thread_join(second);
    } else {
        std::thread first(count_without_a_lock);
        std::thread second(count_without_a_lock);
        first.join();
        second.join();
    }
    std::printf("race probe ran: %d\n", counter);
    return 0;
}
