// A bare expat parse with empty handlers, fed the same way as the document layer
// feeds it: the same parser options, handlers for the same events, the same chunk
// size through XML_GetBuffer, and plain read(2) as the file layer uses. The anchor
// of the benchmarks that set a load beside expat's own work.
#pragma once

#include <expat.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace jotwick::bench {

// True when `path` is read to its end and expat finds it well-formed.
inline bool BareExpat(const std::string& path, bool namespaces) {
    XML_Parser parser =
        namespaces ? XML_ParserCreateNS(nullptr, '\xFF') : XML_ParserCreate(nullptr);
    if (parser == nullptr) return false;
    if (namespaces) {
        XML_SetReturnNSTriplet(parser, XML_TRUE);
        XML_SetStartNamespaceDeclHandler(parser, [](void*, const XML_Char*, const XML_Char*) {});
    }
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetXmlDeclHandler(parser, [](void*, const XML_Char*, const XML_Char*, int) {});
    XML_SetStartDoctypeDeclHandler(
        parser, [](void*, const XML_Char*, const XML_Char*, const XML_Char*, int) {});
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    XML_SetCdataSectionHandler(
        parser, [](void*) {}, [](void*) {});
    XML_SetCommentHandler(parser, [](void*, const XML_Char*) {});
    XML_SetProcessingInstructionHandler(parser, [](void*, const XML_Char*, const XML_Char*) {});
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = file >= 0;
    constexpr int kChunk = 256 * 1024;
    while (ok) {
        void* buffer = XML_GetBuffer(parser, kChunk);
        const ssize_t got = buffer == nullptr ? -1 : read(file, buffer, kChunk);
        if (got < 0) {
            ok = false;
            break;
        }
        ok = XML_ParseBuffer(parser, static_cast<int>(got), got == 0) == XML_STATUS_OK;
        if (got == 0) break;
    }
    if (file >= 0) close(file);
    XML_ParserFree(parser);
    return ok;
}

} // namespace jotwick::bench
