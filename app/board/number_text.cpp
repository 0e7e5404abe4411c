/*
 * Writes doubles as text: std::to_chars gives the shortest round-trip digits in scientific form,
 * and the digits and exponent are then laid out again in plain or exponent notation.
 * shortestDoubleText wraps it and also names the non-finite values.
 */
#include "app/board/number_text.h"

#include <charconv>
#include <cmath>

namespace orvela::board {

bool appendShortestDouble(std::string& out, double value) {
    if (!std::isfinite(value))
        return false;

    // Shortest round-trip digits from the standard library, then laid out by hand.
    char buf[40];
    // Scientific with no precision gives the shortest round-trip digits, e.g. 1234.5 →
    // "1.2345e+03".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;  // 40 characters always suffice for a double
    const char* p = buf;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    // At most 17 significant digits, so 20 is enough.
    char digits[20];
    int count = 0;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    // "e-07" → -7 (the buffer is not terminated, so parse up to `end` only)
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int magnitude = 0;
    std::from_chars(p, end, magnitude);
    const int exponent = negative ? -magnitude : magnitude;
    // 1.2345e+03 has exponent 3, so point is 4 and the text is "1234.5".
    const int point = exponent + 1;  // digits before the decimal point

    if (point >= -5 && point <= 21) {
        // 1e-6 has point -5: "0." then five zeros then "1" gives "0.000001".
        if (point <= 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(digits, static_cast<std::size_t>(count));
        } else if (point >= count) {
            out.append(digits, static_cast<std::size_t>(count));
            out.append(static_cast<std::size_t>(point - count), '0');
            out.append(".0");
        } else {
            out.append(digits, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits + point, static_cast<std::size_t>(count - point));
        }
        return true;
    }
    // Outside the plain range, e.g. 1e21 → "1e+21", or 1.5e-7 → "1.5e-7".
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out.append(std::to_string(std::abs(exponent)));
    return true;
}

QString shortestDoubleText(double value) {
    // Handled here, since appendShortestDouble refuses non-finite values.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    std::string text;
    (void)appendShortestDouble(text, value);
    // The text holds only digits, signs, '.' and 'e', so Latin-1 keeps it exactly.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace orvela::board
