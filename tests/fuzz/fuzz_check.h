#pragma once
// What a fuzz target asserts besides "no crash, no sanitizer report": a property that must hold
// for every input. A broken one aborts, which libFuzzer reports as a crash with the input kept.

#include <cstdio>
#include <cstdlib>

namespace orvela::fuzz {

inline void require(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace orvela::fuzz
