#include "ilog.h"

#include "ilog_access_internal.h"
#include "message_box.h"
#include "tag_path_internal.h"

#include "base/error.h"
#include "base/file_system.h"
#include "base/text.h"
#include "xml/document.h"

#include <deque>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace jotwick {

namespace {

constexpr std::u16string_view kRootName = u"ROOT";
constexpr std::u16string_view kTextSectionName = u"TEXT_SECTION";
constexpr std::u16string_view kBinarySectionName = u"BINARY_SECTION";

// True when `caught` is the lack of memory, however it was raised; unlike
// ErrorOf it allocates nothing, so it answers after a message was shown.
bool IsLackOfMemory(const std::exception_ptr& caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const Error& error) {
        return error.Number() == errors::kOutOfMemory;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

struct JOTWICK_LOCAL ILog::State {
    xml::Document document;
    std::int32_t textPosition = 0;
    std::int32_t binaryPosition = 0;
    MessageHandler handler;
    tags::UniqueTagHints uniqueTagHints;
    LoadFailure loadFailure;

    void Show(std::u16string_view text) const {
        if (handler) {
            handler(text);
        } else {
            ShowMessageBox(text);
        }
    }

    // Shows `text` for the error being handled. Every error ends there but the lack of
    // memory, which then passes on as error 7: a caller must not take it for success.
    void ShowHandled(std::u16string_view text) const {
        Show(text);
        if (IsLackOfMemory(std::current_exception())) errors::Raise(errors::kOutOfMemory);
    }

    // Shows `prefix` and the description of the error being handled, as ShowHandled does.
    void ShowCaught(std::u16string_view prefix) const {
        const std::exception_ptr caught = std::current_exception();
        try {
            std::u16string text(prefix);
            text += ErrorOf(caught).Description();
            Show(text);
        } catch (const std::bad_alloc&) {
            // No memory for the message itself: what the caller learns is that memory ran out.
            std::u16string text(prefix);
            text += errors::Describe(errors::kOutOfMemory);
            Show(text);
            errors::Raise(errors::kOutOfMemory);
        }
        if (IsLackOfMemory(caught)) errors::Raise(errors::kOutOfMemory);
    }

    xml::Node GetRootElement() {
        try {
            return document.FindFirstElement(kRootName);
        } catch (...) {
            ShowHandled(u"ERROR: cannot find Root element");
            return {};
        }
    }

    xml::Node GetSection(std::u16string_view name, std::u16string_view failure) {
        xml::Node root = GetRootElement();
        try {
            // A section cannot be appended to a missing root.
            if (!root) errors::Raise(errors::kObjectNotSet);
            return tags::ResolvePath(document, root, name, true);
        } catch (...) {
            ShowHandled(failure);
            return {};
        }
    }

    xml::Node GetTextSection() {
        return GetSection(kTextSectionName, u"ERROR: cannot find Text Section element");
    }
    xml::Node GetBinarySection() {
        return GetSection(kBinarySectionName, u"ERROR: cannot find Binary Section element");
    }

    // The entry at `tag` under `section`, or none; creates nothing.
    static xml::Node FindEntry(xml::Document& document, xml::Node section,
                               const tags::SplitTagResult& tag) {
        xml::Node parent = tags::ResolvePath(document, section, tag.parentPath, false);
        return parent ? tags::FindChildElement(parent, tag.leafName) : xml::Node();
    }

    // Puts `entry` under `parent`: appended, or in place of the first element
    // of the same name when `unique` is false.
    void Attach(xml::Node parent, xml::Node entry, std::u16string_view name, bool unique) {
        if (!parent) errors::Raise(errors::kObjectNotSet);
        if (!unique) {
            if (xml::Node old = tags::FindChildElement(parent, name)) {
                uniqueTagHints.Clear(); // elements leave the log
                parent.ReplaceChild(entry, old);
                return;
            }
        }
        parent.AppendChild(entry);
    }

    // The text entry at `strTag`, or none; TrapError when there is none and it is `required`.
    xml::Node TextEntry(std::u16string_view strTag, bool required) {
        const tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = GetTextSection();
        xml::Node entry = FindEntry(document, section, tag);
        if (!entry && required) RaiseTrap(u"Unknown tag: " + std::u16string(strTag));
        return entry;
    }

    // The bytes of the binary entry at `tag`; TrapError when there is none.
    std::span<const std::uint8_t> StoredBytes(std::u16string_view strTag) {
        const tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = GetBinarySection();
        xml::Node entry = FindEntry(document, section, tag);
        if (!entry) RaiseTrap(u"Unknown tag: " + std::u16string(strTag));
        return entry.BinaryValue();
    }

    // Makes the bytes of `fileName` the value of `entry`, read straight into
    // the value's memory: a large file is held once, not twice.
    static void ReadFileInto(xml::Node entry, std::u16string_view fileName) {
        fs::RefuseEmbeddedNul(fileName);
        if (!fs::IsOrdinaryFile(fileName))
            RaiseTrap(u"File does not exist: " + std::u16string(fileName));
        fs::InputFile file(fileName);
        if (file.Size() >= fs::kMaxWholeFileSize)
            RaiseTrap(u"File is too large: " + std::u16string(fileName));
        entry.SetBinaryValue(
            static_cast<std::size_t>(file.Size()), [&file](std::span<std::uint8_t> out) {
                std::size_t done = 0;
                while (done < out.size()) {
                    const std::size_t got =
                        file.Read({reinterpret_cast<char*>(out.data()) + done, out.size() - done});
                    if (got == 0) break; // the file shrank since it was measured
                    done += got;
                }
                return done;
            });
        if (entry.BinaryValue().empty()) RaiseTrap(u"File is empty: " + std::u16string(fileName));
    }

    static void WriteFileBytes(std::span<const std::uint8_t> bytes, std::u16string_view fileName) {
        fs::ReplaceFileContents(fileName, bytes);
    }

    // The tag that reaches the entry just stored: `tag` with its leaf name as stored.
    static std::u16string StoredTag(std::u16string_view strTag, const tags::SplitTagResult& tag) {
        const std::size_t slash = strTag.rfind(u'/');
        if (slash == std::u16string_view::npos) return tag.leafName;
        return std::u16string(strTag.substr(0, slash + 1)) + tag.leafName;
    }

    // Makes the loaded `result` the log's, or raises `failure` and keeps the log.
    void Loaded(xml::LoadResult result, std::u16string failure) {
        loadFailure = {};
        if (!result) {
            loadFailure = {std::move(result.description), result.line, result.column};
            RaiseTrap(failure);
        }
        uniqueTagHints.Clear();
    }
};

namespace {

// The declaration and an empty ROOT, which answers.
xml::Node StartNewLog(xml::Document& document) {
    xml::Node root = document.Root();
    root.AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'"));
    xml::Node element = document.CreateElement(kRootName);
    root.AppendChild(element);
    element.SetAttribute(u"xmlns:dt", xml::kDataTypesNamespace);
    return element;
}

} // namespace

ILog::ILog() : m_state(std::make_unique<State>()) { StartNewLog(m_state->document); }

ILog::~ILog() = default;

void ILog::Save(std::u16string_view fileName) {
    // The file is opened with the first bytes: a document that the reader
    // would refuse is refused before them, and the target is not touched.
    std::optional<fs::ReplacementFile> file;
    m_state->document.Save([&](std::string_view bytes) {
        if (!file) file.emplace(fileName);
        file->Write(bytes);
    });
    if (!file) file.emplace(fileName);
    file->Commit();
}

void ILog::Load(std::u16string_view fileName) {
    fs::RefuseEmbeddedNul(fileName);
    if (!fs::IsOrdinaryFile(fileName))
        RaiseTrap(u"File does not exist: " + std::u16string(fileName));
    // The document layer keeps the current content when loading fails.
    xml::LoadResult result = m_state->document.Load(fileName);
    if (!result && fs::IsBeingRewritten(fileName)) {
        result.description =
            u"it is being rewritten in place, or its rewrite was cut short; the next "
            u"save of it finishes that";
        result.line = result.column = 0;
    }
    m_state->Loaded(std::move(result), u"Failed loading file: " + std::u16string(fileName));
}

void ILog::LoadFromMemory(std::span<const std::uint8_t> bytes) {
    m_state->Loaded(m_state->document.LoadFromBuffer(
                        {reinterpret_cast<const char*>(bytes.data()), bytes.size()}),
                    u"Failed loading bytes");
}

std::vector<std::uint8_t> ILog::SaveToMemory() const {
    std::vector<std::uint8_t> bytes;
    m_state->document.Save([&bytes](std::string_view piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    });
    return bytes;
}

const LoadFailure& ILog::LastLoadFailure() const noexcept { return m_state->loadFailure; }

Recovery ILog::Recover(std::u16string_view fileName) {
    fs::RefuseEmbeddedNul(fileName);
    if (!fs::IsOrdinaryFile(fileName))
        RaiseTrap(u"File does not exist: " + std::u16string(fileName));
    State& state = *m_state;
    xml::LoadResult result = state.document.Recover(fileName);
    state.uniqueTagHints.Clear();
    state.textPosition = state.binaryPosition = 0;
    Recovery recovery;
    recovery.complete = result.ok;
    recovery.failure = {std::move(result.description), result.line, result.column};
    recovery.dropped = std::move(result.dropped);
    // Without its document element nothing of the log was read: start afresh.
    if (!state.GetRootElement()) {
        ILog empty;
        std::swap(m_state->document, empty.m_state->document);
    }
    return recovery;
}

void ILog::SetTextData(std::u16string_view tag, std::u16string_view data) {
    SetTextDataEx(tag, data, true);
}

std::u16string ILog::GetTextData(std::u16string_view tag) { return GetTextDataEx(tag, true); }

std::u16string ILog::SetTextDataEx(std::u16string_view strTag, std::u16string_view strData,
                                   bool bCreateUniqueTag) {
    State& state = *m_state;
    std::u16string stored;
    try {
        tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = state.GetTextSection();
        // A text that XML cannot carry would make the saved log unreadable:
        // refuse it before anything is created.
        xml::CheckXmlText(strData);
        xml::Node parent = tags::ResolvePath(state.document, section, tag.parentPath, true);
        if (bCreateUniqueTag)
            tag.leafName = tags::MakeUniqueTag(parent, tag.leafName, state.uniqueTagHints);
        xml::Node entry = state.document.CreateElement(tag.leafName);
        entry.SetTextContent(strData);
        state.Attach(parent, entry, tag.leafName, bCreateUniqueTag);
        stored = State::StoredTag(strTag, tag);
    } catch (...) {
        state.ShowCaught(u"ERROR: SetTextDataEx: ");
    }
    return stored;
}

std::u16string ILog::GetTextDataEx(std::u16string_view strTag, bool bRequired) {
    State& state = *m_state;
    try {
        const xml::Node entry = state.TextEntry(strTag, bRequired);
        return entry ? entry.TextContent() : std::u16string();
    } catch (...) {
        state.ShowCaught(u"ERROR: GetTextDataEx: ");
        return {};
    }
}

bool ILog::ReadTextData(std::u16string_view strTag, bool bRequired,
                        const std::function<void(std::string_view)>& reader) {
    State& state = *m_state;
    xml::Node entry;
    try {
        entry = state.TextEntry(strTag, bRequired);
    } catch (...) {
        state.ShowCaught(u"ERROR: GetTextDataEx: ");
        return false;
    }
    if (!entry) return false;
    entry.ReadText(reader);
    return true;
}

std::u16string ILog::GetFirstTextTag() {
    m_state->textPosition = 0;
    return GetNextTextTag();
}

std::u16string ILog::GetNextTextTag() {
    State& state = *m_state;
    try {
        return tags::NextChildName(state.GetTextSection(), state.textPosition);
    } catch (...) {
        state.ShowCaught(u"ERROR: ");
        return {};
    }
}

void ILog::SetBinaryData(const std::u16string& tag, const std::u16string& fileName) {
    SetBinaryDataEx(tag, fileName, true);
}

std::u16string ILog::SetBinaryDataEx(std::u16string_view strTag, std::u16string_view fileName,
                                     bool bCreateUniqueTag) {
    State& state = *m_state;
    std::u16string stored;
    try {
        tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = state.GetBinarySection();
        xml::Node parent = tags::ResolvePath(state.document, section, tag.parentPath, true);
        if (bCreateUniqueTag)
            tag.leafName = tags::MakeUniqueTag(parent, tag.leafName, state.uniqueTagHints);
        xml::Node entry = state.document.CreateElement(tag.leafName);
        state.ReadFileInto(entry, fileName);
        state.Attach(parent, entry, tag.leafName, bCreateUniqueTag);
        stored = State::StoredTag(strTag, tag);
    } catch (...) {
        state.ShowCaught(u"ERROR: SetBinaryDataEx: ");
    }
    return stored;
}

void ILog::GetBinaryData(const std::u16string& strTag, const std::u16string& fileName) {
    State& state = *m_state;
    try {
        const tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = state.GetBinarySection();
        xml::Node entry = State::FindEntry(state.document, section, tag);
        if (!entry) RaiseTrap(u"Unknown tag: " + strTag);
        State::WriteFileBytes(entry.BinaryValue(), fileName);
    } catch (...) {
        state.ShowCaught(u"ERROR: GetBinaryData: ");
    }
}

std::u16string ILog::GetFirstBinaryTag() {
    m_state->binaryPosition = 0;
    return GetNextBinaryTag();
}

std::u16string ILog::GetNextBinaryTag() {
    State& state = *m_state;
    try {
        return tags::NextChildName(state.GetBinarySection(), state.binaryPosition);
    } catch (...) {
        state.ShowCaught(u"ERROR: ");
        return {};
    }
}

void ILog::SetMessageHandler(MessageHandler handler) { m_state->handler = std::move(handler); }

std::u16string ILog::SetBinaryBytes(std::u16string_view strTag, std::span<const std::uint8_t> bytes,
                                    bool bCreateUniqueTag) {
    State& state = *m_state;
    std::u16string stored;
    try {
        tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = state.GetBinarySection();
        xml::Node parent = tags::ResolvePath(state.document, section, tag.parentPath, true);
        if (bytes.empty()) RaiseTrap(u"The value is empty: " + std::u16string(strTag));
        if (bCreateUniqueTag)
            tag.leafName = tags::MakeUniqueTag(parent, tag.leafName, state.uniqueTagHints);
        xml::Node entry = state.document.CreateElement(tag.leafName);
        entry.SetBinaryValue(bytes);
        state.Attach(parent, entry, tag.leafName, bCreateUniqueTag);
        stored = State::StoredTag(strTag, tag);
    } catch (...) {
        state.ShowCaught(u"ERROR: SetBinaryBytes: ");
    }
    return stored;
}

std::vector<std::uint8_t> ILog::GetBinaryBytes(std::u16string_view strTag) {
    State& state = *m_state;
    try {
        const std::span<const std::uint8_t> bytes = state.StoredBytes(strTag);
        return {bytes.begin(), bytes.end()};
    } catch (...) {
        state.ShowCaught(u"ERROR: GetBinaryBytes: ");
        return {};
    }
}

bool ILog::ReadBinaryBytes(std::u16string_view strTag,
                           const std::function<void(std::span<const std::uint8_t>)>& reader) {
    State& state = *m_state;
    std::span<const std::uint8_t> bytes;
    try {
        bytes = state.StoredBytes(strTag);
    } catch (...) {
        state.ShowCaught(u"ERROR: GetBinaryBytes: ");
        return false;
    }
    reader(bytes);
    return true;
}

namespace {

LogNode::Kind KindOf(const xml::Node& node) {
    switch (node.Type()) {
    case xml::NodeType::Text: return LogNode::Kind::Text;
    case xml::NodeType::CData: return LogNode::Kind::CData;
    case xml::NodeType::Comment: return LogNode::Kind::Comment;
    case xml::NodeType::ProcessingInstruction: return LogNode::Kind::ProcessingInstruction;
    default: return node.IsBinary() ? LogNode::Kind::Binary : LogNode::Kind::Element;
    }
}

// An element as Walk reports it; `name` and `text` own what the node's views
// show (`utf8` when the element's own text is in more than one run).
struct WalkedElement {
    xml::Node node;
    std::u16string name;
    std::u16string text;
    std::string utf8;
    std::vector<std::pair<std::u16string, std::u16string>> attributeTexts;
    std::vector<LogAttribute> attributes;
    LogNode reported;
    xml::Node next;          // the child to visit next
    std::uint32_t texts = 0; // its Text and CData children: with one, `text` is that one's

    // Points the reported views at this element's own strings.
    void PointViews() {
        attributes.clear();
        for (const auto& [attributeName, value] : attributeTexts)
            attributes.push_back({attributeName, value});
        reported.name = name;
        reported.text = text;
        reported.attributes = attributes;
    }
};

void Describe(WalkedElement& element, std::size_t depth, LogText form) {
    const xml::Node& node = element.node;
    element.name = node.TagName();
    element.text.clear();
    element.utf8.clear();
    element.texts = 0;
    std::string_view utf8; // the element's own text in UTF-8, when that is the form
    LogNode& reported = element.reported;
    reported = LogNode{};
    reported.kind = KindOf(node);
    reported.depth = depth;
    element.attributeTexts = node.Attributes();
    if (reported.kind == LogNode::Kind::Binary) {
        std::erase_if(element.attributeTexts,
                      [](const auto& attribute) { return attribute.first == u"dt:dt"; });
    }
    if (reported.kind == LogNode::Kind::Binary) {
        reported.bytes = node.BinaryValue();
    } else {
        for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
            const xml::NodeType type = child.Type();
            if (type == xml::NodeType::Element) {
                reported.hasChildElements = true;
            } else if (type == xml::NodeType::Text || type == xml::NodeType::CData) {
                if (form == LogText::Utf8) {
                    // One run is shown where it lies; more are joined.
                    if (element.texts++ == 1) element.utf8 = utf8;
                    if (element.texts == 1) {
                        utf8 = child.StoredText();
                    } else {
                        element.utf8 += child.StoredText();
                    }
                } else if (element.texts++ == 0) {
                    element.text = child.TextContent();
                } else {
                    element.text += child.TextContent();
                }
            }
        }
    }
    element.PointViews();
    element.reported.utf8 = element.texts > 1 ? std::string_view(element.utf8) : utf8;
}

} // namespace

bool ILog::Walk(LogVisitor& visitor) const { return Walk(visitor, LogText::Utf16); }

bool ILog::Walk(LogVisitor& visitor, LogText texts) const {
    const xml::Node root = m_state->document.FindFirstElement(kRootName);
    if (!root) return false;
    // The open elements, ROOT first; ROOT itself is not reported.
    // A deque: elements stay in place while others come and go, so their views stay valid.
    std::deque<WalkedElement> open(1);
    open[0].node = root;
    open[0].next = root.FirstChild();
    std::u16string leafName;
    std::u16string leafText;
    while (!open.empty()) {
        WalkedElement& top = open.back();
        if (!top.next) {
            if (open.size() > 1) visitor.Leave(top.reported);
            open.pop_back();
            continue;
        }
        const xml::Node child = top.next;
        top.next = child.NextSibling();
        const std::size_t depth = open.size() - 1;
        if (child.IsElement()) {
            // Described in its place, so that what Enter sees stays valid until Leave.
            WalkedElement& entered = open.emplace_back();
            entered.node = child;
            entered.next = child.FirstChild();
            Describe(entered, depth, texts);
            const bool inside =
                visitor.Enter(entered.reported) && entered.reported.kind != LogNode::Kind::Binary;
            if (!inside) {
                visitor.Leave(entered.reported);
                open.pop_back();
            }
            continue;
        }
        LogNode leaf;
        leaf.kind = KindOf(child);
        leaf.depth = depth;
        if (texts == LogText::Utf8) {
            leaf.utf8 = child.StoredText();
        } else if (top.texts == 1 &&
                   (leaf.kind == LogNode::Kind::Text || leaf.kind == LogNode::Kind::CData)) {
            leaf.text = top.text; // an element's only text, converted once for both
        } else {
            leafText = child.TextContent();
            leaf.text = leafText;
        }
        if (leaf.kind == LogNode::Kind::ProcessingInstruction) {
            leafName = child.NodeName();
            leaf.name = leafName;
        }
        visitor.Leaf(leaf);
    }
    return true;
}

void LogBuilder::TextUtf8(std::string_view utf8) {
    const std::u16string text = FromUtf8(utf8);
    LogNode node;
    node.kind = LogNode::Kind::Text;
    node.text = text;
    Leaf(node);
}

namespace {

// Builds a document below its ROOT; the open elements, ROOT first, are a stack.
class DocumentBuilder final : public LogBuilder {
public:
    explicit DocumentBuilder(xml::Document& document)
        : m_document(document), m_open{{StartNewLog(document), true}} {
        m_namespaces.Enter(m_open.back().node);
    }

