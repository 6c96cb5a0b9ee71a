#include "ilog.h"

#include "ilog_access_internal.h"
#include "message_box.h"
#include "tag_path_internal.h"

#include "base/error.h"
#include "base/file_system.h"
#include "base/text.h"
#include "xml/document.h"

#include <exception>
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

// The length of base64 text (of a stored file of 768 KB) from which a stored
// file may stay in the log's file (LeaveStoredFilesInLogFile).
constexpr std::size_t kLeftInLogFile = std::size_t{1} << 20;

struct JOTWICK_LOCAL ILog::State {
    xml::Document document;
    std::int32_t textPosition = 0;
    std::int32_t binaryPosition = 0;
    MessageHandler handler;
    tags::UniqueTagHints uniqueTagHints;
    LoadFailure loadFailure;
    bool leaveStoredFiles = false; // LeaveStoredFilesInLogFile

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

    // The binary entry at `tag`; TrapError when there is none.
    xml::Node StoredEntry(std::u16string_view strTag) {
        const tags::SplitTagResult tag = tags::SplitTag(strTag);
        xml::Node section = GetBinarySection();
        xml::Node entry = FindEntry(document, section, tag);
        if (!entry) RaiseTrap(u"Unknown tag: " + std::u16string(strTag));
        return entry;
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

    // Writes the bytes of the binary element `value` to `fileName` as they are
    // read: a stored file left in the log's file is never held whole.
    static void WriteFileBytes(const xml::Node& value, std::u16string_view fileName) {
        const std::uint64_t size = value.BinaryValueSize(); // refuses an untyped element first
        fs::ReplacementFile file(fileName);
        file.Expect(size);
        value.ReadBinaryValue([&file](std::span<const std::uint8_t> bytes) {
            file.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        });
        file.Commit();
    }

    // The tag that reaches the entry just stored: `tag` with its leaf name as stored.
    static std::u16string StoredTag(std::u16string_view strTag, const tags::SplitTagResult& tag) {
        const std::size_t slash = strTag.rfind(u'/');
        if (slash == std::u16string_view::npos) return tag.leafName;
        return std::u16string(strTag.substr(0, slash + 1)) + tag.leafName;
    }

    // What a setter stores: a text, the bytes of a named file, or bytes.
    enum class Value { Text, File, Bytes };

    // Stores a new entry at `strTag`, in the text section for a text and in the binary
    // section else, and answers the tag that reaches it; on failure it shows the error
    // after the setter's name and answers "". `text` is the text or the file's name.
    std::u16string StoreEntry(Value kind, std::u16string_view strTag, std::u16string_view text,
                              std::span<const std::uint8_t> bytes, bool unique) {
        std::u16string stored;
        try {
            tags::SplitTagResult tag = tags::SplitTag(strTag);
            xml::Node section = kind == Value::Text ? GetTextSection() : GetBinarySection();
            // A text that XML cannot carry would make the saved log unreadable:
            // refuse it before anything is created.
            if (kind == Value::Text) xml::CheckXmlText(text);
            xml::Node parent = tags::ResolvePath(document, section, tag.parentPath, true);
            if (kind == Value::Bytes && bytes.empty())
                RaiseTrap(u"The value is empty: " + std::u16string(strTag));
            if (unique) tag.leafName = tags::MakeUniqueTag(parent, tag.leafName, uniqueTagHints);
            xml::Node entry = document.CreateElement(tag.leafName);
            switch (kind) {
            case Value::Text: entry.SetTextContent(text); break;
            case Value::File: ReadFileInto(entry, text); break;
            case Value::Bytes: entry.SetBinaryValue(bytes); break;
            }
            Attach(parent, entry, tag.leafName, unique);
            stored = StoredTag(strTag, tag);
        } catch (...) {
            ShowCaught(kind == Value::Text   ? u"ERROR: SetTextDataEx: "
                       : kind == Value::File ? u"ERROR: SetBinaryDataEx: "
                                             : u"ERROR: SetBinaryBytes: ");
        }
        return stored;
    }

    // The name of the next child of the text (binary) section, "" past the last.
    std::u16string NextTag(bool binary) {
        try {
            return tags::NextChildName(binary ? GetBinarySection() : GetTextSection(),
                                       binary ? binaryPosition : textPosition);
        } catch (...) {
            ShowCaught(u"ERROR: ");
            return {};
        }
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

ILog::ILog() : m_state(std::make_unique<State>()) {
    detail::ILogAccess::StartNewLog(m_state->document);
}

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
    xml::LoadResult result =
        m_state->document.Load(fileName, m_state->leaveStoredFiles ? kLeftInLogFile : 0);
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

void ILog::LeaveStoredFilesInLogFile(bool leave) noexcept { m_state->leaveStoredFiles = leave; }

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
    return m_state->StoreEntry(State::Value::Text, strTag, strData, {}, bCreateUniqueTag);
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

std::u16string ILog::GetNextTextTag() { return m_state->NextTag(false); }

void ILog::SetBinaryData(const std::u16string& tag, const std::u16string& fileName) {
    SetBinaryDataEx(tag, fileName, true);
}

std::u16string ILog::SetBinaryDataEx(std::u16string_view strTag, std::u16string_view fileName,
                                     bool bCreateUniqueTag) {
    return m_state->StoreEntry(State::Value::File, strTag, fileName, {}, bCreateUniqueTag);
}

void ILog::GetBinaryData(const std::u16string& strTag, const std::u16string& fileName) {
    State& state = *m_state;
    try {
        State::WriteFileBytes(state.StoredEntry(strTag), fileName);
    } catch (...) {
        state.ShowCaught(u"ERROR: GetBinaryData: ");
    }
}

std::u16string ILog::GetFirstBinaryTag() {
    m_state->binaryPosition = 0;
    return GetNextBinaryTag();
}

std::u16string ILog::GetNextBinaryTag() { return m_state->NextTag(true); }

void ILog::SetMessageHandler(MessageHandler handler) { m_state->handler = std::move(handler); }

std::u16string ILog::SetBinaryBytes(std::u16string_view strTag, std::span<const std::uint8_t> bytes,
                                    bool bCreateUniqueTag) {
    return m_state->StoreEntry(State::Value::Bytes, strTag, {}, bytes, bCreateUniqueTag);
}

std::vector<std::uint8_t> ILog::GetBinaryBytes(std::u16string_view strTag) {
    State& state = *m_state;
    try {
        const std::span<const std::uint8_t> bytes = state.StoredEntry(strTag).BinaryValue();
        return {bytes.begin(), bytes.end()};
    } catch (...) {
        state.ShowCaught(u"ERROR: GetBinaryBytes: ");
        return {};
    }
}

bool ILog::ReadBinaryBytes(std::u16string_view strTag,
                           const std::function<void(std::span<const std::uint8_t>)>& reader) {
    State& state = *m_state;
    // In pieces as they are read, for a stored file left in the log's file;
    // what `reader` raises passes through, the log's own failures are shown.
    std::exception_ptr raised;
    try {
        state.StoredEntry(strTag).ReadBinaryValue([&](std::span<const std::uint8_t> bytes) {
            try {
                reader(bytes);
            } catch (...) {
                raised = std::current_exception();
                throw;
            }
        });
    } catch (...) {
        if (raised) std::rethrow_exception(raised);
        state.ShowCaught(u"ERROR: GetBinaryBytes: ");
        return false;
    }
    return true;
}

xml::Document& detail::ILogAccess::DocumentOf(const ILog& log) noexcept {
    return log.m_state->document;
}

xml::Node detail::ILogAccess::StartNewLog(xml::Document& document) {
    xml::Node root = document.Root();
    root.AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'"));
    xml::Node element = document.CreateElement(kRootName);
    root.AppendChild(element);
    element.SetAttribute(u"xmlns:dt", xml::kDataTypesNamespace);
    return element;
}

xml::Node detail::ILogAccess::RootOf(const ILog& log) {
    return log.m_state->document.FindFirstElement(kRootName);
}

xml::Node detail::ILogAccess::SectionOf(const ILog& log, bool binary) {
    return tags::FindChildElement(RootOf(log), binary ? kBinarySectionName : kTextSectionName);
}

void detail::ILogAccess::ElementsLeft(ILog& log) noexcept { log.m_state->uniqueTagHints.Clear(); }

} // namespace jotwick
