// bench_load's anchor: the bare expat parse (bare_expat.h, namespaces on) of a file in a process
// of its own. Exits 1 when the file cannot be read or is not well-formed.
//
//   load_expat FILE
#include "bare_expat.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_expat FILE\n");
        return 2;
    }
    if (!jotwick::bench::BareExpat(argv[1], true)) {
        std::fprintf(stderr, "load_expat: %s does not parse\n", argv[1]);
        return 1;
    }
    return 0;
}
