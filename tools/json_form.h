// The JSON form of a log, shared by export and import (described in README.md):
//
//   {"format": "jotwick-log", "version": 1, "nodes": [NODE, ...]}
//
// where the nodes are ROOT's children in order, each one of
//   {"element": NAME}                          an empty element
//   {"element": NAME, "text": TEXT}            an element holding one text
//   {"element": NAME, "children": [NODE, ...]} an element holding other nodes
//   {"element": NAME, "bytes": N, "base64": B} a binary entry of N bytes
// (an element may also carry "attributes": [[NAME, VALUE], ...] after its name)
//   {"text": TEXT}  {"cdata": TEXT}  {"comment": TEXT}
//   {"instruction": TARGET, "data": TEXT}
#pragma once

#include <string_view>

namespace jotwick::tool::json {

inline constexpr std::string_view kFormat = "jotwick-log";
inline constexpr int kVersion = 1;

namespace key {
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kNodes = "nodes";
inline constexpr std::string_view kElement = "element";
inline constexpr std::string_view kAttributes = "attributes";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kChildren = "children";
inline constexpr std::string_view kBytes = "bytes";
inline constexpr std::string_view kBase64 = "base64";
inline constexpr std::string_view kCData = "cdata";
inline constexpr std::string_view kComment = "comment";
inline constexpr std::string_view kInstruction = "instruction";
inline constexpr std::string_view kData = "data";
} // namespace key

} // namespace jotwick::tool::json
