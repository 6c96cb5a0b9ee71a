// Builds a document from the parser's events.
#include "base/base64.h"
#include "fast_reader.h"
#include "file_values.h"
#include "namespaces.h"
#include "store.h"

#include "base/text.h"

#include <algorithm>
#include <vector>

namespace jotwick::xml {
namespace {

class Builder final : public detail::ParseHandler {
public:
    // When `dropped` is given, a binary value that is not valid base64 leaves
    // its element out (its path and the reason go to `dropped`) instead of
    // stopping the parse.
    Builder(DocumentStore& store, std::vector<std::u16string>* dropped)
        : m_store(store), m_dropped(dropped) {}

    // After a parse that stopped: takes out the unfinished entry that the
    // parse was inside, if any (a binary value, or an element holding text
    // but no element), so that only what was read whole stays. The elements
    // still open around it below the sections go too while they hold nothing
    // but white space: they were the way to what the damage cut off, not
    // entries. The innermost is named as cut off when nothing inside it is.
    void DropUnfinished() {
        std::uint32_t open = m_current; // the innermost open element in the document
        bool named = false;
        if (m_binary) {
            m_dropped->push_back(ElementPath(m_current) + u": cut off by the damage");
            m_store.FreeSubtree(m_current);
            open = m_binaryParent;
            named = true;
        } else if (open != 0 && m_store.At(open).parent != 0 && HoldsTextOnly(open)) {
            m_dropped->push_back(ElementPath(open) + u": cut off by the damage");
            open = Detach(open);
            named = true;
        }
        while (IsBelowASection(open) && HoldsWhiteSpaceOnly(open)) {
            if (!named) m_dropped->push_back(ElementPath(open) + u": cut off by the damage");
            named = true;
            open = Detach(open);
        }
    }

    bool XmlDeclaration() override {
        m_store.Append(0, m_store.NewLeaf(NodeType::ProcessingInstruction, "version='1.0'",
                                          m_store.NameId("xml", true)));
        return true;
    }

    bool Doctype() override {
        return Stop(u"A document type declaration (DOCTYPE) is not allowed");
    }

    bool StartElement(std::string_view name, std::string_view,
                      std::span<const detail::ParsedAttribute> attributes) override {
        if (m_binary) return Stop(u"A bin.base64 value cannot hold elements");
        const std::uint32_t node = m_store.NewElement(ElementName(name));
        const std::uint32_t parent = m_current;
        m_current = node;
        m_text = kNone;
        if (attributes.empty()) {
            m_store.Append(parent, node);
            return true;
        }
        std::vector<Attribute> list;
        list.reserve(attributes.size());
        for (const auto& attribute : attributes) {
            list.push_back({std::string(attribute.qualifiedName), std::string(attribute.value)});
            if (attribute.localName == "dt" && attribute.namespaceUri == kDataTypesUri &&
                attribute.value == "bin.base64") {
                m_binary = true;
            }
        }
        m_store.SetAttributes(node, std::move(list));
        if (m_binary) {
            // Attached at its end, once its value is whole: the element is the
            // last of its parent's children either way, and left out when bad.
            m_binaryParent = parent;
            m_decoder = base64::Decoder();
            m_bytes = ByteBuffer();
            m_bad = false;
            m_referring = true;
            m_padded = false;
            m_encoded = {};
        } else {
            m_store.Append(parent, node);
        }
        return true;
    }

    // The values that the input stands for by their first four characters,
    // whose text lies in the file (ReadLeavingValues); `input` is where the input starts.
    void LeaveValues(std::span<const detail::LeftValue> left, const char* input) noexcept {
        m_left = left;
        m_input = input;
    }
    // The texts that the input stands for by kLeftTextMark, whose characters lie in the file.
    void LeaveTexts(std::span<const detail::LeftText> texts) noexcept { m_texts = texts; }
    // True once every value left in the file was taken as the whole text of a
    // binary element, and every text left there as a whole text.
    bool TookAllLeft() const noexcept {
        return m_nextLeft == m_left.size() && m_nextText == m_texts.size();
    }

