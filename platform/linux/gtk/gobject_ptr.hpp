#pragma once

// Owning pointers for GLib types, so that every reference the backend takes is given back on
// every path, early returns included.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace lumenfold::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// A GObject reference (the pointer's type is the object's own C type).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference already owned by the caller (a "transfer full" answer).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference and owns it (for "transfer none" answers that must outlive their owner).
template <class T>
GObjectPtr<T> retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr<T>(object);
}

// Owns what a C function hands out through an out-parameter: `GErrorPtr error; f(..., error.out());`.
// `out()` gives up what was held first, so one holder can serve several calls in a row.
template <class T, void (*Free)(T*)>
class OutPtr {
public:
    OutPtr() = default;
    explicit OutPtr(T* owned) : m_ptr(owned) {}
    ~OutPtr() { reset(); }
    OutPtr(const OutPtr&) = delete;
    OutPtr& operator=(const OutPtr&) = delete;
    OutPtr(OutPtr&& other) noexcept : m_ptr(other.release()) {}
    OutPtr& operator=(OutPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_ptr = other.release();
        }
        return *this;
    }

    T** out() {
        reset();
        return &m_ptr;
    }
    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    T* release() { return std::exchange(m_ptr, nullptr); }
    void reset(T* owned = nullptr) {
        if (m_ptr != nullptr) Free(m_ptr);
        m_ptr = owned;
    }

private:
    T* m_ptr = nullptr;
};

using GErrorPtr = OutPtr<GError, g_error_free>;

// A GVariant reference.
using GVariantPtr = OutPtr<GVariant, g_variant_unref>;
// Owns a "transfer full" variant; a floating one (fresh from g_variant_new) is sunk first, so
// the holder owns it whichever way it came.
inline GVariantPtr adopt_variant(GVariant* variant) {
    return GVariantPtr(variant != nullptr ? g_variant_take_ref(variant) : nullptr);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const {
        if (bytes != nullptr) g_bytes_unref(bytes);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// The message of a GError, or `fallback` when there is none.
inline std::string error_text(const GError* error, const char* fallback = "unknown error") {
    return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

// The text of a g_malloc'ed string, which it frees; empty for null.
inline std::string take_string(gchar* text) {
    GCharPtr owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

} // namespace lumenfold::gtk
