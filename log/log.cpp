#include "log.h"

#include "support/text.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace jotwick {

namespace {

// What a message box reports: the number, source and description of the
// error behind it; platform errors for what is not a jotwick::Error.
struct Cause {
    std::int32_t number = errors::kXmlFailure;
    std::u16string source{errors::kPlatformSource};
    std::u16string description;
};

Cause CauseOf(const std::exception_ptr& caught) {
    try {
        if (caught) std::rethrow_exception(caught);
    } catch (const Error& error) {
        return {error.Number(), error.Source(), error.Description()};
    } catch (const std::bad_alloc&) {
        return {errors::kOutOfMemory, std::u16string(errors::kPlatformSource),
                std::u16string(errors::Describe(errors::kOutOfMemory))};
    } catch (...) {
    }
    return {};
}

// Runs `call`, raising every failure as a jotwick::Error.
template <class Call>
decltype(auto) Raising(Call&& call) {
    try {
        return call();
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        errors::Raise(errors::kOutOfMemory);
    } catch (const std::exception& other) {
        const std::string_view what = other.what();
        errors::Raise(errors::kXmlFailure, IsValidUtf8(what) ? FromUtf8(what) : u"Unknown error");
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

std::span<const std::uint8_t> AsUint8(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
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

struct JOTWICK_LOCAL Log::State {
    ILog log;
    // The first message of the call under way and the error behind it.
    struct Failure {
        std::u16string box;
        Cause cause;
    };
    std::optional<Failure> failure;

    State() {
        // ILog calls its handler while it handles the error behind the message.
        log.SetMessageHandler([this](std::u16string_view text) {
            // What follows the first message is its consequence.
            if (!failure) failure = Failure{std::u16string(text), CauseOf(std::current_exception())};
        });
    }

    // Raises the failure that the last call reported, if any.
    void Check() {
        if (!failure) return;
        Failure reported = std::move(*failure);
        failure.reset();
        throw Error(reported.cause.number, std::move(reported.cause.source), std::move(reported.box));
    }

    // Runs one ILog call and raises what it reported.
    template <class Call>
    decltype(auto) Run(Call&& call) {
        failure.reset();
        return Raising([&]() -> decltype(auto) {
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                Check();
            } else {
                auto result = call();
                Check();
                return result;
            }
        });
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
    m_state->Run([&] { m_state->log.Load(PathText(file)); });
}

void Log::save(const std::filesystem::path& file) {
    m_state->Run([&] { m_state->log.Save(PathText(file)); });
}

void Log::set(std::string_view tag, std::string_view text, bool unique) {
    m_state->Run([&] { m_state->log.SetTextDataEx(FromUtf8(tag), FromUtf8(text), unique); });
}

std::optional<std::string> Log::get(std::string_view tag) {
    State& state = *m_state;
    return state.Run([&]() -> std::optional<std::string> {
        const std::u16string tag16 = FromUtf8(tag);
        std::string text = state.Text(tag16);
        // A required text that is absent is the one TrapError that names the tag.
        if (state.failure && state.failure->cause.number == errors::kTrapError &&
            state.failure->cause.description == u"Unknown tag: " + tag16) {
            state.failure.reset();
            return std::nullopt;
        }
        state.Check();
        return text;
    });
}

std::string Log::get_required(std::string_view tag) {
    return m_state->Run([&] { return m_state->Text(FromUtf8(tag)); });
}

void Log::put_bytes(std::string_view tag, std::span<const std::byte> bytes, bool unique) {
    m_state->Run([&] { m_state->log.SetBinaryBytes(FromUtf8(tag), AsUint8(bytes), unique); });
}

std::vector<std::byte> Log::get_bytes(std::string_view tag) {
    std::vector<std::byte> copy;
    read_bytes(tag, [&copy](std::span<const std::byte> bytes) { copy.assign(bytes.begin(), bytes.end()); });
    return copy;
}

void Log::read_bytes(std::string_view tag,
                     const std::function<void(std::span<const std::byte>)>& reader) {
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

void Log::put_file(std::string_view tag, const std::filesystem::path& file, bool unique) {
    m_state->Run([&] { m_state->log.SetBinaryDataEx(FromUtf8(tag), PathText(file), unique); });
}

void Log::extract(std::string_view tag, const std::filesystem::path& file) {
    m_state->Run([&] { m_state->log.GetBinaryData(FromUtf8(tag), PathText(file)); });
}

std::vector<std::string> Log::text_tags() { return m_state->Tags(false); }

std::vector<std::string> Log::binary_tags() { return m_state->Tags(true); }

std::vector<LogEntry> Log::walk() const {
    return Raising([&] {
        std::vector<LogEntry> entries;
        EntryCollector collector(entries);
        m_state->log.Walk(collector);
        return entries;
    });
}

} // namespace jotwick