    bool EndElement() override {
        if (m_binary && m_fileValue) {
            m_binary = false;
            m_fileValue = false;
            m_store.SetFileBinary(m_current, m_left[m_nextLeft - 1].value);
            m_store.Append(m_binaryParent, m_current);
        } else if (m_binary && m_referring) {
            if (!m_encoded.empty() && base64::IsCanonical(m_encoded)) {
                m_binary = false;
                m_store.SetEncodedBinary(m_current, m_encoded);
                m_store.Append(m_binaryParent, m_current);
            } else if (!DecodeReferred()) {
                return false;
            }
        }
        if (m_binary) {
            if (!m_bad && !m_decoder.Finish()) {
                if (!BadValue()) return false;
            }
            m_binary = false;
            const std::uint32_t parent = m_binaryParent;
            if (m_bad) {
                m_store.FreeSubtree(m_current);
                m_bytes = ByteBuffer();
                m_previous = kNone;
                m_current = parent;
                m_text = kNone;
                return true;
            }
            m_bytes.Shrink();
            m_store.SetBinary(m_current, std::move(m_bytes));
            m_store.Append(parent, m_current);
        }
        const NodeRecord& record = m_store.At(m_current);
        m_previous = 2 * record.word + 1;
        m_current = record.parent;
        m_text = kNone;
        return true;
    }

    bool Characters(std::string_view text) override {
        if (text.size() == 1 && text[0] == detail::kLeftTextMark && !m_texts.empty() &&
            m_store.InInput(text)) {
            return LeftText(text);
        }
        if (m_binary) {
            if (m_bad) return true;
            if (m_fileValue) return Stop(u"More text after a value left in its file");
            if (m_nextLeft < m_left.size() && text.data() == m_input + m_left[m_nextLeft].at) {
                // Only the whole text of the element stands for the value.
                if (!m_referring || !m_encoded.empty() || text.size() != 4)
                    return Stop(u"A value left in its file is not an element's whole text");
                m_removed += m_left[m_nextLeft].value.length - 4;
                ++m_nextLeft;
                m_fileValue = true;
                return true;
            }
            if (m_referring) {
                if (ExtendsEncoded(text)) return true;
                if (!DecodeReferred()) return false;
            }
            std::uint8_t* out = m_bytes.Reserve(base64::Decoder::MaxDecodedLength(text.size()));
            std::size_t written = 0;
            if (!m_decoder.Feed(text, out, written)) return BadValue();
            m_bytes.Grow(written);
            return true;
        }
        if (m_current == 0) return true; // blanks around the document element
        if (m_text != kNone) {
            if (!m_encodedTexts.empty() && m_encodedTexts.back() == m_text) DecodeLastEncoded();
            m_store.AppendText(m_text, text);
            return true;
        }
        const std::uint32_t node =
            m_store.NewLeaf(m_inCData ? NodeType::CData : NodeType::Text, text);
        m_store.Append(m_current, node);
        m_text = node;
        return true;
    }

    // A run that needs decoding, lying in the input, is kept there as it is and
    // decoded in place by DecodeEncodedTexts once the parse has succeeded: a
    // large text with references is then never held twice.
    bool EncodedCharacters(std::string_view raw) override {
        if (m_binary || m_current == 0 || m_text != kNone || m_inCData || !m_store.InInput(raw))
            return ParseHandler::EncodedCharacters(raw);
        const std::uint32_t node = m_store.NewLeaf(NodeType::Text, raw);
        m_store.Append(m_current, node);
        m_text = node;
        m_encodedTexts.push_back(node);
        return true;
    }

    // After a parse that succeeded: decodes in place the texts that
    // EncodedCharacters kept as they were written.
    void DecodeEncodedTexts() noexcept {
        for (const std::uint32_t node : m_encodedTexts) {
            const NodeRecord& record = m_store.At(node);
            char* text = m_store.InputAt(record.text);
            m_store.ShortenInputText(
                node, detail::DecodeCharacterData(std::string_view(text, record.word), text));
        }
        m_encodedTexts.clear();
    }

