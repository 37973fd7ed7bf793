#pragma once

// Carrying work over to the GTK main thread. GTK and WebKit may only be touched there; every
// other thread hands its request over and, when it needs the answer, waits for it.

#include "platform/result.hpp"

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace lumenfold::gtk {

// Marks the calling thread as the main thread (the one that initialised GTK).
void mark_main_thread();
// True on the thread that initialised GTK.
bool is_main_thread();

// Queues `task` to run on the main thread from its main loop. Safe from any thread.
void post_to_main(std::function<void()> task);

// Marks the main loop as finished: later waits on the main thread fail instead of hanging.
void mark_main_loop_ended();
// Marks the main loop as running again (a later run of the loop).
void mark_main_loop_started();
bool main_loop_ended();

inline constexpr const char* MAIN_LOOP_ENDED = "the main loop has ended";

// Runs `task` on the main thread and answers its result: directly when called there (so a
// caller on the main thread never waits on itself), otherwise through the main loop, waiting.
// `task` must answer a Result<T>.
template <class F>
auto call_on_main(F&& task) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (is_main_thread()) return task();
    if (main_loop_ended()) return fail(MAIN_LOOP_ENDED);
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_to_main([promise, task = std::forward<F>(task)]() mutable { promise->set_value(task()); });
    // The loop may end with the task still queued: look again now and then instead of waiting
    // forever on a promise that nobody will keep.
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        if (main_loop_ended()) return fail(MAIN_LOOP_ENDED);
    }
    return future.get();
}

} // namespace lumenfold::gtk
