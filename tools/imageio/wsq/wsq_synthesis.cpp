#include "imageio/wsq/wsq_synthesis.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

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

    // The outputs in the order the reference decoder writes them: for each
    // high-pass sample one or two low-pass outputs, then as many high-pass
    // additions, each walker's start moving on a sample; then the outputs
    // left at the end of the line.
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

// Four floats side by side. Each lane is computed as a lone float would
// be, with the same rounding at every step, so the vector paths give the
// same bits as the plain loops.
// (__builtin_shufflevector: clang, and GCC from 12.)
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
using F4 = float __attribute__((vector_size(16)));
inline F4 splat(float w) { return F4{w, w, w, w}; }
inline void interleave(F4 even, F4 odd, float* out) {
    const F4 low = __builtin_shufflevector(even, odd, 0, 4, 1, 5);
    const F4 high = __builtin_shufflevector(even, odd, 2, 6, 3, 7);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
}
#else
struct F4 {
    float v[4];
    F4 operator*(const F4& o) const { return {{v[0] * o.v[0], v[1] * o.v[1], v[2] * o.v[2], v[3] * o.v[3]}}; }
    F4 operator+(const F4& o) const { return {{v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3]}}; }
    F4& operator+=(const F4& o) { return *this = *this + o; }
};
inline F4 splat(float w) { return {{w, w, w, w}}; }
inline void interleave(F4 even, F4 odd, float* out) {
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = even.v[i];
        out[2 * i + 1] = odd.v[i];
    }
}
#endif
inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

// One output row of the column pass: the plan's sum for output n, for
// every column at once.
void columnRow(const LinePlan& plan, int n, const float* in, size_t pitch, size_t lanes, float* out) {
    const size_t at = static_cast<size_t>(n) * static_cast<size_t>(plan.stride);
    const int terms = plan.terms[static_cast<size_t>(n)];
    const uint32_t* source = plan.source.data() + at;
    const float* weight = plan.weight.data() + at;
    size_t lane = 0;
    for (; lane + 16 <= lanes; lane += 16) {
        const float* row = in + source[0] * pitch + lane;
        const F4 w0 = splat(weight[0]);
        F4 a = load4(row) * w0, b = load4(row + 4) * w0, c = load4(row + 8) * w0, d = load4(row + 12) * w0;
        for (int t = 1; t < terms; ++t) {
            row = in + source[t] * pitch + lane;
            const F4 w = splat(weight[t]);
            a += load4(row) * w;
            b += load4(row + 4) * w;
            c += load4(row + 8) * w;
            d += load4(row + 12) * w;
        }
        store4(out + lane, a);
        store4(out + lane + 4, b);
        store4(out + lane + 8, c);
        store4(out + lane + 12, d);
    }
    for (; lane + 4 <= lanes; lane += 4) {
        F4 a = load4(in + source[0] * pitch + lane) * splat(weight[0]);
        for (int t = 1; t < terms; ++t) a += load4(in + source[t] * pitch + lane) * splat(weight[t]);
        store4(out + lane, a);
    }
    for (; lane < lanes; ++lane) {
        float a = in[source[0] * pitch + lane] * weight[0];
        for (int t = 1; t < terms; ++t) a += in[source[t] * pitch + lane] * weight[t];
        out[lane] = a;
    }
}

// Along a row, away from its ends, output 2k + p takes the same products as
// output 2(k - 1) + p from samples one further on. Those pairs are computed
// four at a time.
struct RowPlan {
    LinePlan line;
    int firstPair = 0;  // pairs [firstPair, endPair) follow the pattern
    int endPair = 0;
    int evenTerms = 0;
    int oddTerms = 0;
    std::array<int32_t, 256> evenOffset{};  // source - k
    std::array<int32_t, 256> oddOffset{};
    std::array<float, 256> evenWeight{};
    std::array<float, 256> oddWeight{};
};

