// ILog: a tagged data log held as an XML document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace jotwick {

// Shows one message to the user; the default is the platform's message box
// (on Linux, one line on standard error).
using MessageHandler = std::function<void(std::u16string_view text)>;

// Texts and whole files stored under "/"-separated tags, in a text section and
// a binary section, saved to and loaded from an XML file. The data methods
// never fail: they show their errors through the message handler. Save and
// Load raise jotwick::Error.
class ILog {
public:
    // An empty log: the XML declaration and an empty ROOT.
    ILog();
    ~ILog();
    ILog(const ILog&) = delete;
    ILog& operator=(const ILog&) = delete;

    // Writes the log to `fileName`, replacing the file atomically.
    void Save(std::u16string_view fileName);
    // Replaces the log by the file's; on failure the log is unchanged.
    void Load(std::u16string_view fileName);

    // Stores `data` under a unique name made from `tag`.
    void SetTextData(std::u16string_view tag, std::u16string_view data);
    // The text at `tag`; "" and a message when there is none.
    std::u16string GetTextData(std::u16string_view tag);
    // Names of the text section's children, one a call; "" past the last.
    std::u16string GetFirstTextTag();
    std::u16string GetNextTextTag();
    // Stores the bytes of `fileName` under a unique name made from `tag`.
    void SetBinaryData(const std::u16string& tag, const std::u16string& fileName);
    // Writes the bytes stored at `strTag` to `fileName`.
    void GetBinaryData(const std::u16string& strTag, const std::u16string& fileName);
    // Names of the binary section's children, one a call; "" past the last.
    std::u16string GetFirstBinaryTag();
    std::u16string GetNextBinaryTag();
    // Stores `strData` under `strTag`: a unique name, or in place of the first element of that name.
    void SetTextDataEx(std::u16string_view strTag, std::u16string_view strData,
                       bool bCreateUniqueTag);
    // The text at `strTag`; "" when there is none (with a message when required).
    std::u16string GetTextDataEx(std::u16string_view strTag, bool bRequired);
    // Stores the bytes of `fileName` under `strTag`, unique or in place.
    void SetBinaryDataEx(std::u16string_view strTag, std::u16string_view fileName,
                         bool bCreateUniqueTag);

    // Replaces the handler that shows messages; an empty handler restores the default.
    void SetMessageHandler(MessageHandler handler);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace jotwick
