// Kernel loops that the SSE2, AVX2 and AVX-512 levels share, written once
// over the width of their vectors: each level's file instantiates them with
// its own lanes (lanes_sse2.h, lanes_avx2.h, lanes_avx512.h), compiled for
// that level. Internal
// linkage, so that no instance compiled for one level stands in for another.
#pragma once

#include <cstdint>

namespace talvik {
namespace {

// Sum of `count` cells, each sign-extended (Signed) or read as unsigned and
// widened to 64 bits, Lanes::kInts cells at a time.
template <typename Lanes, bool Signed>
auto sumCellsOver(const int32_t* cells, int count) {
    using Sum = typename Lanes::template Sum<Signed>;
    typename Lanes::Vector wide = Lanes::zero();
    int i = 0;
    for (; i + Lanes::kInts <= count; i += Lanes::kInts) {
        const typename Lanes::Vector v = Lanes::load(cells + i);
        const typename Lanes::Vector high = Signed ? Lanes::signOf(v) : Lanes::zero();
        wide = Lanes::add64(wide, Lanes::add64(Lanes::lowHalfWith(v, high),
                                               Lanes::highHalfWith(v, high)));
    }
    Sum sum = Lanes::template sum64<Signed>(wide);
    for (; i < count; ++i) {
        if constexpr (Signed) {
            sum += cells[i];
        } else {
            sum += static_cast<uint32_t>(cells[i]);
        }
    }
    return sum;
}

// Cells below `limit`: each lane counts down by one (-1) per cell below.
template <typename Lanes>
int countBelowOver(const int32_t* cells, int count, int32_t limit) {
    typename Lanes::Vector counts = Lanes::zero();
    const typename Lanes::Vector bound = Lanes::fill32(limit);
    int i = 0;
    for (; i + Lanes::kInts <= count; i += Lanes::kInts) {
        counts = Lanes::add32(counts, Lanes::greater32(bound, Lanes::load(cells + i)));
    }
    int below = -Lanes::sum32(counts);
    for (; i < count; ++i) {
        if (cells[i] < limit) {
            ++below;
        }
    }
    return below;
}

}  // namespace
}  // namespace talvik