bool followsPattern(const RowPlan& p, int pair) {
    const LinePlan& line = p.line;
    for (int parity = 0; parity < 2; ++parity) {
        const int n = 2 * pair + parity;
        if (n >= line.length) return false;
        const int terms = parity == 0 ? p.evenTerms : p.oddTerms;
        const int32_t* offset = parity == 0 ? p.evenOffset.data() : p.oddOffset.data();
        const float* weight = parity == 0 ? p.evenWeight.data() : p.oddWeight.data();
        const size_t at = static_cast<size_t>(n) * static_cast<size_t>(line.stride);
        if (line.terms[static_cast<size_t>(n)] != terms) return false;
        for (int t = 0; t < terms; ++t) {
            if (static_cast<int32_t>(line.source[at + static_cast<size_t>(t)]) != offset[t] + pair ||
                std::memcmp(&line.weight[at + static_cast<size_t>(t)], &weight[t], sizeof(float)) != 0)
                return false;
        }
    }
    return true;
}

void findPattern(RowPlan& p) {
    const LinePlan& line = p.line;
    p.firstPair = p.endPair = 0;
    const int middle = line.length / 4;
    if (2 * middle + 1 >= line.length) return;
    for (int parity = 0; parity < 2; ++parity) {
        const int n = 2 * middle + parity;
        const size_t at = static_cast<size_t>(n) * static_cast<size_t>(line.stride);
        const int terms = line.terms[static_cast<size_t>(n)];
        (parity == 0 ? p.evenTerms : p.oddTerms) = terms;
        for (int t = 0; t < terms; ++t) {
            (parity == 0 ? p.evenOffset : p.oddOffset)[static_cast<size_t>(t)] =
                static_cast<int32_t>(line.source[at + static_cast<size_t>(t)]) - middle;
            (parity == 0 ? p.evenWeight : p.oddWeight)[static_cast<size_t>(t)] =
                line.weight[at + static_cast<size_t>(t)];
        }
    }
    int first = middle;
    while (first > 0 && followsPattern(p, first - 1)) --first;
    int end = middle + 1;
    while (followsPattern(p, end)) ++end;
    p.firstPair = first;
    p.endPair = end;
}

void rowOutputs(const LinePlan& line, int from, int to, const float* in, float* out) {
    for (int n = from; n < to; ++n) {
        const size_t at = static_cast<size_t>(n) * static_cast<size_t>(line.stride);
        const int terms = line.terms[static_cast<size_t>(n)];
        float a = in[line.source[at]] * line.weight[at];
        for (int t = 1; t < terms; ++t)
            a += in[line.source[at + static_cast<size_t>(t)]] * line.weight[at + static_cast<size_t>(t)];
        out[n] = a;
    }
}

// One row of the row pass: `in` is the row as halves, `out` the joined row.
void joinRow(const RowPlan& p, const float* in, float* out) {
    int pair = p.firstPair;
    rowOutputs(p.line, 0, 2 * pair, in, out);
    const size_t evenTerms = static_cast<size_t>(p.evenTerms);
    const size_t oddTerms = static_cast<size_t>(p.oddTerms);
    // Eight pairs at a time keep four sums in flight.
    for (; pair + 8 <= p.endPair; pair += 8) {
        const float* base = in + pair;
        F4 w = splat(p.evenWeight[0]);
        F4 even0 = load4(base + p.evenOffset[0]) * w;
        F4 even1 = load4(base + p.evenOffset[0] + 4) * w;
        for (size_t t = 1; t < evenTerms; ++t) {
            w = splat(p.evenWeight[t]);
            even0 += load4(base + p.evenOffset[t]) * w;
            even1 += load4(base + p.evenOffset[t] + 4) * w;
        }
        w = splat(p.oddWeight[0]);
        F4 odd0 = load4(base + p.oddOffset[0]) * w;
        F4 odd1 = load4(base + p.oddOffset[0] + 4) * w;
        for (size_t t = 1; t < oddTerms; ++t) {
            w = splat(p.oddWeight[t]);
            odd0 += load4(base + p.oddOffset[t]) * w;
            odd1 += load4(base + p.oddOffset[t] + 4) * w;
        }
        interleave(even0, odd0, out + 2 * pair);
        interleave(even1, odd1, out + 2 * pair + 8);
    }
    for (; pair + 4 <= p.endPair; pair += 4) {
        const float* base = in + pair;
        F4 even = load4(base + p.evenOffset[0]) * splat(p.evenWeight[0]);
        for (size_t t = 1; t < evenTerms; ++t) even += load4(base + p.evenOffset[t]) * splat(p.evenWeight[t]);
        F4 odd = load4(base + p.oddOffset[0]) * splat(p.oddWeight[0]);
        for (size_t t = 1; t < oddTerms; ++t) odd += load4(base + p.oddOffset[t]) * splat(p.oddWeight[t]);
        interleave(even, odd, out + 2 * pair);
    }
    rowOutputs(p.line, 2 * pair, p.line.length, in, out);
}

}  // namespace