    bool StartCData() override {
        m_inCData = true;
        m_text = kNone;
        if (m_binary) return true;
        const std::uint32_t node = m_store.NewLeaf(NodeType::CData, {});
        m_store.Append(m_current, node);
        m_text = node;
        return true;
    }

    bool EndCData() override {
        m_inCData = false;
        m_text = kNone;
        return true;
    }

    bool Comment(std::string_view text) override {
        if (m_binary) return Stop(u"A bin.base64 value cannot hold comments");
        return Leaf(NodeType::Comment, text, 0);
    }

    bool ProcessingInstruction(std::string_view target, std::string_view data) override {
        if (m_binary) return Stop(u"A bin.base64 value cannot hold processing instructions");
        return Leaf(NodeType::ProcessingInstruction, data, m_store.NameId(target, true));
    }

    std::u16string StopReason() const override { return m_reason; }

    // Back to the state of a new builder over a new store: every member but
    // the store and the list of dropped values is set as it was made.
    void Restart() override {
        m_store.Reset();
        if (m_dropped != nullptr) m_dropped->clear();
        m_bad = false;
        m_current = 0;
        m_text = kNone;
        m_encodedTexts.clear();
        m_follows.clear();
        m_previous = kNone;
        m_inCData = false;
        m_binary = false;
        m_binaryParent = kNone;
        m_decoder = base64::Decoder();
        m_bytes = ByteBuffer();
        m_referring = false;
        m_padded = false;
        m_encoded = {};
        m_reason.clear();
        m_nextLeft = 0;
        m_fileValue = false;
        m_nextText = 0;
        m_textsEnd = 0;
        m_removed = 0;
    }

private:
    // A text of the mark alone, `text`: the next text left in the file when it
    // stands where that text's mark was put, the whole text of an element.
    // A mark that is not (in any other event, or a byte of the file's own)
    // stops the parse, or leaves a text untaken, and the file is then read whole.
    bool LeftText(std::string_view text) {
        if (m_binary || m_inCData || m_text != kNone || m_current == 0 ||
            m_nextText == m_texts.size()) {
            return Stop(u"A text left in its file is not an element's whole text");
        }
        const detail::LeftText& left = m_texts[m_nextText];
        const std::uint64_t offset = m_textsEnd + left.gap;
        // Where the mark was put: the input is the file less what was left out before it.
        const std::uint64_t removed = m_removed;
        if (offset < removed || text.data() != m_input + (offset - removed))
            return Stop(u"A text left in its file is not where its mark was put");
        m_textsEnd = offset + left.length;
        m_removed += left.length - 1;
        const auto digest = static_cast<std::uint32_t>(m_nextText);
        ++m_nextText;
        // An entry's one text is held by the entry's record: a child that
        // follows it (after a tag; a text never does) makes it a node first.
        if (m_store.HoldFileText(m_current, offset, left.length, digest)) return true;
        const std::uint32_t node = m_store.NewFileText(offset, left.length, digest);
        m_store.Append(m_current, node);
        m_text = node;
        return true;
    }

    // More characters after a kept encoded run (not the fast reader's way): the
    // run is decoded into a copy first.
    void DecodeLastEncoded() {
        const NodeRecord& record = m_store.At(m_text);
        std::string decoded(record.word, '\0');
        decoded.resize(detail::DecodeCharacterData({record.text, record.word}, decoded.data()));
        m_store.SetText(m_text, decoded);
        m_encodedTexts.pop_back();
    }

    // True when the element `node` holds text or CDATA and no element.
    bool HoldsTextOnly(std::uint32_t node) const {
        bool text = false;
        for (std::uint32_t child = m_store.At(node).children.first; child != kNone;
             child = m_store.At(child).next) {
            const NodeType kind = m_store.At(child).Kind();
            if (kind == NodeType::Element) return false;
            text = text || kind == NodeType::Text || kind == NodeType::CData;
        }
        return text;
    }

