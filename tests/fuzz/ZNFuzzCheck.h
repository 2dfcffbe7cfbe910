#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with the failed condition on stderr: libFuzzer keeps the
// input that got here as a crash.
#define ZN_FUZZ_CHECK(ACondition)                                                                  \
    do {                                                                                           \
        if (!(ACondition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #ACondition);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
