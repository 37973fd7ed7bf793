#include "platform/os/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace lumenfold::os {
namespace {

void write_line(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    std::fflush(stderr);
}

} // namespace

void fatal_stop(std::string_view message) {
    write_line(message);
    end_process(FATAL_EXIT_CODE);
}

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void assertion_failed(std::string_view condition, std::string_view message, std::source_location where) {
    std::fflush(stdout);
    std::fprintf(stderr, "assertion failed: %.*s: %.*s (%s:%u)\n", int(condition.size()), condition.data(),
                 int(message.size()), message.data(), where.file_name(), unsigned(where.line()));
    std::fflush(stderr);
    std::abort();
}

} // namespace lumenfold::os
