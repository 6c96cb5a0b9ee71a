// One retry of system calls that a signal interrupted.
#pragma once

#include <cerrno>

namespace jotwick {

// Calls `call` until it does not fail with EINTR; answers what it answered.
// For the C library's calls that answer -1 and set errno when they fail.
template <class Call>
auto RetryInterrupted(Call call) noexcept(noexcept(call())) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

} // namespace jotwick
