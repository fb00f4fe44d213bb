// Single-precision exponential and sine with the same bits on every platform.
//
// The C libraries' float functions are accurate to about half a unit in the last place but not
// always exactly rounded, and each platform rounds its own few cases otherwise. Taking the
// function in double precision and rounding once to float gives the exactly rounded result
// unless the true value lies within the double function's error of a float rounding boundary;
// for the tables built from these (the shared pitch table, the default band tables) the
// tests check that every value keeps far from such a boundary.
#pragma once

#include <cmath>

namespace pq {

inline float exactExp(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x)));
}

inline float exactSin(float x) {
    return static_cast<float>(std::sin(static_cast<double>(x)));
}

} // namespace pq
