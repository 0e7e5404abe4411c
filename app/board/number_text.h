#pragma once
// Text of 64-bit floats as the snapshot format and the text forms write them: the shortest
// decimal that reads back to the same value, always with a decimal point or an exponent
// (1 → "1.0", 1e-7 → "1e-7", 1e21 → "1e+21", 0.000001 → "0.000001"). Plain notation is used
// for decimal exponents from -6 to 20, exponent notation outside, as the snapshot files that
// already exist were written.

#include <QString>

#include <string>

namespace orvela::board {

// Appends the text of a finite value; returns false (appending nothing) for NaN or infinity,
// which JSON cannot carry.
[[nodiscard]] bool appendShortestDouble(std::string& out, double value);

// The same text as a QString; "NaN", "Infinity" and "-Infinity" for the non-finite values.
[[nodiscard]] QString shortestDoubleText(double value);

}  // namespace orvela::board
