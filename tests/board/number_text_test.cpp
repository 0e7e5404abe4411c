/*
 * Checks that appendShortestDouble writes the shortest text that reads back to the same double,
 * always with a decimal point or an exponent. It must refuse NaN and infinities.
 */
#include "app/board/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvela::board {
namespace {

TEST(NumberTextTest, ShortestRoundTripWithPointOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain notation covers 0.000001 up to 1e20; 1e-7 and 1e21 already switch to exponent form.
    const Case cases[] = {
        {1, "1.0"},
        {100, "100.0"},
        {-2.5, "-2.5"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {120.25, "120.25"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.25e22, "1.25e+22"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {123456789.125, "123456789.125"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(appendShortestDouble(out, c.value)) << c.text;
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.value) << c.text;
    }
}

TEST(NumberTextTest, NonFiniteValuesAreRefused) {
    std::string out = "x";
    EXPECT_FALSE(appendShortestDouble(out, std::nan("")));
    EXPECT_FALSE(appendShortestDouble(out, std::numeric_limits<double>::infinity()));
    // A refused value leaves the buffer as it was, while shortestDoubleText still gives an
    // infinity a name.
    EXPECT_EQ(out, "x");
    EXPECT_EQ(shortestDoubleText(-std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity"));
}

}  // namespace
}  // namespace orvela::board
