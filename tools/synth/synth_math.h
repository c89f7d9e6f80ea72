// Arithmetic that gives the same bits on every machine, shared by the
// drawings of the synthetic pictures: splitmix64 random numbers, a pixel
// hash, clamped conversions, and sines from a fixed series and table.
#pragma once

#include <cstdint>

namespace talvik::synth::detail {

constexpr double kPi = 3.14159265358979323846;

// ---- Deterministic numbers ----------------------------------------------

struct SplitMix64 {
    uint64_t state;

    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double low, double high) { return low + (high - low) * unit(); }
    // Uniform in [-spread, spread).
    double jitter(double spread) { return range(-spread, spread); }
};

inline uint32_t hash32(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Truncation toward zero of a value clamped into [low, high] first, so that
// no out-of-range or NaN value is ever converted.
inline int toInt(double value, int low, int high) {
    if (!(value > low)) return low;
    if (value >= high) return high;
    return static_cast<int>(value);
}

inline int floorToInt(double value, int low, int high) {
    const int t = toInt(value, low, high);
    return (static_cast<double>(t) > value && t > low) ? t - 1 : t;
}

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// sin(x) for |x| <= pi/2 by its series to x^21: below 1e-17 there.
inline double sinSeries(double x) {
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 10; ++k) {
        term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum = sum + term;
    }
    return sum;
}

// sin for any moderate angle, with the reduction done in fixed steps.
inline double sine(double x) {
    const double turns = x / (2 * kPi);
    const int whole = floorToInt(turns + 0.5, -1000000, 1000000);
    double r = x - static_cast<double>(whole) * (2 * kPi);  // now in [-pi, pi]
    if (r > kPi / 2) r = kPi - r;
    if (r < -kPi / 2) r = -kPi - r;
    return sinSeries(r);
}

inline double cosine(double x) { return sine(x + kPi / 2); }

// One period of the cosine in 1024 steps, for the ridge bands and waves.
struct CosineTable {
    float values[1024];
    CosineTable() {
        for (int i = 0; i < 1024; ++i) values[i] = static_cast<float>(cosine(2 * kPi * i / 1024.0));
    }
    // cos(2 pi turns), turns in (-30000, 30000).
    float operator()(double turns) const {
        const int index = toInt(turns * 1024.0 + 30000.0 * 1024.0, 0, 2000000000);
        return values[index & 1023];
    }
};

inline const CosineTable& cosineTable() {
    static const CosineTable table;
    return table;
}

}  // namespace talvik::synth::detail
