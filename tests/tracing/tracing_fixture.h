// Small drawn rasters for the tracing stages: a workspace on the heap (it is
// several megabytes) with helpers to draw marks and grey values into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/detection_workspace.h"
#include "core/line_segment.h"
#include "pipeline/kernel_selection.h"

namespace talvik::test {

class TracingTest : public ::testing::Test {
protected:
    TracingTest() : ws_(std::make_unique<DetectionWorkspace>()) {
        useKernels(*ws_, selectedKernels());
    }

    DetectionWorkspace& ws() { return *ws_; }

    uint8_t& mark(int row, int x) { return ws_->byteRaster[row * kRasterWidth + x]; }
    int32_t& grey(int row, int x) { return ws_->intRaster[row * kRasterWidth + x]; }
    RunRecord& run(int row, int k) { return ws_->runGrid[row * kRasterWidth + k]; }

    void fillMarks(uint8_t value) {
        for (int i = 0; i < kRasterSize; ++i) {
            ws_->byteRaster[i] = value;
        }
    }
    // Rows row0..row1 and columns x0..x1, both inclusive.
    void markRect(int row0, int row1, int x0, int x1, uint8_t value) {
        for (int r = row0; r <= row1; ++r) {
            for (int x = x0; x <= x1; ++x) {
                mark(r, x) = value;
            }
        }
    }
    void fillGrey(int32_t value) {
        for (int i = 0; i < kRasterSize; ++i) {
            ws_->intRaster[i] = value;
        }
    }
    void greyRect(int row0, int row1, int x0, int x1, int32_t value) {
        for (int r = row0; r <= row1; ++r) {
            for (int x = x0; x <= x1; ++x) {
                grey(r, x) = value;
            }
        }
    }
    // Writes grey values along a row starting at column x0.
    void greyRow(int row, int x0, const std::vector<int32_t>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            grey(row, x0 + static_cast<int>(i)) = values[i];
        }
    }
    std::vector<uint8_t> marks() const {
        return std::vector<uint8_t>(ws_->byteRaster, ws_->byteRaster + kRasterSize);
    }
    int countMarks(uint8_t value) const {
        int n = 0;
        for (int i = 0; i < kRasterSize; ++i) {
            n += ws_->byteRaster[i] == value ? 1 : 0;
        }
        return n;
    }
    void setInput(int width, int height) {
        ws_->inputWidth = width;
        ws_->inputHeight = height;
        ws_->halfInputHeight = height >> 1;
        ws_->halfInputWidth = width >> 1;
        ws_->meanInputSize = (width + height) >> 1;
        ws_->scaleX = width / 1000.0;
        ws_->scaleY = height / 250.0;
        ws_->invScaleX = 1000.0 / width;
        ws_->invScaleY = 250.0 / height;
    }

private:
    std::unique_ptr<DetectionWorkspace> ws_;
};

// A candidate list of the context's capacity on the heap.
inline std::vector<TrackRecord> candidateList(size_t size = 1000) {
    std::vector<TrackRecord> list(size);
    for (TrackRecord& record : list) {
        resetTrackRecord(record);
    }
    return list;
}

}  // namespace talvik::test
