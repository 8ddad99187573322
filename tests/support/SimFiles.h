// The files directly in one directory of the simulated machine, to check
// that a run left no file it should not have (a join's file of a new name).
#pragma once

#include <string>
#include <vector>

#include "platform/sim/SimPlatform.h"

namespace qzs::test {

// directory ends in its separator (C:\out\); the paths come sorted.
inline std::vector<std::string> FilesIn(sim::SimPlatform& sim, const std::string& directory) {
    std::vector<std::string> files;
    for (const std::string& path : sim.ListDisk(sim.DiskAt(directory))) {
        if (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
            path.find('\\', directory.size()) == std::string::npos) {
            files.push_back(path);
        }
    }
    return files;
}

}  // namespace qzs::test