    void Enter(const LogNode& element) override {
        const xml::Node parent = Inside();
        const xml::Node node = m_document.CreateElement(element.name);
        if (element.kind == LogNode::Kind::Binary) {
            node.SetBinaryValue(element.bytes);
        } else if (element.kind != LogNode::Kind::Element) {
            errors::Raise(errors::kXmlFailure, u"Only an element can be entered");
        }
        for (const LogAttribute& attribute : element.attributes)
            node.SetAttribute(attribute.name, attribute.value);
        parent.AppendChild(node);
        // Refused here, where the caller knows the element, not when the log is saved.
        const bool checked = !element.attributes.empty() || element.kind == LogNode::Kind::Binary;
        if (checked) m_namespaces.Enter(node);
        m_open.push_back({node, checked});
    }

    void Leave() override {
        if (m_open.size() == 1) errors::Raise(errors::kXmlFailure, u"No element is open");
        if (m_open.back().checked) m_namespaces.Leave(m_open.back().node);
        m_open.pop_back();
    }

    void Leaf(const LogNode& node) override {
        const xml::Node parent = Inside();
        // A document holds no empty text node; every other leaf may be empty.
        if (node.text.empty() && node.kind == LogNode::Kind::Text) return;
        xml::Node leaf;
        switch (node.kind) {
        case LogNode::Kind::Text: leaf = m_document.CreateTextNode(node.text); break;
        case LogNode::Kind::CData: leaf = m_document.CreateCDataSection(node.text); break;
        case LogNode::Kind::Comment: leaf = m_document.CreateComment(node.text); break;
        case LogNode::Kind::ProcessingInstruction:
            leaf = m_document.CreateProcessingInstruction(node.name, node.text);
            break;
        default: errors::Raise(errors::kXmlFailure, u"An element is not a leaf");
        }
        parent.AppendChild(leaf);
    }

