#pragma once

#include "base/error.hpp"

namespace zorvik {

// Ends the process at start-up: the failure's text goes to standard error, exit status 2.
[[noreturn]] void panic(const Error& error);

// Yields the value, or aborts the start with the failure.
template <class T>
T panicIf(Result<T> result) {
    if (!result) panic(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace zorvik
