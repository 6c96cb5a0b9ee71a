// Memory from Windows.
#include "memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <windows.h>

namespace jotwick::memory {

void Prefault(void* block, std::size_t size) noexcept {
    // Locking the pages makes them resident in one call, and they stay so once
    // unlocked. (Where the process may not lock that many, they come on first use.)
    if (size > 0 && VirtualLock(block, size)) VirtualUnlock(block, size);
}

// A large block that grows always moves here, and Wine's heap copies it a
// byte at a time: a tenth of the time of loading a log of multi-megabyte
// values. A new block and the C library's memcpy instead.
void* Regrow(void* block, std::size_t used, std::size_t wanted) noexcept {
    void* grown = std::malloc(wanted);
    if (grown == nullptr) return nullptr;
    if (used > 0) std::memcpy(grown, block, used);
    std::free(block);
    return grown;
}

std::size_t GrownCapacity(std::size_t capacity, std::size_t needed) noexcept {
    // Each step is a copy into fresh pages: fewer, larger steps.
    return std::max(needed, capacity * 2);
}

void* AllocateLarge(std::size_t bytes, std::size_t alignment) {
    return ::operator new (bytes, std::align_val_t{alignment});
}

void FreeLarge(void* block, std::size_t, std::size_t alignment) noexcept {
    ::operator delete (block, std::align_val_t{alignment});
}

void* AllocatePages(std::size_t bytes) noexcept {
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages != nullptr) Prefault(pages, bytes);
    return pages;
}

void FreePages(void* block, std::size_t) noexcept { VirtualFree(block, 0, MEM_RELEASE); }

} // namespace jotwick::memory
