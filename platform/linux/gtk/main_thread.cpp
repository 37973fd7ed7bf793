#include "platform/linux/gtk/main_thread.hpp"

#include "platform/linux/gtk/handover.hpp"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace lumenfold::gtk {
namespace {

std::atomic<std::thread::id> g_main_thread{};
std::atomic<bool> g_loop_ended{false};

gboolean run_posted(gpointer data) {
    taken_over(data);
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
    taken_over(data);
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    // g_idle_add_full attaches to the default main context, which is what gtk_main iterates; it
    // is safe to call from any thread.
    handing_over(heap);
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, heap, delete_posted);
}

void mark_main_loop_ended() { g_loop_ended.store(true); }

void mark_main_loop_started() { g_loop_ended.store(false); }

bool main_loop_ended() { return g_loop_ended.load(); }

} // namespace lumenfold::gtk
