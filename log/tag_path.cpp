/*
 * Turns "/"-separated tags into elements of the log's document and finds unused names for new
 * entries. SplitTag cuts a tag into a parent path and a leaf name; ResolvePath walks such a path,
 * building missing elements on request; MakeUniqueTag looks under a parent for a name that is
 * still free. Lookups go through FindChildElement, so each step takes the first child of a name.
 * Positions and suffix counters that outgrow 16 bits raise an overflow error and do not wrap.
 */
#include "tag_path_internal.h"

#include "base/error.h"
#include "base/text.h"

#include <limits>

namespace jotwick::tags {
namespace {

constexpr std::size_t kLargestShortPosition = std::numeric_limits<std::int16_t>::max();

// Checks that the 1-based position of the code unit at `index` fits the
// 16-bit position of the tag operations.
void CheckShortPosition(std::size_t index) {
    // Index 32,766 is position 32,767 and passes; index 32,767 raises.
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
            // The position counts from the start of `rest`, not of the whole path, so a long path
            // of short names passes.
            CheckShortPosition(slash);
            name = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
        }
        xml::Node child = FindChildElement(current, name);
        if (!child) {
            if (!create) return {};
            if (!current) {
                // The name is refused before the missing parent is; an
                // element that could go nowhere is not made at all.
                if (!xml::IsValidElementName(name)) document.CreateElement(name);
                errors::Raise(errors::kObjectNotSet);
            }
            child = document.CreateElement(name);
            current.AppendChild(child);
        }
        current = child;
    }
    return current;
}

namespace {

// Extends `candidate` until no child element of `parent` has it.
void FindFreeName(xml::Node parent, std::u16string& candidate, std::int16_t& counter) {
    // Each round extends the name just tried: with x and x.1 taken, counter goes to 1, then 2, and
    // x.1.2 is answered.
    while (FindChildElement(parent, candidate)) {
        // Tested before the increment, so the counter cannot wrap to a negative suffix.
        if (counter == std::numeric_limits<std::int16_t>::max()) errors::Raise(errors::kOverflow);
        ++counter;
        candidate += u'.';
        candidate += ToDecimal(counter);
    }
}

// Chains shorter than this are walked afresh: distinct tags leave no hints.
constexpr std::int16_t kHintedChainLength = 4;

} // namespace

std::u16string MakeUniqueTag(xml::Node parent, std::u16string_view name) {
    std::u16string candidate(name);
    std::int16_t counter = 0;
    FindFreeName(parent, candidate, counter);
    return candidate;
}

std::u16string MakeUniqueTag(xml::Node parent, std::u16string_view name, UniqueTagHints& hints) {
    // Without a parent no name is taken, and no hint is kept.
    if (!parent) return std::u16string(name);
    UniqueTagHints::Hint* hint = nullptr;
    if (const auto found = hints.m_hints.find(std::u16string(name)); found != hints.m_hints.end()) {
        for (UniqueTagHints::Hint& h : found->second) {
            if (h.parent == parent) hint = &h;
        }
    }
    // Resumes at the name answered last. If that was stored meanwhile, the search goes one link
    // on; if not, it is still free and is answered again.
    std::u16string candidate = hint ? hint->candidate : std::u16string(name);
    std::int16_t counter = 0;
    if (hint) counter = hint->counter;
    FindFreeName(parent, candidate, counter);
    if (hint) {
        hint->counter = counter;
        hint->candidate = candidate;
    } else if (counter >= kHintedChainLength) {
        // With x to x.1.2.3 taken, the search ends at counter 4 and leaves the chain's first hint.
        hints.m_hints[std::u16string(name)].push_back({parent, counter, candidate});
    }
    return candidate;
}

std::u16string NextChildName(xml::Node section, std::int32_t& position) {
    if (!section) errors::Raise(errors::kObjectNotSet);
    std::u16string name;
    // A negative position gives "" as well, and is still advanced.
    if (position >= 0 && static_cast<std::uint32_t>(position) < section.ChildCount()) {
        name = section.ChildAt(static_cast<std::uint32_t>(position)).NodeName();
    }
    position = CheckedAdd(position, 1);
    return name;
}

} // namespace jotwick::tags
