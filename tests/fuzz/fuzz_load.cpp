// Bytes as a log file: Load must accept or refuse them cleanly; whatever it
// accepts must survive every read operation and Save, what Save writes must
// load again and save to the same bytes, and entries added to it must survive
// another Save and Load.
#include "fuzz_support.h"

#include "base/error.h"
#include "log/ilog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using jotwick::ILog;
using jotwick::fuzz::Check;
using jotwick::fuzz::Scratch;

// Walks both sections as a user would: every listed name is read back.
void ReadEverything(ILog& log) {
    std::vector<std::u16string> names;
    for (std::u16string name = log.GetFirstTextTag(); !name.empty(); name = log.GetNextTextTag()) {
        names.push_back(name);
    }
    for (const std::u16string& name : names)
        log.GetTextDataEx(name, false);
    names.clear();
    for (std::u16string name = log.GetFirstBinaryTag(); !name.empty();
         name = log.GetNextBinaryTag()) {
        names.push_back(name);
    }
    const std::u16string extracted = Scratch().File16("extracted.bin");
    for (const std::u16string& name : names)
        log.GetBinaryData(name, extracted);
}

// Entries added to whatever was loaded (a foreign namespace for dt, odd
// sections, mixed content) must read back after Save and Load.
void WriteAndReload(ILog& log) {
    static constexpr std::u16string_view kText = u" \r\nadded & <kept>\r";
    const std::string bytes("\0\xFF added", 8);
    const std::u16string source = Scratch().File16("source.bin");
    const std::u16string extracted = Scratch().File16("extracted.bin");
    const std::u16string saved = Scratch().File16("written.xml");
    jotwick::fuzz::WriteFile(source, bytes);

    int messages = 0;
    log.SetMessageHandler([&messages](std::u16string_view) { ++messages; });
    log.SetTextDataEx(u"fuzz/text", kText, false);
    log.SetBinaryDataEx(u"fuzz/file", source, false);
    if (messages > 0) return; // a log without ROOT takes no entries
    log.Save(saved);

    ILog reloaded;
    reloaded.SetMessageHandler([&messages](std::u16string_view) { ++messages; });
    try {
        reloaded.Load(saved);
    } catch (const jotwick::Error&) {
        Check(false, "a log with added entries must load again");
    }
    Check(reloaded.GetTextDataEx(u"fuzz/text", true) == kText, "an added text reads back");
    reloaded.GetBinaryData(u"fuzz/file", extracted);
    Check(messages == 0, "added entries read back without a message");
    Check(jotwick::fuzz::ReadFile(extracted) == bytes, "an added file reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string input = Scratch().File16("input.xml");
    const std::u16string first = Scratch().File16("first.xml");
    const std::u16string second = Scratch().File16("second.xml");
    jotwick::fuzz::WriteFile(input, std::string_view(reinterpret_cast<const char*>(data), size));

    ILog log;
    log.SetMessageHandler([](std::u16string_view) {});
    try {
        log.Load(input);
    } catch (const jotwick::Error&) {
        return 0; // refused cleanly
    }
    // Save before reading: reading creates missing sections.
    log.Save(first);
    ReadEverything(log);

    ILog reloaded;
    reloaded.SetMessageHandler([](std::u16string_view) {});
    try {
        reloaded.Load(first);
    } catch (const jotwick::Error&) {
        Check(false, "a saved log must load again");
    }
    reloaded.Save(second);
    Check(jotwick::fuzz::ReadFile(first) == jotwick::fuzz::ReadFile(second),
          "saving a reloaded log must give the same bytes");
    WriteAndReload(reloaded);
    return 0;
}
