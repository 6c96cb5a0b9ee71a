// The reports of one file's reading or writing to the process's TransferObserver.
#pragma once

#include "file_system.h"

#include <cstdint>

namespace jotwick::fs::detail {

class TransferMeter {
public:
    explicit TransferMeter(bool writing, std::uint64_t total = 0) noexcept {
        m_transfer.writing = writing;
        m_transfer.total = total;
    }
    ~TransferMeter() { Finish(); }
    TransferMeter(const TransferMeter&) = delete;
    TransferMeter& operator=(const TransferMeter&) = delete;

    void Expect(std::uint64_t total) noexcept { m_transfer.total = total; }
    // `bytes` more were read or written.
    void Add(std::uint64_t bytes) noexcept {
        m_transfer.done += bytes;
        Report(m_transfer);
    }
    // The file is done with (once; later calls do nothing).
    void Finish() noexcept {
        if (m_transfer.finished) return;
        m_transfer.finished = true;
        if (m_transfer.done > 0) Report(m_transfer);
    }

private:
    static void Report(const Transfer& transfer) noexcept;

    Transfer m_transfer;
};

// Pieces of at most this size are read or written between two reports.
inline constexpr std::size_t kReportedPiece = std::size_t{8} << 20;

} // namespace jotwick::fs::detail