    // True when the element `node` holds nothing, or text and CDATA of white space alone.
    bool HoldsWhiteSpaceOnly(std::uint32_t node) const {
        for (std::uint32_t child = m_store.At(node).children.first; child != kNone;
             child = m_store.At(child).next) {
            const NodeRecord& record = m_store.At(child);
            if (record.Kind() != NodeType::Text && record.Kind() != NodeType::CData) return false;
            const std::string_view text(record.text, record.word);
            if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) return false;
        }
        return true;
    }

    // True when `node` lies inside an element of the document element (a section).
    bool IsBelowASection(std::uint32_t node) const {
        if (node == 0 || node == kNone) return false;
        const std::uint32_t parent = m_store.At(node).parent;
        return parent != 0 && parent != kNone && m_store.At(parent).parent != 0;
    }

    // Takes the open element `node`, its parent's last child, out of the
    // document; answers the parent.
    std::uint32_t Detach(std::uint32_t node) {
        const std::uint32_t parent = m_store.At(node).parent;
        m_store.DetachLastChild(parent);
        m_store.FreeSubtree(node);
        return parent;
    }

    // The name id of a new element. A log repeats the layout of its records, so
    // the name that followed the same event last time (the first child after a
    // start, the next sibling after an end) is nearly always right, and checking
    // it reads memory in order; the name table's lookup missed the cache on most
    // elements of a file with thousands of distinct names.
    std::uint32_t ElementName(std::string_view name) {
        std::uint32_t id = m_previous == kNone ? kNone : m_follows[m_previous];
        if (id == kNone || m_store.Name(id) != name) {
            id = m_store.NameId(name, true);
            if (m_follows.size() < 2 * std::size_t{id} + 2) {
                m_follows.resize(
                    std::max(2 * std::size_t{id} + 2, m_follows.size() + m_follows.size() / 2),
                    kNone);
            }
            if (m_previous != kNone) m_follows[m_previous] = id;
        }
        m_previous = 2 * id;
        return id;
    }

    bool Leaf(NodeType kind, std::string_view text, std::uint32_t aux) {
        m_store.Append(m_current, m_store.NewLeaf(kind, text, aux));
        m_text = kNone;
        return true;
    }

    // The element's names from the document element down, "ROOT/BINARY_SECTION/img".
    std::u16string ElementPath(std::uint32_t node) const {
        std::vector<std::uint32_t> chain;
        while (node != 0 && node != kNone) {
            chain.push_back(node);
            // The binary element being read is not attached yet.
            node = m_binary && node == m_current ? m_binaryParent : m_store.At(node).parent;
        }
        std::u16string path;
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
            if (!path.empty()) path += u'/';
            path += FromUtf8(m_store.Name(m_store.At(*at).word));
        }
        return path;
    }

    // True when `text`, a piece of the binary value being read, carries on
    // the base64 text in the input that the value is so far, as one line of
    // alphabet characters and the padding that ends it.
    bool ExtendsEncoded(std::string_view text) {
        if (text.empty()) return true;
        if (m_padded || !m_store.InInput(text)) return false;
        if (!m_encoded.empty() && text.data() != m_encoded.data() + m_encoded.size()) return false;
        const std::size_t run = base64::AlphabetRun(text);
        if (run < text.size()) {
            const std::string_view rest = text.substr(run);
            if (rest != "=" && rest != "==") return false;
            if ((m_encoded.size() + text.size()) % 4 != 0) return false;
            m_padded = true;
        }
        m_encoded = {m_encoded.empty() ? text.data() : m_encoded.data(),
                     m_encoded.size() + text.size()};
        return true;
    }

    // The binary value being read cannot stay as its text in the input:
    // decodes what was gathered of it so far, after which it is decoded as read.
    bool DecodeReferred() {
        m_referring = false;
        const std::string_view text = m_encoded;
        m_encoded = {};
        if (text.empty()) return true;
        std::uint8_t* out = m_bytes.Reserve(base64::Decoder::MaxDecodedLength(text.size()));
        std::size_t written = 0;
        if (!m_decoder.Feed(text, out, written)) return BadValue();
        m_bytes.Grow(written);
        return true;
    }

