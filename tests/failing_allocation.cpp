// The global operator new and delete of a test program, with the failure that
// FailingAllocation chooses.
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace jotwick::testing {
namespace {

// Allocations still to serve before the one that fails; 0 when none is to fail.
std::atomic<std::size_t> g_countdown{0};
std::atomic<bool> g_refused{false};

void* Allocate(std::size_t size) {
    // The countdown is lowered only while it is above zero, so it never wraps; a failed exchange
    // reloads left and tests it again.
    std::size_t left = g_countdown.load();
    while (left != 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {
    }
    // left is the value before the decrement. With n = 2, the first call sees 2 and is served, the
    // second sees 1 and throws, and later calls see 0.
    if (left == 1) {
        g_refused = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory, so one byte is requested.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

} // namespace

// The flag is cleared before the countdown is armed. An n of 0 arms nothing.
FailingAllocation::FailingAllocation(std::size_t n) noexcept {
    g_refused = false;
    g_countdown = n;
}

// Disarms a failure not yet reached, so that it cannot strike a later allocation.
FailingAllocation::~FailingAllocation() { g_countdown = 0; }

bool FailingAllocation::Refused() const noexcept { return g_refused; }

} // namespace jotwick::testing

void* operator new(std::size_t size) { return jotwick::testing::Allocate(size); }
void* operator new[](std::size_t size) { return jotwick::testing::Allocate(size); }

// Counts toward the same countdown, but reports the refusal as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return jotwick::testing::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
