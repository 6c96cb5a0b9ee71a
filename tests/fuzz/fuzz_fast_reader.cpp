// The fast reader against expat on the same bytes: whatever it reads, expat
// must accept with the same events (adjacent character data joined); every
// way of scanning must read the same. It may give up on anything.
//
// Each input is tried twice: as it is, and as the choices that build a
// document of log-like pieces (elements that close, namespaces, attributes,
// references, line ends), which reaches far more documents that both read.
#include "fuzz_support.h"

#include "../xml_events.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using jotwick::fuzz::Check;
using jotwick::xml::detail::Scan;

// The scalar scan is the reference: it is held against expat, and the other ways of scanning are
// held against it. When it gives up, expat's verdict does not matter, but the others must give up
// too.
void Compare(std::string_view bytes) {
    const jotwick::testing::ExpatReading expat = jotwick::testing::ReadWithExpat(bytes);
    std::string first;
    const bool accepted = jotwick::testing::ReadFast(bytes, Scan::Scalar, first);
    if (accepted) {
        Check(expat.accepted, "the fast reader accepted what expat refuses");
        Check(first == expat.events, "the fast reader delivered other events than expat");
    }
    for (const Scan scan : {Scan::Sse2, Scan::Avx2}) {
        if (!jotwick::xml::detail::CanScan(scan)) continue;
        std::string events;
        Check(jotwick::testing::ReadFast(bytes, scan, events) == accepted,
              "the ways of scanning disagree on giving up");
        // After giving up, the events delivered until then are not compared.
        if (accepted) Check(events == first, "the ways of scanning delivered other events");
    }
}

// Builds a document from `choices`, one piece a byte (or two).
class Builder {
public:
    explicit Builder(std::string_view choices) : m_choices(choices) {}

    // With no choices at all, each Next gives 0 and the result is "<a/>", a line end, the closing
    // comment and another line end.
    std::string Document() {
        static constexpr std::string_view kStarts[] = {
            "",
            "<?xml version='1.0'?>\n",
            "\xEF\xBB\xBF",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>",
            "<?xml version='1.0' encoding='us-ascii'?>",
            "<!-- before -->\r\n<?pi before?>"};
        m_out = Pick(kStarts);
        Open();
        // Stops as soon as the root is closed, so no piece lands after it. A root written as
        // "<a/>" never enters m_open, which skips both loops. Each piece uses up at least one
        // byte, so the loop ends.
        while (!m_open.empty() && !m_choices.empty())
            Piece();
        while (!m_open.empty())
            Close();
        if (Next() % 2 == 0) m_out += "\n<!--after-->\n";
        return m_out;
    }

private:
    template <std::size_t N>
    std::string_view Pick(const std::string_view (&pieces)[N]) {
        return pieces[Next() % N];
    }
    // Gives 0 once the choices run out, so a document can be finished from any prefix of them.
    unsigned Next() {
        if (m_choices.empty()) return 0;
        // Through unsigned char, a byte counts from 0 to 255 even where char is signed.
        const auto c = static_cast<unsigned char>(m_choices[0]);
        m_choices.remove_prefix(1);
        return c;
    }

    void Open() {
        static constexpr std::string_view kNames[] = {"a",     "ROOT",  "p:b", "q:c",
                                                      "xml:d", "e.f-1", "r:a", "_"};
        // Picks are independent: an attribute can come twice, a prefix can lack its declaration,
        // and p:x and q:x clash once both prefixes stand for urn:p. Such documents are useful too,
        // as the fast reader must not accept what expat refuses.
        static constexpr std::string_view kAttributes[] = {
            " xmlns:p=\"urn:p\"",
            " xmlns:q='urn:p'",
            " xmlns=\"urn:d\"",
            " xmlns=''",
            " p:x=\"1\"",
            " q:x=\"2\"",
            " x=\"&lt;\t\r\n&#10;&#13;\"",
            " xml:lang='en'",
            " y='\"&amp;&#xE9;\xC3\xA9'",
            " dt:dt=\"bin.base64\"",
            " xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"",
            " xmlns:r=\"urn:r\"",
            "\r\n z = 'a  b'",
            " xmlns:xml='http://www.w3.org/XML/1998/namespace'"};
        const std::string_view name = Pick(kNames);
        m_out += "<";
        m_out += name;
        for (unsigned count = Next() % 4; count > 0; --count)
            m_out += Pick(kAttributes);
        // An empty element is complete here, so it must not reach m_open, or Close would write a
        // second end for it.
        if (Next() % 5 == 0) {
            m_out += "/>";
            return;
        }
        m_out += Next() % 3 == 0 ? " >" : ">";
        m_open.emplace_back(name);
    }

    // Needs an open element; Piece runs only while there is one and closes at most one.
    void Close() {
        m_out += "</" + m_open.back() + (Next() % 4 == 0 ? "\n>" : ">");
        m_open.pop_back();
    }

    void Piece() {
        // Neighbouring picks can combine: "]]" then ">" makes the sequence that character data
        // must not hold, and "\r" then "\n" makes a single line end.
        static constexpr std::string_view kTexts[] = {
            "Entry 1: text",
            "&amp;",
            "&lt;&gt;&quot;&apos;",
            "&#xE9;&#233;&#x1F600;",
            "\r\n",
            "\r",
            "\n",
            "\t",
            "]]",
            "]",
            ">",
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
            " ",
            "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw"
            "==",
            "<![CDATA[ <&> ]] \r\n]]>",
            "<![CDATA[]]>",
            "<!-- a - comment \r -->",
            "<?pi data ?>",
            "<?pi?>",
            "&#13;"};
        switch (Next() % 4) {
        case 0: Open(); break;
        case 1: Close(); break;
        default: m_out += Pick(kTexts);
        }
    }

    // Only a view: the bytes passed in must outlive the builder.
    std::string_view m_choices;
    std::string m_out;
    std::vector<std::string> m_open;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Compare(bytes);
    Compare(Builder(bytes).Document());
    return 0;
}
