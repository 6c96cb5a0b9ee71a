// What the Windows files of the file system share beyond file_native.h.
#pragma once

#include "file_native.h"

#include <string>

namespace jotwick::fs::native {

// `path` as the wide-character API takes it.
std::wstring Wide(const Path& path);

} // namespace jotwick::fs::native
