// The fast reader's search for markup in character data: a portable scalar
// loop, SSE2 (every x86-64 processor, and 32-bit x86 ones that have it) and
// AVX2, chosen at run time.
#pragma once

namespace jotwick::xml::detail {

// The ways of scanning; Best is the fastest that this build and processor have.
enum class Scan { Best, Scalar, Sse2, Avx2 };

// True when this build and processor can scan with `scan` (Best and Scalar always can).
bool CanScan(Scan scan) noexcept;

// The first byte in [p, end) that character data cannot take as it stands:
// '<', '&', ']', a control character (CR among them; tab and LF pass) or a
// byte of a non-ASCII character; `end` when there is none.
using TextScanner = const char* (*)(const char* p, const char* end) noexcept;

// The scanner of `scan`; Best, or a way this processor cannot run, gives the fastest it can.
TextScanner ScannerFor(Scan scan) noexcept;

} // namespace jotwick::xml::detail