    // The binary value being read is not valid base64: stop, or leave it out.
    bool BadValue() {
        const std::u16string reason = ElementPath(m_current) + u": " + m_decoder.Error();
        if (m_dropped == nullptr) return Stop(reason);
        m_dropped->push_back(reason);
        m_bad = true;
        return true;
    }

    bool Stop(std::u16string reason) {
        m_reason = std::move(reason);
        return false;
    }

    DocumentStore& m_store;
    std::vector<std::u16string>* m_dropped;
    bool m_bad = false; // the binary value being read is left out
    std::uint32_t m_current = 0;
    std::uint32_t m_text = kNone;              // the text node that further characters extend
    std::vector<std::uint32_t> m_encodedTexts; // texts kept encoded (EncodedCharacters)
    // Indexed by 2 * name id, plus 1 for an end: the element name that came next.
    std::vector<std::uint32_t> m_follows;
    std::uint32_t m_previous = kNone; // the m_follows slot of the latest start or end
    bool m_inCData = false;
    bool m_binary = false;
    std::uint32_t m_binaryParent = kNone; // where the binary element being read goes
    // The binary value being read is still its base64 text in the input, m_encoded,
    // which has ended on its padding when m_padded.
    bool m_referring = false;
    bool m_padded = false;
    std::string_view m_encoded;
    base64::Decoder m_decoder;
    ByteBuffer m_bytes;
    std::u16string m_reason;
    // The values left in the file, the next of them to come, and whether the
    // binary element being read holds the one before it.
    std::span<const detail::LeftValue> m_left;
    const char* m_input = nullptr;
    std::size_t m_nextLeft = 0;
    bool m_fileValue = false;
    // The texts left in the file, the next of them to come, and where the one before it ends.
    std::span<const detail::LeftText> m_texts;
    std::size_t m_nextText = 0;
    std::uint64_t m_textsEnd = 0;
    // The bytes of the file before the latest value or text taken that the input lacks.
    std::uint64_t m_removed = 0;
};

} // namespace

LoadResult Build(DocumentStore& store, ByteBuffer input) {
    store.AdoptInput(std::move(input));
    LoadResult result;
    Builder builder(store, nullptr);
    detail::ParseFailure failure;
    if (detail::Parse(store.Input(), builder, failure)) {
        builder.DecodeEncodedTexts();
        result.ok = true;
        store.InputBuilt();
    } else {
        result.description = std::move(failure.description);
        result.line = failure.line;
        result.column = failure.column;
    }
    return result;
}

bool BuildLeavingValues(DocumentStore& store, detail::LeavingRead read) {
    store.AdoptInput(std::move(read.input));
    store.AdoptValueFile(std::move(read.file), std::move(read.textDigests));
    const std::span<char> input = store.Input();
    Builder builder(store, nullptr);
    builder.LeaveValues(read.values, input.data());
    builder.LeaveTexts(read.texts);
    if (!detail::FastParse({input.data(), input.size()}, builder) || !builder.TookAllLeft())
        return false;
    builder.DecodeEncodedTexts();
    store.InputBuilt();
    return true;
}

LoadResult Build(DocumentStore& store, detail::ByteSource& source, bool recover) {
    LoadResult result;
    Builder builder(store, recover ? &result.dropped : nullptr);
    detail::ParseFailure failure;
    // A recovery keeps what a failed parse read, which must be expat's reading.
    const bool parsed = recover ? detail::ParseWithExpat(source, builder, failure)
                                : detail::Parse(source, builder, failure);
    if (parsed) {
        result.ok = result.dropped.empty();
    } else {
        result.description = std::move(failure.description);
        result.line = failure.line;
        result.column = failure.column;
        if (recover) builder.DropUnfinished();
    }
    return result;
}

} // namespace jotwick::xml
