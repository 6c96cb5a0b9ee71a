// ILog's queries of single entries and their removal, for C++ hosts.
#include "ilog.h"

#include "ilog_access_internal.h"
#include "tag_path_internal.h"

namespace jotwick {

namespace {

// The element at `tag` in the section, or none. "" is the section itself.
xml::Node FindElement(const ILog& log, std::u16string_view tag, bool binary) {
    xml::Document& document = detail::ILogAccess::DocumentOf(log);
    const xml::Node section = detail::ILogAccess::SectionOf(log, binary);
    if (tag.empty()) return section;
    const tags::SplitTagResult split = tags::SplitTag(tag);
    const xml::Node parent = tags::ResolvePath(document, section, split.parentPath, false);
    return tags::FindChildElement(parent, split.leafName);
}

} // namespace

// An empty tag answers false even when the section exists, because FindElement would give the
// section itself for it.
bool ILog::Contains(std::u16string_view strTag, bool bBinary) const {
    return !strTag.empty() && FindElement(*this, strTag, bBinary);
}

bool ILog::ChildTags(std::u16string_view strTag, bool bBinary,
                     std::vector<std::u16string>& names) const {
    // Cleared before the lookup, so a false answer also leaves `names` empty.
    names.clear();
    const xml::Node element = FindElement(*this, strTag, bBinary);
    // A section that is not there yet counts as one without children: "" answers true with no
    // names, while another tag without an element answers false, which Log::children raises as
    // TagNotFound.
    if (!element) return strTag.empty();
    for (xml::Node child = element.FirstChild(); child; child = child.NextSibling()) {
        if (child.IsElement()) names.push_back(child.TagName());
    }
    return true;
}

bool ILog::Remove(std::u16string_view strTag, bool bBinary) {
    // Without this, "" would resolve to the section and the removal would take every entry in it.
    if (strTag.empty()) return false;
    const xml::Node element = FindElement(*this, strTag, bBinary);
    if (!element) return false;
    // The element's whole subtree goes with it.
    element.Parent().RemoveChild(element);
    detail::ILogAccess::ElementsLeft(*this);
    return true;
}

} // namespace jotwick
