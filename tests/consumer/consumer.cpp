// A host of the installed library: only the public headers, the standard the
// package asks for, and the classes, errors and callbacks crossing the library's edge.
#include <jotwick/log/ilog.h>
#include <jotwick/log/log.h>
#include <jotwick/support/chashtable.h>
#include <jotwick/support/clist.h>
#include <jotwick/support/clong.h>
#include <jotwick/support/cstring.h>
#include <jotwick/support/error.h>
#include <jotwick/support/utilities.h>
#include <jotwick/version.h>

#include <cstdio>
#include <string>

namespace {

// A visitor of the host's own, called from inside the library.
class Names final : public jotwick::LogVisitor {
public:
    bool Enter(const jotwick::LogNode& element) override {
        names += element.name;
        names += u' ';
        return true;
    }
    void Leaf(const jotwick::LogNode&) override {}
    std::u16string names;
};

bool Check(bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "consumer: %s\n", what);
    return condition;
}

} // namespace

int main() {
    bool ok = true;
    jotwick::Ref<jotwick::CString> text = jotwick::NewCString(u"  consumer  ");
    jotwick::ILog log;
    int messages = 0;
    log.SetMessageHandler([&messages](std::u16string_view) { ++messages; });
    log.SetTextData(u"greeting", text->Trim()->m_value);
    ok &= Check(log.GetTextData(u"greeting") == u"consumer", "the text read back differs");
    ok &= Check(text->GetTokens(u" ")->GetNumItems() == 1, "the token list differs");

    // Objects made here and told apart by their type here: the host needs the
    // library's virtual tables and type information.
    jotwick::Ref<jotwick::CHashTable> table = jotwick::MakeRef<jotwick::CHashTable>();
    table->AddItem(u"seven", jotwick::MakeRef<jotwick::CLong>(7));
    table->AddItem(u"list", jotwick::MakeRef<jotwick::CList>());
    const jotwick::Ref<jotwick::CLong> seven =
        jotwick::RefCast<jotwick::CLong>(table->GetItem(u"seven"));
    ok &= Check(seven && seven->ToStr() == u"7", "the number read back differs");
    ok &= Check(!jotwick::RefCast<jotwick::CLong>(table->GetItem(u"list")),
                "a list taken for a number");

    Names names;
    ok &= Check(log.Walk(names) && names.names == u"TEXT_SECTION greeting ", "the walk differs");

    log.GetTextData(u"missing");
    ok &= Check(messages == 1, "no message for a missing tag");

    // An error raised inside the library is caught here by its type.
    try {
        std::u16string message = u"from the host";
        jotwick::Trap(true, message);
        ok &= Check(false, "Trap raised nothing");
    } catch (const jotwick::Error& error) {
        ok &= Check(jotwick::IsTrapError(error) && error.Source() == u"TRAP" &&
                        error.Description() == u"from the host",
                    "the error differs");
    }

    // The UTF-8 face, raising what fails.
    jotwick::Log notes;
    notes.set("greeting", "caf\xC3\xA9");
    ok &= Check(notes.get("greeting") == "caf\xC3\xA9", "the UTF-8 text read back differs");
    bool raised = false;
    try {
        (void)notes.get_bytes("none");
    } catch (const jotwick::Error&) {
        raised = true;
    }
    ok &= Check(raised, "no error for missing bytes");
    const std::string parts = std::to_string(JOTWICK_VERSION_MAJOR) + "." +
                              std::to_string(JOTWICK_VERSION_MINOR) + "." +
                              std::to_string(JOTWICK_VERSION_PATCH);
    ok &= Check(parts == JOTWICK_VERSION, "the version's parts differ from its text");
    return ok ? 0 : 1;
}
