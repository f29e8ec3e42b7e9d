// The runner's and the station's JSON carry each command's response time,
// which differs from run to run: checked here for its form, then taken out,
// so that the rest of the output compares byte for byte.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// text with every command object's `,"elapsed_ms":N.N` taken out. A command
// object ("{\"command\":") without one, or a value that is not a number with
// one decimal, fails the calling test.
std::string WithoutElapsedTimes(const std::string& text);

// The elapsed_ms values of the command objects in text, in order.
std::vector<double> ElapsedTimes(const std::string& text);

}  // namespace test_support
