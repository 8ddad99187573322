// Where a join writes, and how its archive takes its name: the join goes
// into a file of its own beside the final name, and an existing file at the
// target stays exactly as it was until the joined archive is complete.
#pragma once

#include <string>

#include "boundary/TSpanning.h"

namespace qzs::unspan {

struct OutputPlan {
    std::string target;     // as the caller gave it
    std::string finalName;  // the joined archive's name
    std::string joinName;   // the file the join writes, beside finalName: a new, empty one
};

// Chooses the names from the target the caller gave: a directory (or an
// empty target) gets a new temporary name in it; the extension becomes
// ".zip". The join's file is made, and nothing else is touched. Raises 367
// when no temporary name can be made in a target directory, and 349 when
// the join's file cannot be made beside a target file, or the final name
// is that of a directory.
OutputPlan PlanOutput(TSpanning& spanning, std::string target);

// The joined archive, complete and closed at joinName, takes its final
// name. Existing files at the final name and at the target go to the
// recycle bin first, as they always have. Raises 422 when the file at the
// final name will not go (it is left as it was, and nothing else is
// touched), and 423 when the archive cannot take the name. keep is set once
// the archive must stay at joinName should anything fail: an existing file
// has gone to the recycle bin, or the archive could not take its name.
void PutInPlace(TSpanning& spanning, const OutputPlan& plan, bool& keep);

}  // namespace qzs::unspan
