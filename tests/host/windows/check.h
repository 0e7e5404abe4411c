#pragma once
// The checks of the Windows test programs that run under Wine (no test framework is built for
// Windows here): each failed check prints where it failed; the program exits with 1 if any did.

#include <cstdio>

namespace orvela::testing {
inline int checks = 0;
inline int failures = 0;

inline int checkResult() {
    std::printf("%d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
}  // namespace orvela::testing

#define CHECK(condition)                                                       \
    do {                                                                       \
        ++::orvela::testing::checks;                                           \
        if (!(condition)) {                                                    \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++::orvela::testing::failures;                                     \
        }                                                                      \
    } while (false)
