#pragma once

#include <expected>
#include <string>
#include <utility>

namespace lumenfold {

// Every failure in this program is one plain text, the text the user or the page finally sees,
// so the error type is the text itself.
template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

namespace detail {

template <class T>
T take_value(Result<T>&& result) {
    return std::move(*result);
}

inline void take_value(Status&&) {}

} // namespace detail

} // namespace lumenfold

// Propagation: `auto x = LF_TRY(f());` hands on f's error from the enclosing function, which
// returns any Result, and otherwise gives f's value; `LF_TRY(g());` does the same for a Status or
// a value nobody needs. LF_TRY_PREFIXED(prefix, f()) puts `prefix` (only built on failure) before
// the error text. Both are GNU statement expressions, which GCC and Clang take; `__extension__`
// keeps them quiet under -Wpedantic. Keep them out of braced initializers: when one returns from
// there, neither compiler destroys the members already built.
#define LF_TRY(...)                                                                                                    \
    __extension__({                                                                                                    \
        auto lf_try_result_ = (__VA_ARGS__);                                                                           \
        if (!lf_try_result_) return ::lumenfold::fail(std::move(lf_try_result_).error());                              \
        ::lumenfold::detail::take_value(std::move(lf_try_result_));                                                    \
    })

#define LF_TRY_PREFIXED(prefix, ...)                                                                                   \
    __extension__({                                                                                                    \
        auto lf_try_result_ = (__VA_ARGS__);                                                                           \
        if (!lf_try_result_) return ::lumenfold::fail((prefix) + std::move(lf_try_result_).error());                   \
        ::lumenfold::detail::take_value(std::move(lf_try_result_));                                                    \
    })
