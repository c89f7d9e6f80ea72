#include "imageio/wsq/wsq_synthesis.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace talvik::io::wsq {

namespace {

// A position walking through one half of a line, which turns at the half's
// ends: there it either takes the edge sample once more (the half-sample
// symmetric extension) or turns back at once (the whole-sample one), as the
// flags say for each end.
struct Walker {
    int position = 0;
    int step = -1;
    bool repeatFirst = false;
    bool repeatLast = false;
    int last = 0;

    void turnAtEnds() {
        if (position == 0) {
            step = repeatFirst ? 0 : 1;
            repeatFirst = false;
        }
        if (position == last) {
            step = repeatLast ? 0 : -1;
            repeatLast = false;
        }
    }
    // The start of the next output pair moves on one sample, turning only at
    // the first end.
    void moveStart() {
        if (position == 0) {
            step = repeatFirst ? 0 : 1;
            repeatFirst = false;
        }
        position += step;
    }
};

class PlanBuilder {
public:
    PlanBuilder(int length, bool highFirst, const Transform& transform, LinePlan& plan)
        : plan_(plan), transform_(transform), length_(length) {
        lowLength_ = (length + 1) / 2;
        highLength_ = length / 2;
        lowBase_ = highFirst ? highLength_ : 0;
        highBase_ = highFirst ? 0 : lowLength_;
        plan.length = length;
        plan.stride = (transform.lowSize + 1) / 2 + (transform.highSize + 1) / 2;
        plan.terms.assign(static_cast<size_t>(length), 0);
        plan.source.assign(static_cast<size_t>(length) * static_cast<size_t>(plan.stride), 0);
        plan.weight.assign(plan.source.size(), 0.0f);
        set_.assign(static_cast<size_t>(length), false);
    }

    bool build() {
        const bool odd = length_ % 2 == 1;
        const int lowSize = transform_.lowSize;
        const int highSize = transform_.highSize;
        Walker low{(lowSize - 1) / 4, -1, false, !odd, lowLength_ - 1};
        Walker high{(highSize + 1) / 4 - 1, -1, true, odd, highLength_ - 1};
        const int lowFirstTap = ((lowSize - 1) / 2) % 2;
        const int highFirstTap = ((highSize + 1) / 2) % 2;
        int lowTap = lowFirstTap;
        int highTap = highFirstTap;
        for (int pair = 0; pair < highLength_; ++pair) {
            for (int tap = lowTap; tap >= 0; --tap) lowOutput(low, tap);
            low.moveStart();
            lowTap = 1;
            for (int tap = highTap; tap >= 0; --tap) highOutput(high, tap);
            high.moveStart();
            highTap = 1;
        }
        const int lowStop = odd ? lowFirstTap : lowFirstTap + 1;
        for (int tap = 1; tap >= lowStop; --tap) lowOutput(low, tap);
        const int highStop = odd ? highFirstTap : highFirstTap + 1;
        for (int tap = 1; tap >= highStop; --tap) highOutput(high, tap);
        return ok_ && std::all_of(set_.begin(), set_.end(), [](bool set) { return set; });
    }

private:
    // A low-pass product starts its output's sum (replacing whatever was
    // there); a high-pass one adds to it, to the zero the first two outputs
    // start from when nothing was there.
    void put(int output, bool highHalf, int position, float weight, bool starts) {
        const int halfLength = highHalf ? highLength_ : lowLength_;
        if (!ok_ || output >= length_ || position < 0 || position >= halfLength) {
            ok_ = false;
            return;
        }
        const size_t o = static_cast<size_t>(output);
        if (starts) {
            plan_.terms[o] = 0;
        } else if (!set_[o] && output > 1) {
            ok_ = false;
            return;
        }
        set_[o] = true;
        if (plan_.terms[o] >= plan_.stride) {
            ok_ = false;
            return;
        }
        const size_t at = o * static_cast<size_t>(plan_.stride) + plan_.terms[o]++;
        plan_.source[at] = static_cast<uint32_t>((highHalf ? highBase_ : lowBase_) + position);
        plan_.weight[at] = weight;
    }

    void lowOutput(const Walker& start, int tap) {
        Walker w = start;
        put(lowOutput_, false, w.position, transform_.low[static_cast<size_t>(tap)], true);
        for (int i = tap + 2; i < transform_.lowSize; i += 2) {
            w.turnAtEnds();
            w.position += w.step;
            put(lowOutput_, false, w.position, transform_.low[static_cast<size_t>(i)], false);
        }
        ++lowOutput_;
    }

    void highOutput(const Walker& start, int tap) {
        Walker w = start;
        for (int i = tap; i < transform_.highSize; i += 2) {
            w.turnAtEnds();
            put(highOutput_, true, w.position, transform_.high[static_cast<size_t>(i)], false);
            w.position += w.step;
        }
        ++highOutput_;
    }

