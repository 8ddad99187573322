// The seed inputs of each fuzz target: small sound archives and sets, made
// with the tests' archive builder and set cutter, in each target's input
// format.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"

namespace qzs::fuzz {

struct Seed {
    std::string name;
    Bytes input;
};

// target: "locate", "span", "unspan" or "verify"; empty for any other name.
std::vector<Seed> SeedsFor(const std::string& target);

}  // namespace qzs::fuzz
