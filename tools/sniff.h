// The type of a stored file, told from its first bytes, for the report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace jotwick::tool {

struct FileType {
    std::string_view description; // "PNG image", "plain text", "binary data"
    std::string_view mime;        // for data: URIs
    std::string_view extension;   // ".png", for downloads
    bool image = false;           // shown with <img>
    bool text = false;            // UTF-8 text, shown as an excerpt
};

// PNG, JPEG, GIF, WebP, BMP, SVG, PDF, plain UTF-8 text, otherwise binary data.
const FileType& SniffFileType(std::span<const std::uint8_t> bytes);

// The name a download gets: the tag's last name, with the type's extension
// unless it already ends with it.
std::u16string DownloadName(std::u16string_view name, const FileType& type);

// The longest prefix of `text` of at most `limit` bytes that ends on a whole character.
std::string_view Utf8Prefix(std::string_view text, std::size_t limit);

} // namespace jotwick::tool