    LinePlan& plan_;
    const Transform& transform_;
    int length_;
    int lowLength_ = 0;
    int highLength_ = 0;
    int lowBase_ = 0;
    int highBase_ = 0;
    int lowOutput_ = 0;
    int highOutput_ = 0;
    bool ok_ = true;
    std::vector<bool> set_;
};

// One output sample of `lanes` lines side by side: rows[t][lane] * weight[t]
// summed in t order for each lane.
template <int Lanes>
inline void sumLanes(const float* const* rows, const float* weight, int terms, size_t lane, float* out) {
    float sum[Lanes];
    const float* first = rows[0] + lane;
    for (int l = 0; l < Lanes; ++l) sum[l] = first[l] * weight[0];
    for (int t = 1; t < terms; ++t) {
        const float* row = rows[t] + lane;
        const float w = weight[t];
        for (int l = 0; l < Lanes; ++l) sum[l] += row[l] * w;
    }
    for (int l = 0; l < Lanes; ++l) out[lane + static_cast<size_t>(l)] = sum[l];
}

// Applies the plan to `lanes` lines whose samples are rows of `in` (a row
// every inStride floats), writing rows of `out`.
void applyPlan(const LinePlan& plan, const float* in, size_t inStride, float* out, size_t outStride,
               size_t lanes) {
    std::array<const float*, 256> rows{};
    for (int n = 0; n < plan.length; ++n) {
        const size_t at = static_cast<size_t>(n) * static_cast<size_t>(plan.stride);
        const int terms = plan.terms[static_cast<size_t>(n)];
        for (int t = 0; t < terms; ++t) rows[static_cast<size_t>(t)] = in + plan.source[at + static_cast<size_t>(t)] * inStride;
        const float* weight = plan.weight.data() + at;
        float* row = out + static_cast<size_t>(n) * outStride;
        size_t lane = 0;
        for (; lane + 32 <= lanes; lane += 32) sumLanes<32>(rows.data(), weight, terms, lane, row);
        for (; lane + 8 <= lanes; lane += 8) sumLanes<8>(rows.data(), weight, terms, lane, row);
        for (; lane < lanes; ++lane) sumLanes<1>(rows.data(), weight, terms, lane, row);
    }
}

// Rows are filtered a strip at a time, turned so that the strip's rows are
// the lanes.
constexpr size_t kStripRows = 16;

}  // namespace

bool planLine(int length, bool highFirst, const Transform& transform, LinePlan& plan) {
    if (length < 2 || transform.lowSize < 1 || transform.highSize < 1) return false;
    return PlanBuilder(length, highFirst, transform, plan).build();
}

bool synthesize(float* plane, float* work, int width, int height, const Subbands& subbands,
                const Transform& transform, std::string& error) {
    (void)height;
    const size_t pitch = static_cast<size_t>(width);
    LinePlan columns;
    LinePlan rows;
    std::vector<float> strip;
    std::vector<float> joined;
    for (int node = static_cast<int>(subbands.joins.size()) - 1; node >= 0; --node) {
        const Region& r = subbands.joins[static_cast<size_t>(node)];
        if (!planLine(r.height, r.highFirstInColumns, transform, columns) ||
            !planLine(r.width, r.highFirstInRows, transform, rows)) {
            error = "WSQ image too small for its transform";
            return false;
        }
        const size_t offset = static_cast<size_t>(r.y) * pitch + static_cast<size_t>(r.x);
        float* region = plane + offset;
        float* between = work + offset;
        const size_t regionWidth = static_cast<size_t>(r.width);
        applyPlan(columns, region, pitch, between, pitch, regionWidth);

        strip.assign(regionWidth * kStripRows, 0.0f);
        joined.assign(regionWidth * kStripRows, 0.0f);
        for (size_t y0 = 0; y0 < static_cast<size_t>(r.height); y0 += kStripRows) {
            const size_t count = std::min(kStripRows, static_cast<size_t>(r.height) - y0);
            for (size_t k = 0; k < count; ++k) {
                const float* line = between + (y0 + k) * pitch;
                for (size_t i = 0; i < regionWidth; ++i) strip[i * kStripRows + k] = line[i];
            }
            applyPlan(rows, strip.data(), kStripRows, joined.data(), kStripRows, kStripRows);
            for (size_t k = 0; k < count; ++k) {
                float* line = region + (y0 + k) * pitch;
                for (size_t i = 0; i < regionWidth; ++i) line[i] = joined[i * kStripRows + k];
            }
        }
    }
    return true;
}

}  // namespace talvik::io::wsq
