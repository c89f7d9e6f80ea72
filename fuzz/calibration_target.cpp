// The calibration file's reader on any text, and the score of what it
// accepts on measures at their extremes. What must hold: a refusal says
// why, and an accepted calibration scores 0 to 100 whatever the measures.
#include <talvik/talvik.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "fuzz_targets.h"

namespace talvik::fuzz {

namespace {

void setMeasure(double& measure, double v) { measure = v; }
void setMeasure(int& measure, double v) { measure = static_cast<int>(std::fmax(-4, std::fmin(4, v))); }
void setMeasure(bool& measure, double v) { measure = v > 0; }

}  // namespace

int calibrationTarget(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Calibration calibration;
    std::string error;
    if (!Calibration::parse(text, calibration, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const double values[] = {0, 1, -1, 1e308, -1e308, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double v : values) {
        Result result;
        result.status = TALVIK_OK;
        result.handFound = true;
        QualityMeasures& m = result.quality.measures;
        // Every measure, from the one list of them: a new one is fuzzed too.
#define TALVIK_SET_MEASURE(type, member, name) setMeasure(m.member, v);
        TALVIK_QUALITY_MEASURES(TALVIK_SET_MEASURE)
#undef TALVIK_SET_MEASURE
        result.quality.score = 50;
        calibration.apply(result);
        if (result.quality.score < 0 || result.quality.score > 100) std::abort();
        if (result.quality.score < calibration.reviewBelow && !result.quality.review) std::abort();
    }
    return 0;
}

}  // namespace talvik::fuzz
