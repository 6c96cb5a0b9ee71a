// JOTWICK_API marks the library's public classes and functions: the ones that a
// shared build exports. Everything else is built with hidden visibility.
#pragma once

#if defined(_WIN32)
// On Windows the library is linked into Jotwick.dll, which exports only COM.
#define JOTWICK_API
#else
#define JOTWICK_API __attribute__((visibility("default")))
#endif
