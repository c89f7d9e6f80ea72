/*
 * Runs the detection stages in a fixed order over one shared DetectionWorkspace. The input size
 * and the work raster are stored in it first; the preparation steps follow, and the tracing steps
 * then build the candidate list and narrow it in place. The order matters: the gap line search
 * takes the finger lines found just before it, and the guide counts are handed to the caller from
 * the workspace at the end.
 */
#include "pipeline/detection_pipeline.h"

#include <cstddef>

#include "preparation/find_guide_lines.h"
#include "preparation/smooth_raster.h"
#include "preparation/stretch_lower_half.h"
#include "preparation/suppress_border_columns.h"
#include "tracing/binarize_with_growth.h"
#include "tracing/build_candidates.h"
#include "tracing/clean_runs.h"
#include "tracing/fill_background.h"
#include "tracing/finalize_candidates.h"
#include "tracing/trace_component.h"

namespace talvik {

void setInputGeometry(DetectionWorkspace& workspace, int width, int height) {
    workspace.inputWidth = width;
    workspace.inputHeight = height;
    workspace.halfInputHeight = height >> 1;
    workspace.halfInputWidth = width >> 1;
    // The sum is formed in 64 bits: width and height are each below 2^15 at
    // the exports, but the stage must not overflow for any int.
    workspace.meanInputSize = static_cast<int32_t>(
        (static_cast<int64_t>(width) + static_cast<int64_t>(height)) >> 1);
    // The raster is 1000 columns by 250 rows. A 2000 x 2500 input gives scaleX 2 and scaleY 10,
    // with inverses 0.5 and 0.1; both sizes must be positive, as the inverses divide by them.
    workspace.scaleX = width / 1000.0;
    workspace.scaleY = height / 250.0;
    workspace.invScaleX = 1000.0 / width;
    workspace.invScaleY = 250.0 / height;
}

void loadIntRaster(const uint8_t* source, int sourceWidth, int rows,
                   int32_t* intRaster) {
    // Both limits crop rather than scale, so neither a short source is overread nor the raster
    // overrun.
    const int rowLimit = rows < kRasterHeight ? rows : kRasterHeight;
    const int columnLimit = sourceWidth < kRasterWidth ? sourceWidth : kRasterWidth;
    for (int r = 0; r < rowLimit; ++r) {
        // Source rows advance by sourceWidth but raster rows by kRasterWidth, so the two offsets
        // differ whenever the widths do.
        const uint8_t* sourceRow = source + static_cast<ptrdiff_t>(r) * sourceWidth;
        int32_t* row = intRaster + r * kRasterWidth;
        for (int x = 0; x < columnLimit; ++x) {
            row[x] = sourceRow[x];
        }
    }
}

void detectFingerCandidates(DetectionWorkspace& workspace,
                            const uint8_t* workRaster, int rowLength, int rows,
                            TrackRecord* candidates, int32_t* candidateCount,
                            TrackRecord* fingerGuides, int32_t* fingerGuideCount,
                            TrackRecord* gapGuides, int32_t* gapGuideCount,
                            int width, int height) {
    *candidateCount = 0;
    setInputGeometry(workspace, width, height);
    loadIntRaster(workRaster, rowLength, rows, workspace.intRaster);

    // Preparation: border bands, finger and gap lines, contrast, smoothing.
    suppressBorderColumns(workspace);
    findGuideLines(workspace, fingerGuides, workspace.fingerLines, nullptr,
                   &workspace.fingerLineCount, 4);
    // Has to follow the finger search: it receives those lines, and a last argument one below
    // their count, so 3 for 4 lines.
    findGuideLines(workspace, gapGuides, workspace.gapLines,
                   workspace.fingerLines, &workspace.gapLineCount,
                   workspace.fingerLineCount - 1);
    stretchLowerHalf(workspace);
    smoothRasterRepeated(workspace, 5);

    // Tracing: hand mask, components, candidates.
    binarizeWithGrowth(workspace);
    fillBackground(workspace);
    removeShortDarkRuns(workspace);
    refineRowEdges(workspace);
    // Filled again so that scanCandidates starts from a fill made after the run removal and the
    // edge refinement.
    fillBackground(workspace);
    scanCandidates(workspace, candidates, candidateCount);
    assignFingerSlots(candidateCount, candidates, workspace, fingerGuides,
                      gapGuides);
    filterCandidates(candidates, workspace, candidateCount);
    mergeCandidates(workspace, candidates, candidateCount);

    *fingerGuideCount = workspace.fingerLineCount;
    *gapGuideCount = workspace.gapLineCount;
}

}  // namespace talvik
