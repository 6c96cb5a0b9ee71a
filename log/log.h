// Log: ILog for C++ hosts that speak UTF-8 and want failures raised.
#pragma once

#include "../base/error.h"
#include "ilog.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace jotwick {

// The failures that a host may want to tell apart; each is a jotwick::Error
// with the number, source and description that the log gives it.

// There is no entry at the tag (TrapError, "... Unknown tag: TAG").
class JOTWICK_API TagNotFound : public Error {
public:
    using Error::Error;
};

// A tag that names no element the log can hold: a name that is empty or not
// an XML name ("a b", "1st", "scan/", "//a").
class JOTWICK_API InvalidTag : public Error {
public:
    using Error::Error;
};

// A file could not be read or written: the file, and what the system said as
// a std::errc (no_such_file_or_directory, permission_denied, no_space_on_device;
// io_error for the rest).
class JOTWICK_API FileError : public Error {
public:
    FileError(const Error& error, std::filesystem::path file, std::errc condition);
    const std::filesystem::path& path() const noexcept { return m_path; }
    std::errc condition() const noexcept { return m_condition; }

private:
    std::filesystem::path m_path;
    std::errc m_condition;
};

// A log file (or bytes) that did not load: TrapError "Failed loading file: FILE"
// ("Failed loading bytes"), and where and why as the parser saw it. what()
// gives both, as two lines: the description, then "FILE:LINE:COLUMN: reason".
class JOTWICK_API LoadError : public Error {
public:
    LoadError(const Error& error, std::filesystem::path file, std::uint64_t line,
              std::uint64_t column, std::string reason);
    // The file; empty for bytes.
    const std::filesystem::path& path() const noexcept { return m_path; }
    // 1-based line and column of the damage; 0 when unknown.
    std::uint64_t line() const noexcept { return m_line; }
    std::uint64_t column() const noexcept { return m_column; }
    // The parser's reason ("mismatched tag"), UTF-8.
    const std::string& reason() const noexcept { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::filesystem::path m_path;
    std::uint64_t m_line;
    std::uint64_t m_column;
    std::string m_reason;
    std::string m_what;
};

// The two sections of a log.
enum class Section : std::uint8_t { Text, Binary };

// One element of a log as Log::walk lists it.
struct LogEntry {
    enum class Kind : std::uint8_t {
        Element, // holds other elements: a step of a tag path
        Text,    // holds a text (possibly empty)
        Binary,  // holds bytes
    };
    // The child of ROOT the entry lies in ("TEXT_SECTION", "BINARY_SECTION").
    std::string section;
    // The tag that reaches the entry from its section: names joined by "/".
    std::string path;
    // 1 for the children of a section, 2 for theirs, and so on.
    std::size_t depth = 0;
    Kind kind = Kind::Text;
    // The element's own text (a Text or an Element); "" for Binary.
    std::string text;
    // The number of bytes of a Binary entry; 0 otherwise.
    std::size_t size = 0;
    // The bytes of a Binary entry, in the log itself: valid while the log is not
    // changed. Empty otherwise.
    std::span<const std::byte> bytes;
};

class Log;

// The entries of a log in document order, as walk lists them, read one at a
// time: `for (const LogEntry& entry : log.entries())`. The range and its
// iterators stay valid while the log is not changed; after a change, the next
// step raises TrapError. The entry an iterator shows is valid until it moves.
class JOTWICK_API LogEntries {
public:
    class JOTWICK_API iterator {
    public:
        using value_type = LogEntry;
        using difference_type = std::ptrdiff_t;
        using reference = const LogEntry&;
        using pointer = const LogEntry*;
        using iterator_concept = std::input_iterator_tag;

        iterator() noexcept;
        ~iterator();
        iterator(iterator&&) noexcept;
        iterator& operator=(iterator&&) noexcept;

        const LogEntry& operator*() const noexcept;
        const LogEntry* operator->() const noexcept { return &**this; }
        iterator& operator++();
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& at, std::default_sentinel_t) noexcept {
            return at.m_cursor == nullptr;
        }

    private:
        friend class LogEntries;
        struct Cursor;
        explicit iterator(std::unique_ptr<Cursor> cursor) noexcept;
        std::unique_ptr<Cursor> m_cursor; // null at the end
    };

