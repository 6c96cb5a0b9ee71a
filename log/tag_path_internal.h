// Tag paths: "/"-separated element names that lead from a section of the log
// to an entry. Positions and counters are 16-bit, as the log has always held
// them: a "/" found beyond position 32,767 raises error 6 (Overflow).
#pragma once

#include "xml/document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jotwick::tags {

// A tag cut at its last "/".
struct SplitTagResult {
    std::u16string parentPath; // everything before the last "/" ("" without one)
    std::u16string leafName;   // everything after it (the whole tag without one)
};

// Splits `tag` at its last "/".
SplitTagResult SplitTag(std::u16string_view tag);

// The first child element of `node` named `name` (ordinal), or none; none for a none `node`.
xml::Node FindChildElement(xml::Node node, std::u16string_view name);

// The element reached from `start` by the names of `path` ("a/b"), or none.
// With `create`, missing elements are created and appended on the way (and
// stay when a later step fails); appending to none raises error 91. An empty
// path answers `start`; a trailing "/" ends the walk.
xml::Node ResolvePath(xml::Document& document, xml::Node start, std::u16string_view path,
                      bool create);

// The first of `name`, name.1, name.1.2, ... that no child element of `parent` has.
std::u16string MakeUniqueTag(xml::Node parent, std::u16string_view name);

// Where earlier searches for unique names ended, so that a long chain x, x.1,
// x.1.2, ... (one link per repeated SetTextData of x) is not walked from its
// start on every call: walking it costs the square of its length each time.
// A hint stays true while no element leaves the document, since the names
// among an element's children then only grow; Clear it whenever one leaves.
class UniqueTagHints {
public:
    void Clear() noexcept { m_hints.clear(); }

private:
    friend std::u16string MakeUniqueTag(xml::Node, std::u16string_view, UniqueTagHints&);
    struct Hint {
        xml::Node parent;
        std::int16_t counter = 0;
        std::u16string candidate; // the name answered last, with `counter` suffixes
    };
    std::unordered_map<std::u16string, std::vector<Hint>> m_hints; // by leaf name
};

// MakeUniqueTag, starting where `hints` says the chain of `name` under
// `parent` ended last time; the answer is the same.
std::u16string MakeUniqueTag(xml::Node parent, std::u16string_view name, UniqueTagHints& hints);

// The node name of the child of `section` at `position` (from 0), "" past the
// last; then advances `position` by one (error 6 past the largest 32-bit value).
// Raises error 91 when `section` is none.
std::u16string NextChildName(xml::Node section, std::int32_t& position);

} // namespace jotwick::tags
