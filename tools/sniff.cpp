/*
 * Tells a file's type from its content and derives a download name and a text excerpt from it.
 * SniffFileType compares fixed signatures at the start of the bytes; when none matches, it scans
 * the whole content as text, and only what passes is looked at as SVG. The result refers to one of
 * the constants below, so it stays valid after the call. DownloadName takes the extension from
 * such a type, while Utf8Prefix works on its own.
 */
#include "sniff.h"

#include "base/text.h"

#include <algorithm>
#include <cstring>

namespace jotwick::tool {
namespace {

const FileType kPng{"PNG image", "image/png", ".png", true, false};
const FileType kJpeg{"JPEG image", "image/jpeg", ".jpg", true, false};
const FileType kGif{"GIF image", "image/gif", ".gif", true, false};
const FileType kWebp{"WebP image", "image/webp", ".webp", true, false};
const FileType kBmp{"BMP image", "image/bmp", ".bmp", true, false};
// SVG passes the text test too, but is flagged as an image and not as text, so the report shows
// the picture and no excerpt.
const FileType kSvg{"SVG image", "image/svg+xml", ".svg", true, false};
const FileType kPdf{"PDF document", "application/pdf", ".pdf", false, false};
const FileType kText{"plain text", "text/plain;charset=utf-8", ".txt", false, true};
const FileType kBinary{"binary data", "application/octet-stream", ".bin", false, false};

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    // The length test keeps memcmp inside the bytes: "WEBP" at 8 needs at least 12 of them.
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Text without control characters other than tab, line feed, form feed and carriage return.
bool IsPlainText(std::string_view text) {
    if (!IsValidUtf8(text)) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || u == 0x7F;
    });
}

// An XML text whose first element is <svg>: after an optional byte order
// mark, declaration, comments, doctype and white space.
bool IsSvg(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (true) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return false;
        text.remove_prefix(start);
        if (text.substr(0, 2) == "<?" || text.substr(0, 2) == "<!") {
            // A comment may contain ">", so it ends only at "-->"; the other constructs end at the
            // first ">".
            const std::string_view end = text.substr(0, 4) == "<!--" ? "-->" : ">";
            const std::size_t close = text.find(end);
            if (close == std::string_view::npos) return false;
            text.remove_prefix(close + end.size());
            continue;
        }
        // The character after the name must end it: "<svg>" and "<svg " match, "<svgx" doesn't.
        return text.substr(0, 4) == "<svg" && text.size() > 4 &&
               std::string_view(" \t\r\n>/").find(text[4]) != std::string_view::npos;
    }
}

} // namespace

const FileType& SniffFileType(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return kPng;
    if (StartsWith(bytes, "\xFF\xD8\xFF")) return kJpeg;
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return kGif;
    if (StartsWith(bytes, "RIFF") && StartsWith(bytes, "WEBP", 8)) return kWebp;
    // "BM", then the file size, two reserved words and the offset of the pixels.
    if (StartsWith(bytes, "BM") && bytes.size() >= 26) return kBmp;
    if (StartsWith(bytes, "%PDF-")) return kPdf;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Empty content has no forbidden character, so it is ruled out first and ends as kBinary.
    if (!bytes.empty() && IsPlainText(text)) return IsSvg(text) ? kSvg : kText;
    return kBinary;
}

std::u16string DownloadName(std::u16string_view name, const FileType& type) {
    std::u16string result(name);
    const std::u16string extension = FromUtf8(type.extension);
    // The name must be longer than the extension, which also keeps the backward comparison in
    // range. "front.PNG" stays as it is, but a bare ".png" becomes ".png.png".
    const bool has = result.size() > extension.size() &&
                     std::equal(extension.rbegin(), extension.rend(), result.rbegin(),
                                [](char16_t a, char16_t b) {
                                    // Only the name's letters are folded, so the extensions in the
                                    // table must stay lower-case.
                                    return a == (b >= u'A' && b <= u'Z' ? b + 32 : b);
                                });
    const bool jpeg = type.extension == ".jpg" && result.size() > 5 &&
                      (result.ends_with(u".jpeg") || result.ends_with(u".JPEG"));
    if (!has && !jpeg) result += extension;
    return result;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out, and exists because shorter texts have returned. With
    // "a\xC3\xA9" and limit 2 it is 0xA9, a continuation byte, so end drops to 1 and "a" remains.
    std::size_t end = limit;
    // Back over continuation bytes to the start of the character cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace jotwick::tool
