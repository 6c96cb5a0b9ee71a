#include <jotwick/log/ilog.h>
#include <jotwick/support/cstring.h>
#include <jotwick/support/text.h>

#include <cstdio>

int main() {
    jotwick::Ref<jotwick::CString> text = jotwick::NewCString(u"  consumer  ");
    jotwick::ILog log;
    log.SetTextData(u"greeting", text->Trim()->m_value);
    const std::u16string back = log.GetTextData(u"greeting");
    std::puts(jotwick::ToUtf8(back).c_str());
    return back == u"consumer" ? 0 : 1;
}
