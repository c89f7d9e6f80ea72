// The options segment and evaluate share: the declared hand, the polarity,
// the mirror image and the worker threads, with the thread count's default.
#pragma once

#include "batch/process_image.h"
#include "commands/option_table.h"

namespace talvik::cli {

// Each context holds about 21 MB; beyond a few threads a batch gains
// little more than memory use.
int defaultThreads();

// handFromTruth, when given, lets --hand take "truth" as well (evaluate:
// each image's hand as its truth file says).
void addSegmentationOptions(OptionTable& table, SegmentOptions& options, int& threads,
                            bool* handFromTruth = nullptr);

}  // namespace talvik::cli
