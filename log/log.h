// Log: ILog for C++ hosts that speak UTF-8 and want failures raised.
#pragma once

#include "../support/error.h"
#include "ilog.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick {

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
};

// A tagged data log, as ILog stores it, with UTF-8 texts in and out. Every
// failure raises jotwick::Error: the number and source of what went wrong
// and, for the data methods, the text that ILog's message box would have
// shown; no message is shown. Invalid UTF-8 raises error 13 (Type mismatch).
// One Log may be used by one thread at a time; separate logs need no care.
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
    void load(const std::filesystem::path& file);
    // Writes the log to `file`, replacing it atomically.
    void save(const std::filesystem::path& file);

    // Stores `text` under `tag`: a unique name made from it, or in place of the
    // first entry of that name when `unique` is false.
    void set(std::string_view tag, std::string_view text, bool unique = true);
    // The text at `tag`; nullopt when there is no such entry.
    [[nodiscard]] std::optional<std::string> get(std::string_view tag);
    // The text at `tag`; raises TrapError when there is no such entry.
    [[nodiscard]] std::string get_required(std::string_view tag);

    // Stores `bytes` (at least one) under `tag`, unique or in place.
    void put_bytes(std::string_view tag, std::span<const std::byte> bytes, bool unique = true);
    // The bytes stored at `tag`; raises when there are none.
    [[nodiscard]] std::vector<std::byte> get_bytes(std::string_view tag);
    // Hands the bytes stored at `tag` to `reader` without copying them (the view
    // is valid during the call); raises when there are none. What `reader`
    // raises passes through.
    void read_bytes(std::string_view tag,
                    const std::function<void(std::span<const std::byte>)>& reader);
    // Stores the bytes of `file` (not empty) under `tag`, unique or in place.
    void put_file(std::string_view tag, const std::filesystem::path& file, bool unique = true);
    // Writes the bytes stored at `tag` to `file`, replacing it atomically.
    void extract(std::string_view tag, const std::filesystem::path& file);

    // The names at the top of the text (binary) section, in order.
    [[nodiscard]] std::vector<std::string> text_tags();
    [[nodiscard]] std::vector<std::string> binary_tags();

    // Every element inside the sections, in document order.
    [[nodiscard]] std::vector<LogEntry> walk() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace jotwick
