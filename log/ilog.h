// ILog: a tagged data log held as an XML document.
#pragma once

#include "../base/export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick {

namespace detail {
struct ILogAccess;
} // namespace detail

// Shows one message to the user; the default is the platform's message box
// (on Linux, one line on standard error). ILog calls it while it handles the
// error behind the message, so std::current_exception() answers that error.
using MessageHandler = std::function<void(std::u16string_view text)>;

// An attribute of an element: its qualified name as written, and its value.
struct LogAttribute {
    std::u16string_view name;
    std::u16string_view value;
};

// One node of a log as ILog::Walk reports it. A leaf's views are valid during
// the call only; an element's, from its Enter until its Leave.
struct LogNode {
    enum class Kind : std::uint8_t {
        Element, // an element without a typed value: a section, a path step, a text entry
        Binary,  // an element holding a bin.base64 value (`bytes`)
        Text,    // character data inside an element
        CData,   // a CDATA section
        Comment, // a comment (`text`)
        ProcessingInstruction, // `name` is its target, `text` its data
    };
    Kind kind = Kind::Element;
    // 0 for the children of ROOT (the sections), 1 for theirs, and so on.
    std::size_t depth = 0;
    // The tag name of an element or the target of an instruction; "" otherwise.
    std::u16string_view name;
    // A leaf's own text; for an element, its own character data and CDATA, joined.
    // Empty in a walk of UTF-8 texts, which fills `utf8` instead.
    std::u16string_view text;
    // The stored bytes of a Binary element; empty otherwise.
    std::span<const std::uint8_t> bytes;
    // For an element: true when it holds other elements.
    bool hasChildElements = false;
    // For an element: its attributes, apart from the data type (dt:dt) of a Binary one.
    std::span<const LogAttribute> attributes;
    // In a walk of UTF-8 texts (LogText::Utf8): `text` as the log stores it, in UTF-8.
    std::string_view utf8;
    // The size in bytes of a Binary element's stored file, in every walk; 0 otherwise.
    std::uint64_t size = 0;
};

// The form in which ILog::Walk hands out texts: UTF-16 in LogNode::text, or
// UTF-8 as stored in LogNode::utf8 (no conversion, for visitors that write UTF-8).
enum class LogText : std::uint8_t { Utf16, Utf8 };

// Whether ILog::Walk hands out the stored files of Binary elements in LogNode::bytes (Whole), or
// only their sizes in LogNode::size (SizeOnly), which reads none of them: a file that a load left
// in the log's file stays there.
enum class LogBytes : std::uint8_t { Whole, SizeOnly };

// Receives the nodes of a log in document order from ILog::Walk.
class JOTWICK_API LogVisitor {
public:
    virtual ~LogVisitor() = default;
    // An element (Element or Binary) begins; answer false to skip what it holds.
    virtual bool Enter(const LogNode& element) = 0;
    // The element that Enter reported last among those still open ends.
    virtual void Leave(const LogNode& element) { (void)element; }
    // A node that holds no other: text, CDATA, comment or processing instruction.
    virtual void Leaf(const LogNode& node) = 0;
};

