#include "file_progress_internal.h"

#include <utility>

namespace jotwick::fs {
namespace {

TransferObserver& Observer() {
    static TransferObserver observer;
    return observer;
}

} // namespace

void SetTransferObserver(TransferObserver observer) { Observer() = std::move(observer); }

namespace detail {

void TransferMeter::Report(const Transfer& transfer) noexcept {
    const TransferObserver& observer = Observer();
    if (!observer) return;
    try {
        observer(transfer);
    } catch (...) {
        // A display that fails must not fail the file operation.
    }
}

} // namespace detail
} // namespace jotwick::fs
