/*
 * Gets and frees raw blocks so that std::free can release any of them, whichever branch of
 * AllocateLarge made them.
 */
#include "large_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace jotwick {

void* AllocateLarge(std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (bytes >= kLargeBlock) {
        if (bytes > SIZE_MAX - kHuge) throw std::bad_alloc();
        // aligned_alloc wants a size that is a multiple of the alignment, so 5 MB becomes 6 MB;
        // the check above keeps the addition from wrapping.
        const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        void* block = std::aligned_alloc(kHuge, rounded);
        if (block == nullptr) throw std::bad_alloc();
        ::madvise(block, rounded, MADV_HUGEPAGE); // a hint; failure changes nothing
        return block;
    }
#endif
    // malloc(0) may answer null, which would read as failure.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void FreeLarge(void* block) noexcept { std::free(block); }

bool LargeBlocksOnHugePages() noexcept {
#if defined(MADV_HUGEPAGE)
    return true;
#else
    return false;
#endif
}

void LargeBytes::Resize(std::size_t size, std::size_t keep) {
    // Allocated first, so a throw leaves the old block untouched.
    LargeBytes grown(size);
    if (keep > 0) std::memcpy(grown.data(), data(), keep);
    *this = std::move(grown);
}

} // namespace jotwick
