// Decimal text of floating-point numbers, both built on the shortest digits that
// read back to the same double: the plain form that reading errors show and the
// form the JSON writers emit. Pure functions, safe from any thread.
#pragma once

#include <string>

namespace corvanite {

// Plain decimal with a point and never an exponent: 1.5 is "1.5", 1.0 is "1.0",
// 1e19 is "10000000000000000000.0", -0.0 is "-0.0".
std::string format_float_plain(double value);

// The JSON number text of a double: plain decimal with a point for magnitudes
// from 1e-6 up to 1e21 (0.0 is "0.0"), an exponent outside that range ("1e21",
// "1.5e-7"). A value that is not finite has no JSON form and is written as null.
void append_json_double(std::string& out, double value);

}  // namespace corvanite
