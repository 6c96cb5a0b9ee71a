#include "log.h"

#include "ilog_access_internal.h"

#include "base/error.h"
#include "base/text.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace jotwick {

namespace {

// The condition of an error about a file, or none for one that is not.
std::optional<std::errc> FileCondition(std::int32_t number, std::u16string_view description) {
    switch (number) {
    case errors::kFileNotFound: return std::errc::no_such_file_or_directory;
    case errors::kDiskFull: return std::errc::no_space_on_device;
    case errors::kPermissionDenied: return std::errc::permission_denied;
    case errors::kPathFileAccess: return std::errc::io_error;
    case errors::kTrapError:
        if (description.starts_with(u"File does not exist: "))
            return std::errc::no_such_file_or_directory;
        if (description.starts_with(u"File is too large: ")) return std::errc::file_too_large;
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Raises `raised` as the class of what `cause` was about; `file` is the file
// of the call, if it names one.
[[noreturn]] void Throw(const Error& cause, Error raised, const std::filesystem::path* file) {
    const std::u16string_view original = cause.Description();
    if (cause.Number() == errors::kTrapError && original.starts_with(u"Unknown tag: "))
        throw TagNotFound(raised.Number(), raised.Source(), raised.Description());
    if (cause.Number() == errors::kXmlFailure && original.starts_with(u"Invalid element name: "))
        throw InvalidTag(raised.Number(), raised.Source(), raised.Description());
    if (file != nullptr) {
        if (const std::optional<std::errc> condition = FileCondition(cause.Number(), original))
            throw FileError(raised, *file, *condition);
    }
    throw std::move(raised);
}

// Runs `call`, raising every failure as a jotwick::Error.
template <class Call>
decltype(auto) Raising(Call&& call) {
    try {
        return call();
    } catch (const Error&) {
        throw;
    } catch (...) {
        throw ErrorOf(std::current_exception());
    }
}

// A path as the log names files: its UTF-8 (POSIX) or UTF-16 (Windows) form, checked.
template <class Native>
std::u16string NativeText(const Native& native) {
    if constexpr (std::is_same_v<typename Native::value_type, char>) {
        return FromUtf8(native);
    } else {
        return {native.begin(), native.end()};
    }
}

std::u16string PathText(const std::filesystem::path& file) { return NativeText(file.native()); }

// A path as UTF-8 for a message, whatever it holds.
template <class Native>
std::string NativeUtf8(const Native& native) {
    if constexpr (std::is_same_v<typename Native::value_type, char>) {
        return ToUtf8Lossy(FromUtf8Lossy(native));
    } else {
        return ToUtf8Lossy(std::u16string(native.begin(), native.end()));
    }
}

std::string PathUtf8(const std::filesystem::path& file) { return NativeUtf8(file.native()); }

std::span<const std::uint8_t> AsUint8(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The text at `tag` read straight from the document in UTF-8, as
// GetTextDataEx would answer it: nullopt inside when there is no entry at the
// tag. Answers nullopt when only GetTextDataEx can decide: a tag that is not
// UTF-8 or long enough for its 16-bit positions to matter, or a log whose
// text section is not there yet (GetTextDataEx makes it, or reports it).
std::optional<std::optional<std::string>> DirectText(const ILog& log, std::string_view tag) {
    constexpr std::size_t kShortTag = 32'767; // no "/" of it lies beyond a 16-bit position
    if (tag.size() > kShortTag || !IsValidUtf8(tag)) return std::nullopt;
    xml::Node at = detail::ILogAccess::SectionOf(log, false);
    if (!at) return std::nullopt;
    const std::size_t slash = tag.rfind('/');
    // The parent path as ResolvePath walks it: a "/" at its end ends it.
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : tag.substr(0, slash);
    while (!rest.empty() && at) {
        const std::size_t next = rest.find('/');
        at = at.FindChildElement(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    if (at) at = at.FindChildElement(slash == std::string_view::npos ? tag : tag.substr(slash + 1));
    if (!at) return std::optional<std::string>();
    return at.Utf8TextContent();
}

// Turns ILog::Walk's nodes into entries.
class EntryCollector final : public LogVisitor {
public:
    explicit EntryCollector(std::vector<LogEntry>& entries) : m_entries(entries) {}

    bool Enter(const LogNode& element) override {
        const std::string name = ToUtf8(element.name);
        if (element.depth == 0) {
            m_section = name;
            m_path.clear();
            return true;
        }
        m_steps.push_back(m_path.size());
        if (!m_path.empty()) m_path += '/';
        m_path += name;
        LogEntry& entry = m_entries.emplace_back();
        entry.section = m_section;
        entry.path = m_path;
        entry.depth = element.depth;
        if (element.kind == LogNode::Kind::Binary) {
            entry.kind = LogEntry::Kind::Binary;
            entry.size = element.bytes.size();
            entry.bytes = std::as_bytes(element.bytes);
        } else {
            entry.kind = element.hasChildElements ? LogEntry::Kind::Element : LogEntry::Kind::Text;
            entry.text = ToUtf8(element.text);
        }
        return true;
    }
    void Leave(const LogNode& element) override {
        if (element.depth == 0) return;
        m_path.resize(m_steps.back());
        m_steps.pop_back();
    }
    void Leaf(const LogNode&) override {}

private:
    std::vector<LogEntry>& m_entries;
    std::string m_section;
    std::string m_path;
    std::vector<std::size_t> m_steps; // the length of m_path before each open step
};

} // namespace

FileError::FileError(const Error& error, std::filesystem::path file, std::errc condition)
    : Error(error), m_path(std::move(file)), m_condition(condition) {}

LoadError::LoadError(const Error& error, std::filesystem::path file, std::uint64_t line,
                     std::uint64_t column, std::string reason)
    : Error(error), m_path(std::move(file)), m_line(line), m_column(column),
      m_reason(std::move(reason)) {
    // The place as the tool gives it: FILE:LINE:COLUMN: reason.
    std::string place = m_path.empty() ? std::string("bytes") : PathUtf8(m_path);
    if (m_line > 0) place += ':' + std::to_string(m_line) + ':' + std::to_string(m_column);
    m_what = Error::what() + ("\n" + place) + ": " + m_reason;
}

struct JOTWICK_LOCAL Log::State {
    ILog log;
    // The first message of the call under way and the error behind it (with
    // no error being handled, a generic one).
    struct Failure {
        std::u16string box;
        Error cause;
    };
    std::optional<Failure> failure;

    State() {
        // ILog calls its handler while it handles the error behind the message.
        log.SetMessageHandler([this](std::u16string_view text) {
            // What follows the first message is its consequence.
            if (!failure)
                failure = Failure{std::u16string(text), ErrorOf(std::current_exception())};
        });
    }

    // Changes to the log so far: what lets its entries() see that it changed.
    std::uint64_t changes = 0;

    // Raises the failure that the last call reported, if any, about `file` if given.
    void Check(const std::filesystem::path* file = nullptr) {
        if (!failure) return;
        Failure reported = std::move(*failure);
        failure.reset();
        Throw(reported.cause,
              Error(reported.cause.Number(), reported.cause.Source(), std::move(reported.box)),
              file);
    }

    // Runs one ILog call and raises what it reported; `file` is the file it works on, if any.
    template <class Call>
    decltype(auto) Run(Call&& call, const std::filesystem::path* file = nullptr) {
        failure.reset();
        // An error raised after a message (running out of memory) is raised as that message.
        auto reported = [&]() -> decltype(auto) {
            try {
                return call();
            } catch (const Error&) {
                Check(file);
                throw;
            }
        };
        return Raising([&]() -> decltype(auto) {
            if constexpr (std::is_void_v<decltype(call())>) {
                reported();
                Check(file);
            } else {
                auto result = reported();
                Check(file);
                return result;
            }
        });
    }

    // Run for a call that changes the log; answers the tag it stored, in UTF-8.
    template <class Call>
    std::string Store(Call&& call, const std::filesystem::path* file = nullptr) {
        ++changes;
        return Run([&] { return ToUtf8(call()); }, file);
    }

    // Raises a failed Load or Save of `file` (none for memory) as the class it belongs to.
    [[noreturn]] void RaiseLoadOrSave(const Error& error, const std::filesystem::path* file) {
        const LoadFailure& reason = log.LastLoadFailure();
        if (error.Number() == errors::kTrapError &&
            error.Description().starts_with(u"Failed loading ") && !reason.reason.empty()) {
            throw LoadError(error, file != nullptr ? *file : std::filesystem::path(), reason.line,
                            reason.column, ToUtf8Lossy(reason.reason));
        }
        Throw(error, error, file);
    }

    // Runs a Load or a Save, raising its failure as RaiseLoadOrSave does.
    template <class Call>
    void Persist(Call&& call, const std::filesystem::path* file) {
        try {
            Raising(std::forward<Call>(call));
        } catch (const Error& error) {
            RaiseLoadOrSave(error, file);
        }
    }

    // The text at `tag` (required), read out in UTF-8 as stored: no UTF-16 copy.
    std::string Text(std::u16string_view tag) {
        std::string text;
        log.ReadTextData(tag, true, [&text](std::string_view piece) { text += piece; });
        return text;
    }

    std::vector<std::string> Tags(bool binary) {
        return Run([&] {
            std::vector<std::string> names;
            for (std::u16string name = binary ? log.GetFirstBinaryTag() : log.GetFirstTextTag();
                 !name.empty(); name = binary ? log.GetNextBinaryTag() : log.GetNextTextTag()) {
                Check();
                names.push_back(ToUtf8(name));
            }
            return names;
        });
    }
};

Log::Log() : m_state(std::make_unique<State>()) {}
Log::~Log() = default;
Log::Log(Log&&) noexcept = default;
Log& Log::operator=(Log&&) noexcept = default;

void Log::load(const std::filesystem::path& file) {
    ++m_state->changes;
    m_state->Persist([&] { m_state->log.Load(PathText(file)); }, &file);
}

void Log::load(std::span<const std::byte> bytes) {
    ++m_state->changes;
    m_state->Persist([&] { m_state->log.LoadFromMemory(AsUint8(bytes)); }, nullptr);
}

void Log::save(const std::filesystem::path& file) const {
    m_state->Persist([&] { m_state->log.Save(PathText(file)); }, &file);
}

std::vector<std::byte> Log::save() const {
    return Raising([&] {
        const std::vector<std::uint8_t> bytes = m_state->log.SaveToMemory();
        const std::span<const std::byte> view = std::as_bytes(std::span(bytes));
        return std::vector<std::byte>(view.begin(), view.end());
    });
}

std::string Log::set(std::string_view tag, std::string_view text, bool unique) {
    return m_state->Store(
        [&] { return m_state->log.SetTextDataEx(FromUtf8(tag), FromUtf8(text), unique); });
}

std::optional<std::string> Log::get(std::string_view tag) const {
    State& state = *m_state;
    if (auto direct = Raising([&] { return DirectText(state.log, tag); }))
        return std::move(*direct);
    return state.Run([&]() -> std::optional<std::string> {
        const std::u16string tag16 = FromUtf8(tag);
        std::string text = state.Text(tag16);
        // A required text that is absent is the one TrapError that names the tag.
        if (state.failure && state.failure->cause.Number() == errors::kTrapError &&
            state.failure->cause.Description() == u"Unknown tag: " + tag16) {
            state.failure.reset();
            return std::nullopt;
        }
        state.Check();
        return text;
    });
}

std::string Log::get_required(std::string_view tag) const {
    // What is absent is left to the log's own read, which raises it.
    if (auto direct = Raising([&] { return DirectText(m_state->log, tag); }); direct && *direct)
        return std::move(**direct);
    return m_state->Run([&] { return m_state->Text(FromUtf8(tag)); });
}

std::string Log::put_bytes(std::string_view tag, std::span<const std::byte> bytes, bool unique) {
    return m_state->Store(
        [&] { return m_state->log.SetBinaryBytes(FromUtf8(tag), AsUint8(bytes), unique); });
}

std::vector<std::byte> Log::get_bytes(std::string_view tag) const {
    std::vector<std::byte> copy;
    read_bytes(tag, [&copy](std::span<const std::byte> bytes) {
        copy.assign(bytes.begin(), bytes.end());
    });
    return copy;
}

void Log::read_bytes(std::string_view tag,
                     const std::function<void(std::span<const std::byte>)>& reader) const {
    State& state = *m_state;
    // What the reader raises is the caller's: kept apart from the log's failures.
    std::exception_ptr readerFailure;
    state.Run([&] {
        state.log.ReadBinaryBytes(FromUtf8(tag), [&](std::span<const std::uint8_t> bytes) {
            try {
                reader(std::as_bytes(bytes));
            } catch (...) {
                readerFailure = std::current_exception();
            }
        });
    });
    if (readerFailure) std::rethrow_exception(readerFailure);
}

std::string Log::put_file(std::string_view tag, const std::filesystem::path& file, bool unique) {
    return m_state->Store(
        [&] { return m_state->log.SetBinaryDataEx(FromUtf8(tag), PathText(file), unique); }, &file);
}

void Log::extract(std::string_view tag, const std::filesystem::path& file) const {
    m_state->Run([&] { m_state->log.GetBinaryData(FromUtf8(tag), PathText(file)); }, &file);
}

bool Log::contains(std::string_view tag) const {
    return Raising([&] {
        const std::u16string tag16 = FromUtf8(tag);
        return m_state->log.Contains(tag16, false) || m_state->log.Contains(tag16, true);
    });
}

std::vector<std::string> Log::children(std::string_view tag, Section section) const {
    return Raising([&] {
        const std::u16string tag16 = FromUtf8(tag);
        std::vector<std::u16string> names;
        if (!m_state->log.ChildTags(tag16, section == Section::Binary, names))
            throw TagNotFound(errors::kTrapError, std::u16string(errors::kTrapSource),
                              u"Unknown tag: " + tag16);
        std::vector<std::string> texts;
        texts.reserve(names.size());
        for (const std::u16string& name : names)
            texts.push_back(ToUtf8(name));
        return texts;
    });
}

std::vector<std::string> Log::text_tags() const { return m_state->Tags(false); }

std::vector<std::string> Log::binary_tags() const { return m_state->Tags(true); }

bool Log::remove(std::string_view tag) {
    return Raising([&] {
        const std::u16string tag16 = FromUtf8(tag);
        const bool text = m_state->log.Remove(tag16, false);
        const bool binary = m_state->log.Remove(tag16, true);
        if (text || binary) ++m_state->changes;
        return text || binary;
    });
}

LogEntries Log::entries() const { return {m_state->log, m_state->changes}; }

std::vector<LogEntry> Log::walk() const {
    return Raising([&] {
        std::vector<LogEntry> entries;
        EntryCollector collector(entries);
        m_state->log.Walk(collector);
        return entries;
    });
}

} // namespace jotwick
