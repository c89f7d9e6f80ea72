#pragma once

#include <cstdint>

#include "core/detection_workspace.h"

namespace talvik {

// `times` separable [1 2 1] / 4 smoothings (rows from intRaster into
// byteRaster, then columns back into intRaster), in one sweep that keeps the
// rows between the applications in cache, through the workspace's kernels.
// The sweep's rings live in the workspace's preparation scratch.
void smoothRasterRepeated(DetectionWorkspace& workspace, int times);

// One smoothing.
void smoothRaster(DetectionWorkspace& workspace);

// The same smoothings one after the other, cell by cell: the reference of
// smoothRasterRepeated.
void smoothRasterReference(DetectionWorkspace& workspace, int times);

// The reference kernels and the kernels of each level (PreparationKernels' four
// smooth passes). After a column pass every value is at most 254, which is
// why the later passes may work on bytes.
void smoothRowFromCellsReference(const int32_t* in, uint8_t* out);
void smoothRowFromBytesReference(const uint8_t* in, uint8_t* out);
void smoothColumnToBytesReference(const uint8_t* above, const uint8_t* centre,
                                  const uint8_t* below, uint8_t* out);
void smoothColumnToCellsReference(const uint8_t* above, const uint8_t* centre,
                                  const uint8_t* below, int32_t* out);
void smoothRowFromCellsSse2(const int32_t* in, uint8_t* out);
void smoothRowFromBytesSse2(const uint8_t* in, uint8_t* out);
void smoothColumnToBytesSse2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             uint8_t* out);
void smoothColumnToCellsSse2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             int32_t* out);
void smoothRowFromCellsAvx2(const int32_t* in, uint8_t* out);
void smoothRowFromBytesAvx2(const uint8_t* in, uint8_t* out);
void smoothColumnToBytesAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             uint8_t* out);
void smoothColumnToCellsAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                             int32_t* out);
void smoothRowFromCellsAvx512(const int32_t* in, uint8_t* out);
void smoothRowFromBytesAvx512(const uint8_t* in, uint8_t* out);
void smoothColumnToBytesAvx512(const uint8_t* above, const uint8_t* centre,
                               const uint8_t* below, uint8_t* out);
void smoothColumnToCellsAvx512(const uint8_t* above, const uint8_t* centre,
                               const uint8_t* below, int32_t* out);

}  // namespace talvik
