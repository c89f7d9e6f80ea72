// The synthetic palm prints the speed benchmarks run on, made once per
// process: a right hand of seed 1 at each of the three sizes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "synth/synth_hand.h"

namespace talvik::bench {

inline const talvik::io::GreyImage& palmPrint(int width, int height) {
    static std::map<std::pair<int, int>, talvik::io::GreyImage> images;
    auto found = images.find({width, height});
    if (found == images.end()) {
        found = images
                    .emplace(std::make_pair(width, height),
                             talvik::synth::synthesizeHand(
                                 talvik::synth::SynthOptions{1, false, width, height}))
                    .first;
    }
    return found->second;
}

// The median of a sample of durations, in seconds.
inline double median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle]
                                   : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace talvik::bench
