// A short tour of the support classes: strings, lists, keyed tables and boxed numbers.
#include "support/chashtable.h"
#include "support/clist.h"
#include "support/clong.h"
#include "support/cstring.h"
#include "support/text.h"
#include "support/utilities.h"

#include <iostream>

using namespace jotwick;

static void Print(std::u16string_view label, std::u16string_view text) {
    std::cout << ToUtf8Lossy(label) << ": " << ToUtf8Lossy(text) << '\n';
}

int main() {
    try {
        Ref<CString> line = NewCString(u"  the quick  brown\tfox  ");
        Print(u"trimmed", line->Trim()->m_value);
        Print(u"condensed", line->CondenseWhiteSpace()->m_value);
        Print(u"upper", line->Trim()->ToUpper()->m_value);

        Ref<CList> words = line->GetTokens(u" \t");
        Print(u"words", words->ToStr());

        Ref<CHashTable> lengths = MakeRef<CHashTable>();
        lengths->RestrictType(CLong::kTypeName);
        for (const Ref<Object>& word : words->Items()) {
            Ref<CString> text = RefCast<CString>(word);
            lengths->AddItem(text->m_value, MakeRef<CLong>(text->Length()));
        }
        Print(u"length of QUICK", RefCast<CLong>(lengths->GetItem(u"QUICK"))->ToStr());

        // A broken precondition raises TrapError with a message that names the values.
        try {
            lengths->AddItem(u"Fox", MakeRef<CLong>(0));
        } catch (const Error& error) {
            Print(u"refused", error.Description());
        }
        return 0;
    } catch (const Error& error) {
        std::cerr << ToUtf8Lossy(error.Source()) << ": " << error.what() << '\n';
        return 1;
    }
}
