// Loses one allocation on purpose, the way a forgotten owner in our own code would.
#include <cstdio>
#include <cstring>
#include <new>

namespace {

char* volatile lost = nullptr;

[[gnu::noinline]] void lose_memory() {
    lost = new char[64];
    std::strcpy(lost, "lost on purpose");
    lost = nullptr;
}

} // namespace

int main() {
    lose_memory();
    std::puts("leak probe ran");
    return 0;
}
