// What the log layer's own code beside ilog.cpp reaches of an ILog: its
// document, how a new log begins, and the bookkeeping that a removal needs.
#pragma once

#include "ilog.h"

#include "xml/document.h"

namespace jotwick::detail {

struct ILogAccess {
    // Gives the empty `document` a new log's declaration and empty ROOT, and answers ROOT.
    static xml::Node StartNewLog(xml::Document& document);
    // The document that holds the log.
    static xml::Document& DocumentOf(const ILog& log) noexcept;
    // Its ROOT element, or none.
    static xml::Node RootOf(const ILog& log);
    // Its text (binary) section, or none; creates nothing.
    static xml::Node SectionOf(const ILog& log, bool binary);
    // Tells the log that elements left its document.
    static void ElementsLeft(ILog& log) noexcept;
};

} // namespace jotwick::detail