    // Starts a new pass over the entries.
    [[nodiscard]] iterator begin() const;
    [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }

private:
    friend class Log;
    LogEntries(const ILog& log, const std::uint64_t& changes) noexcept
        : m_log(&log), m_changes(&changes) {}
    const ILog* m_log;
    const std::uint64_t* m_changes; // the log's count of changes
};

// A tagged data log, as ILog stores it, with UTF-8 texts in and out. Every
// failure raises jotwick::Error: the number and source of what went wrong
// and, for the data methods, the text that ILog's message box would have
// shown; no message is shown. Invalid UTF-8 raises error 13 (Type mismatch).
// The failures of a kind are raised as the classes above.
// One Log may be used by one thread at a time, the const methods included (a
// read may add an empty section, as ILog's reads do); separate logs need no care.
//
// A tag is a path of element names joined by "/": "scan/front" is the entry
// front inside scan inside the section. Each name is an XML name without a
// colon (a letter or "_" first, then letters, digits, ".", "-", "_"); lookups
// take the first element of a name.
class JOTWICK_API Log {
public:
    // An empty log.
    Log();
    ~Log();
    Log(Log&&) noexcept;
    Log& operator=(Log&&) noexcept;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Replaces the log by the file's; on failure the log is unchanged.
    // A file that is not there raises FileError, one that does not parse LoadError.
    void load(const std::filesystem::path& file);
    // The same for the bytes of a log file held in memory.
    void load(std::span<const std::byte> bytes);
    // Writes the log to `file`, replacing it atomically.
    void save(const std::filesystem::path& file) const;
    // The bytes that save writes to a file.
    [[nodiscard]] std::vector<std::byte> save() const;

    // Stores `text` under `tag`: a unique name made from it, or in place of the
    // first entry of that name when `unique` is false. Answers the tag stored:
    // "scan/e.1.2" for the third "scan/e".
    std::string set(std::string_view tag, std::string_view text, bool unique = true);
    // The text at `tag`; nullopt when there is no such entry.
    [[nodiscard]] std::optional<std::string> get(std::string_view tag) const;
    // The text at `tag`; raises TagNotFound when there is no such entry.
    [[nodiscard]] std::string get_required(std::string_view tag) const;

    // Stores `bytes` (at least one) under `tag`, unique or in place; answers the tag stored.
    std::string put_bytes(std::string_view tag, std::span<const std::byte> bytes,
                          bool unique = true);
    // The bytes stored at `tag`; raises TagNotFound when there are none.
    [[nodiscard]] std::vector<std::byte> get_bytes(std::string_view tag) const;
    // Hands the bytes stored at `tag` to `reader` without copying them (the view
    // is valid during the call); raises when there are none. What `reader`
    // raises passes through.
    void read_bytes(std::string_view tag,
                    const std::function<void(std::span<const std::byte>)>& reader) const;
    // Stores the bytes of `file` (not empty) under `tag`, unique or in place;
    // answers the tag stored.
    std::string put_file(std::string_view tag, const std::filesystem::path& file,
                         bool unique = true);
    // Writes the bytes stored at `tag` to `file`, replacing it atomically.
    void extract(std::string_view tag, const std::filesystem::path& file) const;

    // True when either section holds an entry at `tag`.
    [[nodiscard]] bool contains(std::string_view tag) const;
    // The names of the elements under `tag` in a section, in order, a name as
    // often as it occurs; "" gives the names at the top. Raises TagNotFound
    // when the section holds nothing at `tag`.
    [[nodiscard]] std::vector<std::string> children(std::string_view tag,
                                                    Section section = Section::Text) const;
    // The names at the top of the text (binary) section, in order.
    [[nodiscard]] std::vector<std::string> text_tags() const;
    [[nodiscard]] std::vector<std::string> binary_tags() const;
    // Removes the entry at `tag` with everything under it, from each section
    // that holds one; false when neither does.
    bool remove(std::string_view tag);

    // Every element inside the sections, in document order.
    [[nodiscard]] std::vector<LogEntry> walk() const;
    // The same, one at a time.
    [[nodiscard]] LogEntries entries() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace jotwick
