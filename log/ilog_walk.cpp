// ILog's walk through a log in document order, and its rebuilding from what a
// walk reports.
#include "ilog.h"

#include "ilog_access_internal.h"

#include "base/error.h"
#include "base/text.h"
#include "xml/document.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace jotwick {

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

void Describe(WalkedElement& element, std::size_t depth, LogText form, LogBytes bytes) {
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
        if (bytes == LogBytes::Whole) {
            reported.bytes = node.BinaryValue();
            reported.size = reported.bytes.size();
        } else {
            reported.size = node.BinaryValueSize();
        }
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
    return Walk(visitor, texts, LogBytes::Whole);
}

bool ILog::Walk(LogVisitor& visitor, LogText texts, LogBytes bytes) const {
    const xml::Node root = detail::ILogAccess::RootOf(*this);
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
            Describe(entered, depth, texts, bytes);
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
        : m_document(document), m_open{{detail::ILogAccess::StartNewLog(document), true}} {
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
    detail::ILogAccess::DocumentOf(*this) = std::move(fresh);
    detail::ILogAccess::ElementsLeft(*this);
}

} // namespace jotwick
