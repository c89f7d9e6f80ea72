// How one run of the driver or of the extraction ended. The exports and the
// C++ interface fold every outcome but Ok into their one failure code.
#pragma once

namespace talvik {

enum class Outcome {
    Ok,            // done; for the driver also when no hand was found
    NoMemory,      // an allocation failed: the work raster, a finger or the cut-out
    BadRectangle,  // the rectangle's corners give no cut-out or one beyond the bound
    CutFailed,     // the cut refused its arguments (a null image or output, a side above 2^24)
};

}  // namespace talvik
