/*
 * Builds synthetic XML logs for benchmarks and writes each to a given path. Each maker starts from
 * a fresh document holding a declaration and a root, appends a section of short texts and, in two
 * of the three, a section of binary entries, then saves the whole tree at once. The generators
 * have fixed seeds, so repeated runs draw the same content and timings stay comparable.
 */
#include "bench_logs.h"

#include "base/text.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace jotwick::bench {

namespace {

// Hands the root element back through `root`. The declaration is appended first because XML allows
// nothing before it.
xml::Document NewLog(xml::Node& root) {
    xml::Document document;
    document.Root().AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'"));
    root = document.CreateElement(u"ROOT");
    document.Root().AppendChild(root);
    root.SetAttribute(u"xmlns:dt", xml::kDataTypesNamespace);
    return document;
}

// Adds words until the text reaches 72 code units. The longest word with its space adds 7 to at
// most 71, so a result has 72 to 78.
std::u16string ShortText(std::mt19937& random, int i) {
    static const char16_t* const kWords[] = {u"scan",  u"front", u"page",   u"note",  u"copy",
                                             u"entry", u"value", u"stored", u"under", u"tag"};
    std::u16string text = u"Entry " + ToDecimal(i) + u":";
    while (text.size() < 72) {
        text += u' ';
        text += kWords[random() % 10];
    }
    return text;
}

} // namespace

void SaveToFile(const xml::Document& document, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    document.Save([&](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
            throw std::runtime_error("write failed");
        }
    });
    // fclose flushes what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

// (a) a few binary entries of several MB each and 20,000 short texts.
void MakeBinaryLog(const std::string& path) {
    std::mt19937 random(1);
    xml::Node root;
    xml::Document log = NewLog(root);
    const xml::Node texts = log.CreateElement(u"TEXT_SECTION");
    root.AppendChild(texts);
    for (int i = 0; i < 20000; ++i) {
        const xml::Node e = log.CreateElement(u"note" + ToDecimal(i));
        e.SetTextContent(ShortText(random, i));
        texts.AppendChild(e);
    }
    const xml::Node binaries = log.CreateElement(u"BINARY_SECTION");
    root.AppendChild(binaries);
    for (int i = 0; i < 5; ++i) {
        // Raw sizes run from 9,300,000 to 9,300,028 bytes in steps of 7.
        std::vector<std::uint8_t> bytes(9'300'000 + static_cast<std::size_t>(i) * 7);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random() >> 24);
        const xml::Node e = log.CreateElement(u"scan" + ToDecimal(i));
        e.SetBinaryValue(bytes);
        binaries.AppendChild(e);
    }
    SaveToFile(log, path);
}

// (b) 400,000 short texts under 50 parents.
void MakeTextLog(const std::string& path) {
    std::mt19937 random(2);
    xml::Node root;
    xml::Document log = NewLog(root);
    const xml::Node texts = log.CreateElement(u"TEXT_SECTION");
    root.AppendChild(texts);
    for (int p = 0; p < 50; ++p) {
        const xml::Node parent = log.CreateElement(u"batch" + ToDecimal(p));
        texts.AppendChild(parent);
        for (int i = 0; i < 8000; ++i) {
            const xml::Node e = log.CreateElement(u"t" + ToDecimal(i));
            // Numbers run on across the parents, up to 49 * 8000 + 7999 = 399,999, while the names
            // t0 to t7999 repeat under each parent.
            e.SetTextContent(ShortText(random, p * 8000 + i));
            parent.AppendChild(e);
        }
    }
    SaveToFile(log, path);
}

// bench_load's get asks for note500, so its log needs at least 501 texts.
void MakeLargeLog(const std::string& path, std::size_t fileBytes, int texts) {
    std::mt19937 random(3);
    xml::Node root;
    xml::Document log = NewLog(root);
    const xml::Node section = log.CreateElement(u"TEXT_SECTION");
    root.AppendChild(section);
    for (int i = 0; i < texts; ++i) {
        const xml::Node e = log.CreateElement(u"note" + ToDecimal(i));
        e.SetTextContent(ShortText(random, i));
        section.AppendChild(e);
    }
    const xml::Node binaries = log.CreateElement(u"BINARY_SECTION");
    root.AppendChild(binaries);
    {
        // Eight random bytes a draw: the bytes of a scan do not compress.
        std::mt19937_64 wide(4);
        // The enclosing block frees this buffer before the save starts.
        std::vector<std::uint8_t> bytes(fileBytes);
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            const std::uint64_t draw = wide();
            for (int k = 0; k < 8; ++k)
                bytes[at + k] = static_cast<std::uint8_t>(draw >> (8 * k));
        }
        // Fills the last 0 to 7 bytes with a draw each; 750,000,000 is a multiple of 8 and leaves
        // none.
        for (; at < bytes.size(); ++at)
            bytes[at] = static_cast<std::uint8_t>(wide());
        const xml::Node e = log.CreateElement(u"scan");
        e.SetBinaryValue(bytes);
        binaries.AppendChild(e);
    }
    SaveToFile(log, path);
}

} // namespace jotwick::bench
