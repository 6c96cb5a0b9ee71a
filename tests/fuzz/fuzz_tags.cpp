// Random tag paths and texts through the data methods. Checks that an entry
// stored in place reads back exactly, that listing never fails on a sound
// log, and that Save and Load keep every value read before.
#include "fuzz_support.h"

#include "base/error.h"
#include "log/ilog.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using jotwick::ILog;
using jotwick::fuzz::Check;
using jotwick::fuzz::Scratch;

// Counts the messages a log shows.
class Messages {
public:
    explicit Messages(ILog& log) {
        log.SetMessageHandler([this](std::u16string_view) { ++m_count; });
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    // True when a message was shown since the last call.
    bool Shown() { return std::exchange(m_count, 0) > 0; }

private:
    int m_count = 0;
};

// A text built mostly from a few characters, so that tags meet each other
// (shared parents, repeated names, "/" in odd places), with any UTF-16 code
// unit now and then.
std::u16string FuzzText(FuzzedDataProvider& input, std::size_t most) {
    static constexpr char16_t kCommon[] = u"ab/.1_-:é \r\n\t&<";
    std::u16string text;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, most);
    for (std::size_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
        const auto pick = input.ConsumeIntegral<std::uint8_t>();
        if (pick < 240) {
            text += kCommon[pick % (std::size(kCommon) - 1)];
        } else {
            text += static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
        }
    }
    return text;
}

// Every name listed in a section; no message may be shown.
void List(ILog& log, Messages& messages, bool binary) {
    std::u16string name = binary ? log.GetFirstBinaryTag() : log.GetFirstTextTag();
    while (!name.empty())
        name = binary ? log.GetNextBinaryTag() : log.GetNextTextTag();
    Check(!messages.Shown(), "listing a sound log shows no message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::u16string source = Scratch().File16("source.bin");
    const std::u16string extracted = Scratch().File16("extracted.bin");
    const std::u16string saved = Scratch().File16("saved.xml");

    ILog log;
    Messages messages(log);
    // Tags whose text was read back, to be read again after a reload.
    std::vector<std::u16string> readTags;

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0: { // store in place, then read back exactly
            const std::u16string tag = FuzzText(input, 24);
            const std::u16string text = FuzzText(input, 32);
            log.SetTextDataEx(tag, text, false);
            if (!messages.Shown()) {
                Check(log.GetTextDataEx(tag, true) == text, "a text stored in place reads back");
                Check(!messages.Shown(), "reading a stored text shows no message");
            }
            break;
        }
        case 1: { // store under a unique name
            const std::u16string tag = FuzzText(input, 24);
            log.SetTextDataEx(tag, FuzzText(input, 32), true);
            messages.Shown();
            break;
        }
        case 2: { // read, optional or required
            const std::u16string tag = FuzzText(input, 24);
            const bool required = input.ConsumeBool();
            const std::u16string text = log.GetTextDataEx(tag, required);
            const bool shown = messages.Shown();
            if (!required) Check(!shown, "an optional read shows no message");
            if (!shown) readTags.push_back(tag);
            Check(!shown || text.empty(), "a failed read answers the empty text");
            break;
        }
        case 3: { // store a file, in place or unique; an in-place one reads back
            const std::u16string tag = FuzzText(input, 24);
            const std::string bytes = input.ConsumeRandomLengthString(64);
            const bool unique = input.ConsumeBool();
            jotwick::fuzz::WriteFile(source, bytes);
            log.SetBinaryDataEx(tag, source, unique);
            const bool shown = messages.Shown();
            if (bytes.empty()) Check(shown, "an empty file is refused");
            if (!shown && !unique) {
                log.GetBinaryData(tag, extracted);
                Check(!messages.Shown(), "a stored file can be written out");
                Check(jotwick::fuzz::ReadFile(extracted) == bytes, "a stored file reads back");
            }
            break;
        }
        case 4: // write a file out (often of a tag that does not exist)
            log.GetBinaryData(FuzzText(input, 24), extracted);
            messages.Shown();
            break;
        case 5: List(log, messages, false); break;
        default: List(log, messages, true); break;
        }
    }

    // Every value read before survives Save and Load.
    std::vector<std::u16string> before;
    for (const std::u16string& tag : readTags)
        before.push_back(log.GetTextDataEx(tag, false));
    log.Save(saved);
    ILog reloaded;
    Messages reloadedMessages(reloaded);
    try {
        reloaded.Load(saved);
    } catch (const jotwick::Error&) {
        Check(false, "a saved log must load again");
    }
    for (std::size_t i = 0; i < readTags.size(); ++i) {
        Check(reloaded.GetTextDataEx(readTags[i], false) == before[i],
              "a text survives Save and Load");
    }
    Check(!reloadedMessages.Shown(), "reading a reloaded log shows no message");
    return 0;
}
