// A parse handler that writes the events it receives down as lines of text,
// so that two readings of the same bytes compare as strings: the fast
// reader's and expat's. Adjacent pieces of character data make one line.
#pragma once

#include "xml/fast_reader.h"
#include "xml/file_source.h"
#include "xml/parser.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace jotwick::testing {

class EventRecorder final : public xml::detail::ParseHandler {
public:
    // `stopAfter`: answers false to that event (1: the first), to test a handler that stops.
    explicit EventRecorder(std::size_t stopAfter = 0) noexcept : m_stopAfter(stopAfter) {}

    // The events, one a line; texts as [length]bytes, so that any byte shows.
    const std::string& Events() const noexcept { return m_events; }
    std::size_t Restarts() const noexcept { return m_restarts; }

    bool XmlDeclaration() override { return Add("declaration"); }
    bool Doctype() override { return false; } // refused, as the document builder does
    bool StartElement(std::string_view name, std::string_view uri,
                      std::span<const xml::detail::ParsedAttribute> attributes) override {
        std::string line = "start " + Quoted(name) + Quoted(uri);
        for (const auto& attribute : attributes) {
            line += " " + Quoted(attribute.qualifiedName) + Quoted(attribute.localName) +
                    Quoted(attribute.namespaceUri) + "=" + Quoted(attribute.value);
        }
        return Add(line);
    }
    bool EndElement() override { return Add("end"); }
    bool Characters(std::string_view text) override {
        if (m_inText) {
            m_text.append(text);
            return Count();
        }
        m_inText = true;
        m_text.assign(text);
        return Count();
    }
    bool StartCData() override { return Add("cdata"); }
    bool EndCData() override { return Add("/cdata"); }
    bool Comment(std::string_view text) override { return Add("comment " + Quoted(text)); }
    bool ProcessingInstruction(std::string_view target, std::string_view data) override {
        return Add("pi " + Quoted(target) + Quoted(data));
    }
    std::u16string StopReason() const override { return u"stopped by the recorder"; }
    void Restart() override {
        m_events.clear();
        m_text.clear();
        m_inText = false;
        m_count = 0;
        ++m_restarts;
    }

    // The events so far, with the character data not yet followed by another event.
    std::string Finished() {
        Flush();
        return m_events;
    }

private:
    static std::string Quoted(std::string_view text) {
        return "[" + std::to_string(text.size()) + "]" + std::string(text);
    }
    void Flush() {
        if (!m_inText) return;
        m_events += "text " + Quoted(m_text) + "\n";
        m_inText = false;
    }
    bool Count() { return m_stopAfter == 0 || ++m_count < m_stopAfter; }
    bool Add(const std::string& line) {
        Flush();
        m_events += line + "\n";
        return Count();
    }

    std::size_t m_stopAfter;
    std::size_t m_count = 0;
    std::size_t m_restarts = 0;
    std::string m_events;
    std::string m_text;
    bool m_inText = false;
};

// The events expat delivers for `bytes`, and whether it accepts them.
struct ExpatReading {
    bool accepted = false;
    std::string events;
};

inline ExpatReading ReadWithExpat(std::string_view bytes) {
    EventRecorder recorder;
    xml::detail::MemorySource source(bytes);
    xml::detail::ParseFailure failure;
    ExpatReading reading;
    reading.accepted = xml::detail::ParseWithExpat(source, recorder, failure);
    reading.events = recorder.Finished();
    return reading;
}

// The events the fast reader delivers for `bytes` with `scan`, when it accepts them.
inline bool ReadFast(std::string_view bytes, xml::detail::Scan scan, std::string& events) {
    EventRecorder recorder;
    const bool accepted = xml::detail::FastParse(bytes, recorder, scan);
    events = recorder.Finished();
    return accepted;
}

} // namespace jotwick::testing
