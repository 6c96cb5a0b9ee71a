// Memory from POSIX systems: madvise, mmap.
#include "memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace jotwick::memory {
namespace {

// Tables of at least two huge pages get them (see AllocateLarge).
constexpr std::size_t kHuge = std::size_t{2} << 20;

bool WantsHugePages([[maybe_unused]] std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    return bytes >= 2 * kHuge;
#else
    return false;
#endif
}

} // namespace

// Page faults were a seventh of the time of loading a large file.
void Prefault([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) noexcept {
#if defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (start + size) & ~(kPage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

void* Regrow(void* block, std::size_t, std::size_t wanted) noexcept {
    return std::realloc(block, wanted);
}

std::size_t GrownCapacity(std::size_t capacity, std::size_t needed) noexcept {
    return std::max(needed, capacity + capacity / 2);
}

// A lookup in a big table touches a few random places, and with small pages each
// one also misses the address translation cache (bench_hashtable: GetIndexedItem
// on a million entries went from about 110 ns to 27 ns on transparent huge pages).
void* AllocateLarge(std::size_t bytes, std::size_t alignment) {
#if defined(MADV_HUGEPAGE)
    if (WantsHugePages(bytes)) {
        const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        void* p = std::aligned_alloc(kHuge, rounded);
        if (p == nullptr) throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE); // a hint; failure changes nothing
        return p;
    }
#endif
    return ::operator new (bytes, std::align_val_t{alignment});
}

void FreeLarge(void* block, std::size_t bytes, std::size_t alignment) noexcept {
    if (WantsHugePages(bytes)) return std::free(block);
    ::operator delete (block, std::align_val_t{alignment});
}

// For a file of 100 MB read into such pages, half the time of a read into
// freshly allocated memory, which takes its pages one fault at a time
// (measured with bench_tags).
void* AllocatePages(std::size_t bytes) noexcept {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;
#endif
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void FreePages(void* block, std::size_t bytes) noexcept { ::munmap(block, bytes); }

} // namespace jotwick::memory