bool planLine(int length, bool highFirst, const Transform& transform, LinePlan& plan) {
    if (length < 2 || transform.lowSize < 1 || transform.highSize < 1) return false;
    return PlanBuilder(length, highFirst, transform, plan).build();
}

bool synthesize(float* plane, int width, const Subbands& subbands, const Transform& transform, float shift,
                float scale, uint8_t* grey, std::string& error) {
    const size_t pitch = static_cast<size_t>(width);
    LinePlan columns;
    auto rows = std::make_unique<RowPlan>();
    // Every region but the whole image is at most a quarter of it; its
    // joined rows wait here until the column pass no longer reads it.
    const Region& largest = subbands.joins[1];
    std::vector<float> joined(static_cast<size_t>(largest.width + 1) *
                              static_cast<size_t>(largest.height + 1));
    std::vector<float> between(pitch);
    std::vector<float> line(pitch);
    bool finite = true;
    for (int node = static_cast<int>(subbands.joins.size()) - 1; node >= 0; --node) {
        const Region& r = subbands.joins[static_cast<size_t>(node)];
        if (!planLine(r.height, r.highFirstInColumns, transform, columns) ||
            !planLine(r.width, r.highFirstInRows, transform, rows->line)) {
            error = "WSQ image too small for its transform";
            return false;
        }
        findPattern(*rows);
        const size_t regionWidth = static_cast<size_t>(r.width);
        float* region = plane + static_cast<size_t>(r.y) * pitch + static_cast<size_t>(r.x);
        for (int n = 0; n < r.height; ++n) {
            columnRow(columns, n, region, pitch, regionWidth, between.data());
            if (node == 0) {
                joinRow(*rows, between.data(), line.data());
                finite &=
                    toGrey(line.data(), regionWidth, shift, scale, grey + static_cast<size_t>(n) * pitch);
            } else {
                joinRow(*rows, between.data(), joined.data() + static_cast<size_t>(n) * regionWidth);
            }
        }
        if (node == 0) break;
        for (int n = 0; n < r.height; ++n)
            std::memcpy(region + static_cast<size_t>(n) * pitch,
                        joined.data() + static_cast<size_t>(n) * regionWidth, regionWidth * sizeof(float));
    }
    if (!finite) {
        error = "damaged WSQ data (a sample is not a number)";
        return false;
    }
    return true;
}

bool toGrey(const float* samples, size_t count, float shift, float scale, uint8_t* out) {
    // The reference adds the 0.5 in double and rounds to float: with 53 bits
    // for 24 that double rounding is the float sum's own rounding, so the
    // float sum gives the same value and lets the loop run on vectors.
    bool number = true;
    for (size_t i = 0; i < count; ++i) {
        const float rounded = (samples[i] * scale + shift) + 0.5f;
        number &= rounded == rounded;
        // Below 0, and not a number, give 0.
        float clamped = rounded >= 0.0f ? rounded : 0.0f;
        clamped = clamped <= 255.0f ? clamped : 255.0f;
        out[i] = static_cast<uint8_t>(static_cast<int>(clamped));
    }
    return number;
}

}  // namespace talvik::io::wsq
