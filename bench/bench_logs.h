// The logs that the benchmarks generate, written through the document layer:
//   MakeBinaryLog: ~64 MB, five binary entries of about 9.3 MB and 20,000 short texts;
//   MakeTextLog:   ~35 MB, 400,000 short texts under 50 parents;
//   MakeLargeLog:  one binary entry of `fileBytes` random bytes and `texts` short
//                  texts (note0, note1, ...), for measurements at the scale of a log of scans.
// The same seeds give the same files in every run.
#pragma once

#include "xml/document.h"

#include <cstddef>
#include <string>

namespace jotwick::bench {

// Writes `document` to `path` through its Save; raises when the file cannot be written.
void SaveToFile(const xml::Document& document, const std::string& path);

void MakeBinaryLog(const std::string& path);
void MakeTextLog(const std::string& path);
void MakeLargeLog(const std::string& path, std::size_t fileBytes, int texts);

} // namespace jotwick::bench
