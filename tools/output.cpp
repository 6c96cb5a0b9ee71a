/*
 * Text gathers in one buffer that Flush drains into the replacement file, or into stdout when no
 * path was given. Commit drains the remainder, so it comes last.
 */
#include "output.h"

#include "base/error.h"
#include "base/file_system.h"
#include "base/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace jotwick::tool {

struct Output::File {
    explicit File(std::u16string_view path) : file(path) {}
    fs::ReplacementFile file;
};

Output::Output(const std::string& path) {
    if (!path.empty()) m_file = std::make_unique<File>(FromUtf8(path));
    // Write drains at 524288 bytes, so the last append can overshoot by 262144 before the string
    // reallocates.
    m_buffer.reserve(kChunk + kChunk / 2);
}

// Defined here because unique_ptr can delete File only where it is complete.
Output::~Output() = default;

void Output::Flush() {
    if (m_file) {
        m_file->file.Write(m_buffer);
    } else if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout) != m_buffer.size()) {
        errors::Raise(errors::kPathFileAccess,
                      u"Cannot write to standard output: " + FromUtf8(std::strerror(errno)));
    }
    m_written += m_buffer.size();
    m_buffer.clear();
}

void Output::Commit() {
    Flush();
    if (m_file) {
        m_file->file.Commit();
    } else if (std::fflush(stdout) != 0) {
        // An earlier fwrite may only have filled stdio's buffer, so a full disk can first show
        // here.
        errors::Raise(errors::kPathFileAccess,
                      u"Cannot write to standard output: " + FromUtf8(std::strerror(errno)));
    }
}

} // namespace jotwick::tool
