#pragma once

// GLib hands data from one thread to another under its own locks, and GLib is built without
// ThreadSanitizer, so the sanitizer cannot see that hand-over: what the sending thread wrote
// before it queued a callback would read as a race with the callback. The two marks below tell it
// about the hand-over; in any other build they are nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace lumenfold::gtk {

// On the sending thread, just before `data` is queued for another thread.
inline void handing_over([[maybe_unused]] void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(data);
#endif
}

// On the receiving thread, before `data` is used.
inline void taken_over([[maybe_unused]] void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(data);
#endif
}

} // namespace lumenfold::gtk