    void TextUtf8(std::string_view utf8) override {
        const xml::Node parent = Inside();
        if (!utf8.empty()) parent.AppendChild(m_document.CreateTextNode(utf8));
    }

private:
    // The element that takes the next node; a binary entry takes none.
    xml::Node Inside() const {
        const xml::Node& top = m_open.back().node;
        if (top.IsBinary())
            errors::Raise(errors::kXmlFailure, u"A binary entry holds nothing else");
        return top;
    }

    // An open element, and whether its namespaces went through the checker.
    struct Open {
        xml::Node node;
        bool checked;
    };

    xml::Document& m_document;
    std::vector<Open> m_open;
    xml::NamespaceChecker m_namespaces;
};

} // namespace

void ILog::Rebuild(const std::function<void(LogBuilder&)>& build) {
    xml::Document fresh;
    DocumentBuilder builder(fresh);
    build(builder);
    m_state->document = std::move(fresh);
    m_state->uniqueTagHints.Clear();
}

xml::Document& detail::ILogAccess::DocumentOf(const ILog& log) noexcept {
    return log.m_state->document;
}

xml::Node detail::ILogAccess::RootOf(const ILog& log) {
    return log.m_state->document.FindFirstElement(kRootName);
}

xml::Node detail::ILogAccess::SectionOf(const ILog& log, bool binary) {
    return tags::FindChildElement(RootOf(log), binary ? kBinarySectionName : kTextSectionName);
}

void detail::ILogAccess::ElementsLeft(ILog& log) noexcept { log.m_state->uniqueTagHints.Clear(); }

} // namespace jotwick
