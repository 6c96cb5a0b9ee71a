// A short tour of the support classes: strings, lists, keyed tables and boxed numbers.
// It uses the installed headers only, as a host does.
#include <jotwick/support/chashtable.h>
#include <jotwick/support/clist.h>
#include <jotwick/support/clong.h>
#include <jotwick/support/cstring.h>
#include <jotwick/support/error.h>
#include <jotwick/support/utilities.h>

#include <iostream>
#include <string>

using namespace jotwick;

// The library's texts are UTF-16; the terminal takes UTF-8. An Error carries its
// description in both, so it converts (U+FFFD for a lone surrogate).
static std::string Utf8(std::u16string_view text) {
    return Error(0, u"", std::u16string(text)).message();
}

static void Print(std::u16string_view label, std::u16string_view text) {
    std::cout << Utf8(label) << ": " << Utf8(text) << '\n';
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
        std::cerr << Utf8(error.Source()) << ": " << error.what() << '\n';
        return 1;
    }
}
