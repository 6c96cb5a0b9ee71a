// CString's comparisons: character lists and edit distances.
#include "ceditdistance.h"
#include "clist.h"
#include "cstring.h"
#include "utilities.h"

namespace jotwick {

Ref<CList> CString::ToCharList() const { RaiseTrap(u"ToCharList is not built yet"); }

Ref<CEditDistance> CString::GetCharEditDistance(std::u16string_view) const {
    RaiseTrap(u"GetCharEditDistance is not built yet");
}

Ref<CEditDistance> CString::GetWordEditDistance(std::u16string_view) const {
    RaiseTrap(u"GetWordEditDistance is not built yet");
}

} // namespace jotwick
