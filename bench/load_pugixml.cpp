// bench_load's anchor: pugixml's DOM load of a file in a process of its own, which then ends as a
// program ends, its document freed. Exits 1 when the file does not load.
//
//   load_pugixml FILE
#include <pugixml.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_pugixml FILE\n");
        return 2;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(
        argv[1], pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata);
    if (!result) {
        std::fprintf(stderr, "load_pugixml: %s: %s\n", argv[1], result.description());
        return 1;
    }
    return 0;
}
