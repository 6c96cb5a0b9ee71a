// Memory the way large buffers want it from the system: pages made resident in
// one call, blocks regrown without a slow copy, huge pages for big tables.
#pragma once

#include <cstddef>

namespace jotwick::memory {

// Makes the whole pages within `size` bytes at `block` resident in one call
// instead of one page fault per page, where the system can (Linux 5.14 and
// later); elsewhere, or when refused, pages come on first use.
void Prefault(void* block, std::size_t size) noexcept;

// Moves a malloc'd block of `used` bytes into one of `wanted` bytes, keeping its
// bytes; nullptr when there is no memory (the block stays as it was).
void* Regrow(void* block, std::size_t used, std::size_t wanted) noexcept;

// The capacity a buffer of `capacity` bytes that must hold `needed` grows to:
// by half on most systems; doubled where each step moves the block (Windows).
std::size_t GrownCapacity(std::size_t capacity, std::size_t needed) noexcept;

// Memory of `bytes` for a large array of objects aligned to `alignment`, on huge
// pages where the system grants them on request; raises std::bad_alloc.
void* AllocateLarge(std::size_t bytes, std::size_t alignment);
// Gives back what AllocateLarge gave for the same `bytes` and `alignment`.
void FreeLarge(void* block, std::size_t bytes, std::size_t alignment) noexcept;

// Fresh zeroed pages of `bytes`, made resident at once where the system can;
// nullptr when there is no memory.
void* AllocatePages(std::size_t bytes) noexcept;
// Gives back what AllocatePages gave for the same `bytes`.
void FreePages(void* block, std::size_t bytes) noexcept;

} // namespace jotwick::memory
