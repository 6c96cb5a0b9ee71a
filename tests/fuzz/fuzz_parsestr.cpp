// Random texts through CEditDistance::ParseStr. A text either parses into
// counts that pass Check and read back the same through ToStr, or fails with
// the wrapped TrapError, keeping the record's operations string.
#include "fuzz_support.h"

#include "base/error.h"
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"
#include "support/utilities.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace jotwick;
using jotwick::fuzz::Check;

// Well-formed UTF-8 as it is; other bytes one code unit each.
std::u16string TextOf(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return FromUtf8(bytes);
    return {bytes.begin(), bytes.end()};
}

void Parse(const Ref<CEditDistance>& record, const std::u16string& text) {
    const Ref<CString> operations = [&] {
        try {
            return record->GetOperations();
        } catch (const Error&) {
            return Ref<CString>{};
        }
    }();
    try {
        record->ParseStr(NewCString(text));
    } catch (const Error& error) {
        Check(IsTrapError(error), "ParseStr raised something other than TrapError");
        const std::u16string prefix =
            u"Cannot initialize CEditDistance by parsing the string: " + text + u"\r\n";
        Check(error.Description().compare(0, prefix.size(), prefix) == 0,
              "ParseStr's message lacks its prefix");
        Check(error.Description().size() > prefix.size(), "ParseStr's message lacks the cause");
        if (operations) Check(record->GetOperations() == operations, "operations replaced");
        return;
    }
    record->Check();
    Check(record->GetNumEdit() == std::int64_t{record->GetNumModify()} + record->GetNumInsert() +
                                      record->GetNumDelete(),
          "parsed counts do not add up");
    Ref<CEditDistance> copy = MakeRef<CEditDistance>();
    copy->ParseStr(NewCString(record->ToStr()));
    Check(copy->Equals(record) && copy->ToStr() == record->ToStr(), "ToStr does not read back");
    if (operations) Check(record->GetOperations() == operations, "operations replaced");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = TextOf(std::string_view(reinterpret_cast<const char*>(data), size));
    Parse(MakeRef<CEditDistance>(), text);
    // A record holding operations compares the parsed counts with them.
    Ref<CEditDistance> calculated = NewCString(u"ab")->GetCharEditDistance(u"ac");
    Parse(calculated, text);
    return 0;
}
