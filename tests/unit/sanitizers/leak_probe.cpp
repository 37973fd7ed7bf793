// Loses one allocation on purpose, the way a forgotten owner in our own code would: with `new`,
// or with "glib" through GLib's allocator, whose frames the fast unwinder cannot see past, so the
// report names only g_malloc.
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <new>

namespace {

void* volatile lost = nullptr;

[[gnu::noinline]] void lose_memory() {
    char* text = new char[64];
    std::strcpy(text, "lost on purpose");
    lost = text;
    lost = nullptr;
}

[[gnu::noinline]] void lose_glib_memory() {
    lost = g_malloc(48);
    lost = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "glib") == 0) lose_glib_memory();
    else lose_memory();
    std::puts("leak probe ran");
    return 0;
}
