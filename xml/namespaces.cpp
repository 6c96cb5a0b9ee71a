// Namespace declarations and prefixes, checked as the reader checks them.
#include "namespaces.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <optional>

namespace jotwick::xml {
namespace {

constexpr std::string_view kDeclaration = "xmlns";

// Being noreturn, it lets callers go on without a branch: Enter dereferences a looked-up binding
// right after the null case has ended here.
[[noreturn]] void RefuseNames(std::u16string description) {
    errors::Raise(errors::kXmlFailure, std::move(description));
}

std::u16string Quoted(std::string_view text) { return u"'" + FromUtf8(text) + u"'"; }

// The prefix that the attribute `name` declares ("" for the default
// namespace), or nothing when it declares none.
std::optional<std::string_view> DeclaredPrefix(std::string_view name) noexcept {
    // "xmlns" gives "", "xmlns:dt" gives "dt", and "xmlns2" gives nothing because no colon
    // follows. The answer is a view into `name` and lives no longer than it.
    if (!name.starts_with(kDeclaration)) return std::nullopt;
    if (name.size() == kDeclaration.size()) return std::string_view();
    if (name[kDeclaration.size()] != ':') return std::nullopt;
    return name.substr(kDeclaration.size() + 1);
}

bool IsReservedNamespace(std::string_view uri) noexcept {
    return uri == kXmlNamespace || uri == kXmlnsNamespace;
}

} // namespace

std::u16string DeclarationFault(std::string_view name, std::string_view value) {
    const std::optional<std::string_view> prefix = DeclaredPrefix(name);
    if (!prefix) return {};
    if (*prefix == "xmlns") {
        return u"The attribute " + Quoted(name) + u" declares the reserved prefix 'xmlns'";
    }
    // This must come before the test for reserved namespaces, which would otherwise refuse the one
    // permitted binding of 'xml'.
    if (*prefix == "xml") {
        if (value == kXmlNamespace) return {};
        return u"The attribute " + Quoted(name) + u" binds the reserved prefix 'xml' to " +
               Quoted(value) + u" (only " + FromUtf8(kXmlNamespace) + u" is allowed)";
    }
    if (IsReservedNamespace(value)) {
        return u"The attribute " + Quoted(name) + u" binds the reserved namespace " +
               FromUtf8(value);
    }
    // Only a prefix is held to this: xmlns="" passes, while xmlns:p="" is refused.
    if (!prefix->empty() && value.empty()) {
        return u"The attribute " + Quoted(name) + u" undeclares a prefix (its value is empty)";
    }
    return {};
}

bool DependsOnScope(std::string_view name, std::string_view value) noexcept {
    if (const std::optional<std::string_view> prefix = DeclaredPrefix(name)) {
        // Another value for xmlns:dt does depend on the scope, since it changes what dt means on
        // this element and below.
        return !(*prefix == "dt" && value == kDataTypesUri);
    }
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return false;
    return name.substr(0, colon) != "xml" && name != kDataTypeAttribute;
}

// The pointer leads into m_bindings, so a later Bind or Unbind may invalidate it; use it before
// either is called.
const std::string* NamespaceScope::Find(std::string_view prefix) const {
    const auto found = m_innermost.find(prefix);
    return found == m_innermost.end() ? nullptr : &m_bindings[found->second].uri;
}

// m_bindings is a stack, and m_innermost maps each prefix to its topmost entry. If p is bound at
// index 0 and again at index 3, entry 3 keeps shadowed = 0 and the map then says 3. The old index
// has to be saved before it is overwritten.
void NamespaceScope::Bind(std::uint32_t node, std::string_view prefix, std::string_view uri) {
    const auto index = static_cast<std::uint32_t>(m_bindings.size());
    const auto [at, fresh] = m_innermost.try_emplace(std::string(prefix), index);
    m_bindings.push_back({std::string(prefix), std::string(uri), node, fresh ? kNone : at->second});
    at->second = index;
}

void NamespaceScope::Unbind(std::uint32_t node) {
    // Popping from the back relies on inner elements being left before outer ones; bindings of
    // `node` buried under those of another element would not be reached. Going backwards also
    // restores each shadowed index in the reverse order of binding.
    while (!m_bindings.empty() && m_bindings.back().node == node) {
        const Binding& binding = m_bindings.back();
        const auto at = m_innermost.find(binding.prefix);
        if (binding.shadowed == kNone) {
            m_innermost.erase(at);
        } else {
            at->second = binding.shadowed;
        }
        m_bindings.pop_back();
    }
}

bool NamespaceScope::NamesDataTypeElsewhere(std::span<const Attribute> attributes) const {
    for (const Attribute& attribute : attributes) {
        const std::string_view name = attribute.name;
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != "dt") continue;
        const std::string_view prefix = name.substr(0, colon);
        if (prefix == "dt" || prefix == kDeclaration) continue;
        // The lookup sees declarations on the element itself only because Enter binds them before
        // it asks.
        const std::string* uri = Find(prefix);
        if (uri != nullptr && *uri == kDataTypesUri && attribute.value == kBinaryDataType) {
            return true;
        }
    }
    return false;
}

