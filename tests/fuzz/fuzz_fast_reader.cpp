// The fast reader against expat on the same bytes: whatever it reads, expat
// must accept with the same events (adjacent character data joined); every
// way of scanning must read the same. It may give up on anything.
#include "fuzz_support.h"

#include "../xml_events.h"

#include <cstddef>
#include <cstdint>
#include <string>

using jotwick::fuzz::Check;
using jotwick::xml::detail::Scan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const jotwick::testing::ExpatReading expat = jotwick::testing::ReadWithExpat(bytes);
    std::string first;
    const bool accepted = jotwick::testing::ReadFast(bytes, Scan::Scalar, first);
    if (accepted) {
        Check(expat.accepted, "the fast reader accepted what expat refuses");
        Check(first == expat.events, "the fast reader delivered other events than expat");
    }
    for (const Scan scan : {Scan::Sse2, Scan::Avx2}) {
        if (!jotwick::xml::detail::CanScan(scan)) continue;
        std::string events;
        Check(jotwick::testing::ReadFast(bytes, scan, events) == accepted,
              "the ways of scanning disagree on giving up");
        if (accepted) Check(events == first, "the ways of scanning delivered other events");
    }
    return 0;
}
