// One allocation through operator new made to fail, so that the paths taken when memory runs
// out are tested without running out of it. A program that includes this header links
// failing_allocation.cpp, which replaces the global operator new and delete.
#pragma once

#include <cstddef>

namespace jotwick::testing {

// While it lives, the `n`th allocation through operator new (1: the next one) raises
// std::bad_alloc; the others, before and after it, are served as usual.
class FailingAllocation {
public:
    explicit FailingAllocation(std::size_t n) noexcept;
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // True once the chosen allocation has been refused.
    bool Refused() const noexcept;
};

} // namespace jotwick::testing
