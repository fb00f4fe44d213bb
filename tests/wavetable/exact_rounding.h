// The exactly rounded float of a value known in extended precision, and how far that value
// keeps from the nearest float rounding boundary. A value far from every boundary rounds the
// same from any accurate double computation, which is what makes a table the same on every
// platform.
#pragma once

#include <cmath>

namespace wavetest {

// Distance of `exact` from the nearest midpoint between two floats, in units of the float
// spacing there: 0.5 for a value on a float, 0 for one on a midpoint.
inline double boundaryMargin(long double exact) {
    const float f = static_cast<float>(exact);
    const float up = std::nextafter(f, INFINITY);
    const float down = std::nextafter(f, -INFINITY);
    const long double spacing = static_cast<long double>(up) - static_cast<long double>(f);
    const long double above = (static_cast<long double>(f) + up) / 2;
    const long double below = (static_cast<long double>(f) + down) / 2;
    return static_cast<double>(std::fmin(std::fabs(exact - above), std::fabs(exact - below)) / spacing);
}

// A double function is off by at most a few units of 2^-52 of its result, 2^-29 of a float
// step; a margin a thousand times that leaves any accurate C library the same float.
inline constexpr double kSafeMargin = 1.0 / (1 << 19);

} // namespace wavetest
