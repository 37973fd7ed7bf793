#include "platform/os/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace lumenfold::os {
namespace {

void* trampoline(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

} // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &body);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    pthread_join(thread, nullptr);
    return {};
}

} // namespace lumenfold::os
