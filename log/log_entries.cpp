// Log::entries: the entries of a log one at a time, read from its document
// in UTF-8 as they come.
#include "log.h"

#include "ilog_access_internal.h"

#include "base/error.h"

#include <vector>

namespace jotwick {

// Where a pass over the entries stands: the elements open on the way down,
// ROOT first, each with the child to look at next.
struct JOTWICK_LOCAL LogEntries::iterator::Cursor {
    struct Open {
        xml::Node next;
        std::size_t pathLength = 0; // the length of the entry's path, for its children
    };
    std::vector<Open> open;
    LogEntry entry;
    const std::uint64_t* changes = nullptr;
    std::uint64_t seen = 0;

    // Moves to the next entry; false past the last.
    bool Advance() {
        if (*changes != seen) RaiseTrap(u"The log changed while its entries were being read");
        while (!open.empty()) {
            Open& top = open.back();
            const xml::Node child = top.next;
            if (!child) {
                open.pop_back();
                continue;
            }
            top.next = child.NextSibling();
            if (!child.IsElement()) continue;
            const std::string_view name = child.Utf8TagName();
            if (open.size() == 1) { // a section: named, not reported
                entry.section.assign(name);
                open.push_back({child.FirstChild(), 0});
                continue;
            }
            Describe(child, name, top.pathLength);
            if (entry.kind != LogEntry::Kind::Binary)
                open.push_back({child.FirstChild(), entry.path.size()});
            return true;
        }
        return false;
    }

    void Describe(const xml::Node& element, std::string_view name, std::size_t parentLength) {
        entry.path.resize(parentLength);
        if (parentLength > 0) entry.path += '/';
        entry.path += name;
        entry.depth = open.size() - 1;
        entry.text.clear();
        entry.size = 0;
        entry.bytes = {};
        if (element.IsBinary()) {
            entry.kind = LogEntry::Kind::Binary;
            entry.bytes = std::as_bytes(element.BinaryValue());
            entry.size = entry.bytes.size();
            return;
        }
        entry.kind = LogEntry::Kind::Text;
        for (xml::Node child = element.FirstChild(); child; child = child.NextSibling()) {
            const xml::NodeType type = child.Type();
            if (type == xml::NodeType::Element) {
                entry.kind = LogEntry::Kind::Element;
            } else if (type == xml::NodeType::Text || type == xml::NodeType::CData) {
                entry.text += child.StoredText();
            }
        }
    }
};

LogEntries::iterator::iterator() noexcept = default;
LogEntries::iterator::~iterator() = default;
LogEntries::iterator::iterator(iterator&&) noexcept = default;
LogEntries::iterator& LogEntries::iterator::operator=(iterator&&) noexcept = default;
LogEntries::iterator::iterator(std::unique_ptr<Cursor> cursor) noexcept
    : m_cursor(std::move(cursor)) {}

const LogEntry& LogEntries::iterator::operator*() const noexcept { return m_cursor->entry; }

LogEntries::iterator& LogEntries::iterator::operator++() {
    if (m_cursor && !m_cursor->Advance()) m_cursor.reset();
    return *this;
}

LogEntries::iterator LogEntries::begin() const {
    auto cursor = std::make_unique<iterator::Cursor>();
    cursor->changes = m_changes;
    cursor->seen = *m_changes;
    if (const xml::Node root = detail::ILogAccess::RootOf(*m_log))
        cursor->open.push_back({root.FirstChild(), 0});
    iterator first(std::move(cursor));
    ++first;
    return first;
}

} // namespace jotwick
