#include <jotwick/log/ilog.h>
#include <jotwick/log/log.h>
#include <jotwick/support/cstring.h>
#include <jotwick/support/text.h>

#include <cstdio>

int main() {
    jotwick::Ref<jotwick::CString> text = jotwick::NewCString(u"  consumer  ");
    jotwick::ILog log;
    log.SetTextData(u"greeting", text->Trim()->m_value);
    const std::u16string back = log.GetTextData(u"greeting");
    std::puts(jotwick::ToUtf8(back).c_str());

    // The UTF-8 face, raising what fails.
    jotwick::Log notes;
    notes.set("greeting", "caf\xC3\xA9");
    bool raised = false;
    try {
        (void)notes.get_bytes("none");
    } catch (const jotwick::Error&) {
        raised = true;
    }
    return back == u"consumer" && notes.get("greeting") == "caf\xC3\xA9" && raised ? 0 : 1;
}