// Why a file did not load, as the parser saw it.
struct LoadFailure {
    // The parser's reason ("mismatched tag"; for a bad binary value the
    // element's path, "ROOT/BINARY_SECTION/img: Invalid base64 text: ..."; for
    // a file that a save is rewriting in place, or whose rewrite was cut
    // short, that); "" when there is none.
    std::u16string reason;
    // 1-based line and column of the failure (0 when unknown).
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// What ILog::Recover could read of a damaged file.
struct Recovery {
    // True when the whole file was read and nothing was left out.
    bool complete = false;
    // Where and why reading stopped ("" reason when it did not stop).
    LoadFailure failure;
    // The entries left out, each "PATH: reason" (PATH from ROOT down).
    std::vector<std::u16string> dropped;
};

// Receives the nodes of a new log in document order from the function given to
// ILog::Rebuild: what a walk reports, the other way round. A name or text that
// XML cannot carry is refused with jotwick::Error.
class JOTWICK_API LogBuilder {
public:
    virtual ~LogBuilder() = default;
    // Opens an element inside the one opened last (or ROOT): an Element, whose
    // content follows, or a Binary element holding `bytes`, which holds nothing
    // else. Uses `kind`, `name`, `bytes` and `attributes` only.
    virtual void Enter(const LogNode& element) = 0;
    // Closes the element opened last; raises when none is open.
    virtual void Leave() = 0;
    // Adds a Text, CData, Comment or ProcessingInstruction (`name`, `text`)
    // inside the element opened last (ROOT when none is); an empty Text adds nothing.
    virtual void Leaf(const LogNode& node) = 0;
    // Adds a Text given in UTF-8 as Leaf does (error 13 when it is not UTF-8);
    // the log's own builder stores it as it is, without a conversion.
    virtual void TextUtf8(std::string_view utf8);
};

// Texts and whole files stored under "/"-separated tags, in a text section and
// a binary section, saved to and loaded from an XML file. The data methods
// show their errors through the message handler and return normally; only
// when memory runs out do they, after the message, raise jotwick::Error 7
// (Out of memory). Save and Load raise jotwick::Error.
class JOTWICK_API ILog {
public:
    // An empty log: the XML declaration and an empty ROOT.
    ILog();
    ~ILog();
    ILog(const ILog&) = delete;
    ILog& operator=(const ILog&) = delete;

    // Writes the log to `fileName`, replacing the file atomically.
    void Save(std::u16string_view fileName);
    // Replaces the log by the file's; on failure the log is unchanged.
    void Load(std::u16string_view fileName);

    // Stores `data` under a unique name made from `tag`.
    void SetTextData(std::u16string_view tag, std::u16string_view data);
    // The text at `tag`; "" and a message when there is none.
    std::u16string GetTextData(std::u16string_view tag);
    // Names of the text section's children, one a call; "" past the last.
    std::u16string GetFirstTextTag();
    std::u16string GetNextTextTag();
    // Stores the bytes of `fileName` under a unique name made from `tag`.
    void SetBinaryData(const std::u16string& tag, const std::u16string& fileName);
    // Writes the bytes stored at `strTag` to `fileName`.
    void GetBinaryData(const std::u16string& strTag, const std::u16string& fileName);
    // Names of the binary section's children, one a call; "" past the last.
    std::u16string GetFirstBinaryTag();
    std::u16string GetNextBinaryTag();
    // Stores `strData` under `strTag`: a unique name, or in place of the first element of that
    // name. Answers the tag stored ("scan/e.1.2" for the third "scan/e"), "" after a message.
    std::u16string SetTextDataEx(std::u16string_view strTag, std::u16string_view strData,
                                 bool bCreateUniqueTag);
    // The text at `strTag`; "" when there is none (with a message when required).
    std::u16string GetTextDataEx(std::u16string_view strTag, bool bRequired);
    // Stores the bytes of `fileName` under `strTag`, unique or in place; answers
    // the tag stored, "" after a message.
    std::u16string SetBinaryDataEx(std::u16string_view strTag, std::u16string_view fileName,
                                   bool bCreateUniqueTag);

    // Replaces the handler that shows messages; an empty handler restores the default.
    void SetMessageHandler(MessageHandler handler);

    // For C++ hosts, beside the methods above.

