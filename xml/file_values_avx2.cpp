// The digest of file_values.cpp with AVX2: this file alone is compiled for it
// (-mavx2), and it is called only where the processor has it. xxHash's XXH3
// gives the same digest whichever way it is computed, at about twice the
// speed of its SSE2 form, which was half of a load of a log of scans.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>

namespace jotwick::xml::detail {

void AddToDigestAvx2(void* state, const char* data, std::size_t size) noexcept {
    (void)XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

} // namespace jotwick::xml::detail
