#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. A broken one stops the run with the condition's
// text, which the fuzzer records as a crash together with the input.
#define QG_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
