// JOTWICK_API marks the library's public classes and functions: the ones that a
// shared build exports. Everything else is built with hidden visibility.
// JOTWICK_LOCAL marks the private state nested in a public class, which would
// otherwise be exported with it (the type information of what it holds).
#pragma once

#if defined(_WIN32)
// On Windows the library is linked into Jotwick.dll, which exports only COM.
#define JOTWICK_API
#define JOTWICK_LOCAL
#else
#define JOTWICK_API __attribute__((visibility("default")))
#define JOTWICK_LOCAL __attribute__((visibility("hidden")))
#endif
