// Bytes as a log file, loaded twice: leaving every binary value of 16
// characters or more, and the texts that may be left, in the file, and
// reading the file whole. Both must give the same refusal (description, line
// and column), or the same document: the same save, and the same values and
// texts read back from the file, in any order.
#include "fuzz_support.h"

#include "base/error.h"
#include "xml/document.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using jotwick::fuzz::Check;
using jotwick::xml::Document;
using jotwick::xml::LoadResult;
using jotwick::xml::Node;

// The bytes of every binary value and every text, in document order; or last
// first, each on its own.
std::string Values(const Document& document, bool backwards) {
    std::vector<std::string> parts;
    std::vector<Node> nodes;
    std::vector<Node> pending{document.Root()};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        if (node.IsBinary()) {
            const auto value = node.BinaryValue();
            parts.emplace_back(reinterpret_cast<const char*>(value.data()), value.size());
        } else if (node.Type() == jotwick::xml::NodeType::Text) {
            nodes.push_back(node);
        }
        std::vector<Node> children;
        for (Node child = node.FirstChild(); child; child = child.NextSibling())
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    if (backwards) std::reverse(nodes.begin(), nodes.end());
    for (const Node& node : nodes)
        parts.push_back(std::string(node.StoredText()));
    std::string out;
    for (const std::string& part : parts)
        out += part + '|';
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string input = jotwick::fuzz::Scratch().File16("input.xml");
    jotwick::fuzz::WriteFile(input, std::string_view(reinterpret_cast<const char*>(data), size));
    Document whole;
    const LoadResult expected = whole.Load(input);
    Document leaving;
    const LoadResult got = leaving.Load(input, 16);
    Check(got.ok == expected.ok, "both loads accept or both refuse");
    Check(got.description == expected.description && got.line == expected.line &&
              got.column == expected.column,
          "both loads refuse alike");
    if (!expected.ok) return 0;
    std::string saved;
    std::string savedLeaving;
    try {
        saved = whole.SaveToString();
    } catch (const jotwick::Error&) {
        // A document that the writer refuses (a prefix out of its scope): so must the other.
        bool refused = false;
        try {
            (void)leaving.SaveToString();
        } catch (const jotwick::Error&) {
            refused = true;
        }
        Check(refused, "both saves refuse");
        return 0;
    }
    savedLeaving = leaving.SaveToString();
    Check(savedLeaving == saved, "both loads save alike");
    // Read whole before the walk below makes a node of every text an entry holds.
    Check(leaving.Root().TextContent() == whole.Root().TextContent(),
          "both loads give the same text");
    Check(Values(leaving, (size & 1) != 0) == Values(whole, (size & 1) != 0),
          "both loads give the same values and texts");
    return 0;
}
