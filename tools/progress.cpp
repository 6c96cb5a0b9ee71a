#include "progress.h"

#include "console.h"

#include "base/file_system.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace jotwick::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Files of more than this are shown.
constexpr std::uint64_t kShownFrom = std::uint64_t{64} << 20;
// The line is redrawn at most this often.
constexpr auto kRedraw = std::chrono::milliseconds(100);

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

class ProgressLine {
public:
    bool quiet = false;

    void Report(const fs::Transfer& transfer) {
        const Clock::time_point now = Clock::now();
        if (!m_started) {
            m_started = true;
            m_shown = false;
            m_start = now;
        }
        // A write of unknown size is expected to be about as large as what the run has read.
        const bool estimated = transfer.total == 0 && transfer.writing;
        const std::uint64_t total = estimated ? m_read : transfer.total;
        const bool large = total > kShownFrom || transfer.done > kShownFrom;
        if (large && !quiet && (transfer.finished || !m_shown || now - m_drawn >= kRedraw)) {
            Draw(transfer, total, estimated, now);
        }
        if (transfer.finished) {
            if (m_shown) std::fputc('\n', stderr);
            std::fflush(stderr);
            if (!transfer.writing) m_read += transfer.done;
            m_started = false;
        }
    }

private:
    void Draw(const fs::Transfer& transfer, std::uint64_t total, bool estimated,
              Clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        std::string line = "jotwick: ";
        if (transfer.finished) {
            line += transfer.writing ? "wrote " : "read ";
            line += Megabytes(transfer.done) + " MB";
        } else {
            line += transfer.writing ? "writing " : "reading ";
            line += Megabytes(transfer.done);
            if (total >= transfer.done && total > 0) {
                line += estimated ? " of about " : " of ";
                line +=
                    Megabytes(total) + " MB (" + std::to_string(transfer.done * 100 / total) + "%)";
            } else {
                line += " MB";
            }
        }
        if (seconds >= 0.001) {
            line += ", " +
                    Megabytes(
                        static_cast<std::uint64_t>(static_cast<double>(transfer.done) / seconds)) +
                    " MB/s";
        }
        const std::size_t width = line.size();
        if (width < m_width) line.append(m_width - width, ' ');
        m_width = width;
        std::fputc('\r', stderr);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        m_shown = true;
        m_drawn = now;
    }

    bool m_started = false;
    bool m_shown = false;
    Clock::time_point m_start;
    Clock::time_point m_drawn;
    std::size_t m_width = 0;
    std::uint64_t m_read = 0; // bytes of the files read so far
};

} // namespace

void AddProgress(Tool& tool) {
    // Lives as long as the run: the command line writes --quiet into it.
    static ProgressLine line;
    CLI::App& app = tool.Root();
    app.add_flag("-q,--quiet", line.quiet, "Show no progress line for large files");
    // Subcommands hand options they do not know (--quiet) to the tool.
    app.fallthrough();
    if (console::IsTerminal(stderr)) {
        fs::SetTransferObserver([](const fs::Transfer& transfer) { line.Report(transfer); });
    }
}

} // namespace jotwick::tool
