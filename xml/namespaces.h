// The reader's namespace rules (Namespaces in XML 1.0 as expat applies them),
// shared by the writer, which follows them as it goes, and by the checks that
// refuse a document the reader would not load before any of it is written.
#pragma once

#include "store.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jotwick::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view kDataTypesUri = "urn:schemas-microsoft-com:datatypes";
// The attribute that a typed value carries; its prefix is bound by the writer.
inline constexpr std::string_view kDataTypeAttribute = "dt:dt";
inline constexpr std::string_view kBinaryDataType = "bin.base64";

// What the writer does about the data type of an element it writes.
enum class DataTypeUse : std::uint8_t {
    AsWritten, // nothing to add or leave out
    Declare,   // declare xmlns:dt on the element, so that its dt:dt names the data type
    Implied,   // leave dt:dt out: another attribute names the data type under another prefix
};

// Why the reader refuses the attribute `name` = `value` wherever it stands
// (a namespace declaration that binds a reserved prefix or namespace, or
// undeclares a prefix); "" when it does not.
std::u16string DeclarationFault(std::string_view name, std::string_view value);

// True when the attribute `name` = `value` can make a document unreadable
// only through the elements around it (a prefix to resolve, a declaration
// that changes what prefixes below it mean). Attributes without a prefix,
// xml:*, the data type dt:dt and the usual xmlns:dt declaration cannot.
bool DependsOnScope(std::string_view name, std::string_view value) noexcept;

// The prefixes bound by the elements entered and not yet left, as a walk from
// the document element down sees them.
class NamespaceScope {
public:
    // Enters the element `node` (its qualified name, its attributes, and
    // whether it holds a typed value) inside the elements entered so far.
    // Raises kXmlFailure with the reason when the reader would refuse it.
    // Answers what the writer does about its data type (a declaration of dt
    // that it adds counts as made here).
    DataTypeUse Enter(std::uint32_t node, std::string_view name,
                      std::span<const Attribute> attributes, bool binary);
    // Leaves `node`: the bindings it made end (nothing to do when it made none).
    void Leave(std::uint32_t node) {
        if (!m_bindings.empty() && m_bindings.back().node == node) Unbind(node);
    }

private:
    struct Binding {
        std::string prefix;
        std::string uri;
        std::uint32_t node;
        std::uint32_t shadowed; // the binding of the same prefix further out, or kNone
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    // The namespace bound to `prefix`, or nullptr when none is.
    const std::string* Find(std::string_view prefix) const;
    void Bind(std::uint32_t node, std::string_view prefix, std::string_view uri);
    // Ends the bindings that `node` made.
    void Unbind(std::uint32_t node);
    // True when an attribute other than dt:dt names the data type bin.base64
    // (a file of another writer, which bound the data-types namespace to
    // another prefix).
    bool NamesDataTypeElsewhere(std::span<const Attribute> attributes) const;

    std::vector<Binding> m_bindings; // innermost last
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> m_innermost;
    struct Expanded {
        std::string_view uri;
        std::string_view local;
        std::string_view name;
    };
    std::vector<Expanded> m_expanded; // scratch for Enter
};

} // namespace jotwick::xml
