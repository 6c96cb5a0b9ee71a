// Bytes as a log file, loaded twice: leaving every binary value of 16
// characters or more in the file, and reading the file whole. Both must give
// the same refusal (description, line and column), or the same document:
// the same save, and the same values read back from the file.
#include "fuzz_support.h"

#include "base/error.h"
#include "xml/document.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using jotwick::fuzz::Check;
using jotwick::xml::Document;
using jotwick::xml::LoadResult;
using jotwick::xml::Node;

// The bytes of every binary value, in document order.
std::string Values(const Document& document) {
    std::string out;
    std::vector<Node> pending{document.Root()};
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        if (node.IsBinary()) {
            const auto value = node.BinaryValue();
            out.append(reinterpret_cast<const char*>(value.data()), value.size());
            out += '|';
        }
        std::vector<Node> children;
        for (Node child = node.FirstChild(); child; child = child.NextSibling())
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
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
    Check(Values(leaving) == Values(whole), "both loads give the same values");
    return 0;
}