// Works in a fixed order: bind the declarations, settle the data type, then resolve the element's
// prefix and those of its attributes. Each step looks up what the earlier ones bound. Bindings
// made before a refusal stay in place until the node is left.
DataTypeUse NamespaceScope::Enter(std::uint32_t node, std::string_view name,
                                  std::span<const Attribute> attributes, bool binary) {
    // Declarations first: they hold for the element's own names too.
    bool declaresDataTypes = false;
    bool hasDataType = false;
    for (const Attribute& attribute : attributes) {
        hasDataType = hasDataType || attribute.name == kDataTypeAttribute;
        const std::optional<std::string_view> prefix = DeclaredPrefix(attribute.name);
        if (!prefix) continue;
        // Checked before binding, so the prefix 'xmlns' never enters the scope.
        if (std::u16string fault = DeclarationFault(attribute.name, attribute.value);
            !fault.empty()) {
            RefuseNames(std::move(fault));
        }
        if (prefix->empty()) continue; // the default namespace names no prefix
        declaresDataTypes = declaresDataTypes || *prefix == "dt";
        Bind(node, *prefix, attribute.value);
    }
    DataTypeUse dataType = DataTypeUse::AsWritten;
    if (binary && hasDataType) {
        const std::string* bound = Find("dt");
        const bool elsewhere = NamesDataTypeElsewhere(attributes);
        if (bound != nullptr && *bound == kDataTypesUri) {
            // Both name it: the typed value's dt:dt goes, the file's own spelling stays.
            if (elsewhere) dataType = DataTypeUse::Implied;
        } else if (!elsewhere) {
            // A dt inherited from an outer element can be shadowed by a new declaration, but one
            // on this element cannot: it would then carry xmlns:dt twice.
            if (declaresDataTypes) {
                RefuseNames(
                    u"The binary element " + Quoted(name) +
                    u" declares xmlns:dt as another namespace than that of its data type (" +
                    FromUtf8(kDataTypesUri) + u")");
            }
            // Bound now so that the element's dt:dt resolves in the checks below; like the
            // element's own declarations, it ends when the node is left.
            Bind(node, "dt", kDataTypesUri);
            dataType = DataTypeUse::Declare;
        }
    }
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        const std::string_view prefix = name.substr(0, colon);
        // The prefix 'xml' is bound without any declaration, so it needs no entry in the scope.
        if (prefix != "xml" && Find(prefix) == nullptr) {
            RefuseNames(u"The prefix of the element name " + Quoted(name) + u" is not declared");
        }
    }
    // Prefixed attributes: each prefix bound, and no two attributes the same
    // once their prefixes are replaced by their namespaces.
    m_expanded.clear();
    for (const Attribute& attribute : attributes) {
        const std::string_view attributeName = attribute.name;
        const std::size_t colon = attributeName.find(':');
        // An attribute without a prefix is in no namespace, so it cannot coincide with a prefixed
        // one.
        if (colon == std::string_view::npos) continue;
        const std::string_view prefix = attributeName.substr(0, colon);
        if (prefix == kDeclaration) continue;
        // The writer leaves this one out. Kept here, it would collide with the other spelling, as
        // both resolve to "dt" in the data-types namespace.
        if (dataType == DataTypeUse::Implied && attributeName == kDataTypeAttribute) continue;
        std::string_view uri = kXmlNamespace;
        if (prefix != "xml") {
            const std::string* bound = Find(prefix);
            if (bound == nullptr) {
                RefuseNames(u"The prefix of the attribute " + Quoted(attributeName) +
                            u" is not declared");
            }
            // A view into m_bindings, valid through the comparison because nothing is bound from
            // here on.
            uri = *bound;
        }
        m_expanded.push_back({uri, attributeName.substr(colon + 1), attributeName});
    }
    if (m_expanded.size() > 1) {
        // Sorting puts equal pairs side by side, so comparing neighbours is enough. With a and b
        // both bound to urn:x, a:id and b:id each become (urn:x, id) and are refused, while a:id
        // and b:name pass.
        std::sort(m_expanded.begin(), m_expanded.end(), [](const Expanded& a, const Expanded& b) {
            return a.uri != b.uri ? a.uri < b.uri : a.local < b.local;
        });
        for (std::size_t i = 1; i < m_expanded.size(); ++i) {
            const Expanded& a = m_expanded[i - 1];
            const Expanded& b = m_expanded[i];
            if (a.uri == b.uri && a.local == b.local) {
                RefuseNames(u"The attributes " + Quoted(a.name) + u" and " + Quoted(b.name) +
                            u" are one attribute once their prefixes are resolved (" +
                            FromUtf8(a.local) + u" in " + FromUtf8(a.uri) + u")");
            }
        }
    }
    return dataType;
}

} // namespace jotwick::xml