    // Why the latest Load failed, beside its error ("Failed loading file: "
    // and the name); an empty reason after a Load that succeeded or failed
    // before reading (a missing file).
    const LoadFailure& LastLoadFailure() const noexcept;
    // With `leave` set, the following Loads leave each stored file of 768 KB
    // or more, and each text of 32 bytes or more that needs no decoding, in
    // the log's file, which stays open, until it is read, written out or the
    // log saved: a log of scans or of notes then loads at the speed of reading
    // it once, and holds little more than its tags. Every byte is still checked as Load
    // checks it. A log file replaced meanwhile (renamed over, as Save replaces
    // it) keeps serving them; one changed in place makes those uses fail with
    // error 75 "File changed since it was loaded: " and the name. Off at first:
    // it suits a process that uses a log briefly, as the jotwick tool does.
    // Only on Linux; elsewhere Load reads everything as before.
    void LeaveStoredFilesInLogFile(bool leave) noexcept;
    // Replaces the log by every entry that can be read from a damaged file:
    // everything before the first error that stops the parser (less the
    // entry that the error cut short), without binary entries whose value is
    // not valid base64. Never writes the file. Raises as Load does when the
    // file does not exist or cannot be opened.
    Recovery Recover(std::u16string_view fileName);

    // Load and Save for a log held in memory: the bytes of an XML file. A failed
    // load raises TrapError "Failed loading bytes" and keeps the log, as Load does.
    void LoadFromMemory(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> SaveToMemory() const;

    // The queries and the removal below look a tag up as GetTextDataEx and
    // GetBinaryData do, in the binary section when `bBinary` is set; they show
    // no message, create nothing and raise what fails (error 6 for a tag too long).

    // True when the section holds an element at `strTag`.
    bool Contains(std::u16string_view strTag, bool bBinary) const;
    // The names of the child elements of the element at `strTag` ("" for the
    // section itself, which may not exist yet), in order, a name as often as it
    // occurs; false when there is no element at `strTag`.
    bool ChildTags(std::u16string_view strTag, bool bBinary,
                   std::vector<std::u16string>& names) const;
    // Takes the element at `strTag` out of the section with everything inside
    // it; false when there is none. The section itself cannot be removed ("").
    bool Remove(std::u16string_view strTag, bool bBinary);

    // Reports every node inside ROOT in document order (no recursion, so any
    // depth is fine); false, reporting nothing, when the log has no ROOT element.
    bool Walk(LogVisitor& visitor) const;
    // The same, with the texts in the form `texts`.
    bool Walk(LogVisitor& visitor, LogText texts) const;
    // The same, with the stored files handed out as `bytes` says.
    bool Walk(LogVisitor& visitor, LogText texts, LogBytes bytes) const;
    // Replaces the log by a new one (the declaration and ROOT) that `build`
    // fills; when `build` raises, the log is unchanged and the error passes on.
    void Rebuild(const std::function<void(LogBuilder&)>& build);
    // SetBinaryDataEx for bytes held in memory (at least one byte); errors are
    // shown with the prefix "ERROR: SetBinaryBytes: ". Answers the tag stored,
    // "" after a message.
    std::u16string SetBinaryBytes(std::u16string_view strTag, std::span<const std::uint8_t> bytes,
                                  bool bCreateUniqueTag);
    // The bytes stored at `strTag`; empty, with a message as GetBinaryData
    // shows it ("ERROR: GetBinaryBytes: " and the reason), when there are none.
    std::vector<std::uint8_t> GetBinaryBytes(std::u16string_view strTag);
    // Hands the bytes stored at `strTag` to `reader` without copying them (each
    // view is valid during its call) and answers true: at once, or in pieces as
    // they are read for a stored file left in the log's file
    // (LeaveStoredFilesInLogFile). False, with the message GetBinaryBytes
    // shows, when there are none, or when that file no longer holds them
    // (`reader` may have had some of them then). What `reader` raises passes through.
    bool ReadBinaryBytes(std::u16string_view strTag,
                         const std::function<void(std::span<const std::uint8_t>)>& reader);
    // GetTextDataEx for texts of any size: hands the text at `strTag` to
    // `reader` in UTF-8 as stored, in pieces of whole characters, each run
    // where it lies (each view is valid during its call; an empty text gives
    // none), and answers true; false when there is no such entry, with the
    // message GetTextDataEx shows when `bRequired`. What `reader` raises passes through.
    bool ReadTextData(std::u16string_view strTag, bool bRequired,
                      const std::function<void(std::string_view utf8)>& reader);

private:
    friend struct detail::ILogAccess;
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace jotwick
