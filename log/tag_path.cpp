#include "tag_path_internal.h"

#include "support/error.h"
#include "support/text.h"

#include <limits>

namespace jotwick::tags {
namespace {

constexpr std::size_t kLargestShortPosition = std::numeric_limits<std::int16_t>::max();

// Checks that the 1-based position of the code unit at `index` fits the
// 16-bit position of the tag operations.
void CheckShortPosition(std::size_t index) {
    if (index + 1 > kLargestShortPosition) errors::Raise(errors::kOverflow);
}

} // namespace

SplitTagResult SplitTag(std::u16string_view tag) {
    const std::size_t slash = tag.rfind(u'/');
    if (slash == std::u16string_view::npos) return {std::u16string(), std::u16string(tag)};
    CheckShortPosition(slash);
    return {std::u16string(tag.substr(0, slash)), std::u16string(tag.substr(slash + 1))};
}

xml::Node FindChildElement(xml::Node node, std::u16string_view name) {
    if (!node || node.ChildCount() == 0) return {};
    return node.FindChildElement(name);
}

xml::Node ResolvePath(xml::Document& document, xml::Node start, std::u16string_view path,
                      bool create) {
    xml::Node current = start;
    std::u16string_view rest = path;
    while (!rest.empty()) {
        std::u16string_view name = rest;
        const std::size_t slash = rest.find(u'/');
        if (slash == std::u16string_view::npos) {
            rest = {};
        } else {
            CheckShortPosition(slash);
            name = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
        }
        xml::Node child = FindChildElement(current, name);
        if (!child) {
            if (!create) return {};
            child = document.CreateElement(name);
            if (!current) errors::Raise(errors::kObjectNotSet);
            current.AppendChild(child);
        }
        current = child;
    }
    return current;
}

std::u16string MakeUniqueTag(xml::Node parent, std::u16string_view name) {
    std::u16string candidate(name);
    std::int16_t counter = 0;
    while (FindChildElement(parent, candidate)) {
        if (counter == std::numeric_limits<std::int16_t>::max()) errors::Raise(errors::kOverflow);
        ++counter;
        candidate += u'.';
        candidate += ToDecimal(counter);
    }
    return candidate;
}

std::u16string NextChildName(xml::Node section, std::int32_t& position) {
    if (!section) errors::Raise(errors::kObjectNotSet);
    std::u16string name;
    if (position >= 0 && static_cast<std::uint32_t>(position) < section.ChildCount()) {
        name = section.ChildAt(static_cast<std::uint32_t>(position)).NodeName();
    }
    position = CheckedAdd(position, 1);
    return name;
}

} // namespace jotwick::tags
