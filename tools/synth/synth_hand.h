// Synthetic palm prints for demonstrations and tests: a dark hand with ridge
// texture on a white background, fingers up and palm below, as a print of
// the hand shows it.
#pragma once

#include <cstdint>

#include "image_io.h"

namespace talvik::synth {

struct SynthOptions {
    uint32_t seed = 1;
    bool leftHand = false;
    int width = 1200;
    int height = 1500;
};

// Four long fingers with two flexion creases each and the crease where they
// join the palm, a palm with its main creases and a thumb to the side (on
// the left of the image for a right hand). The hand keeps its proportions
// and is fitted into the image whatever its aspect. The seed varies finger
// lengths, positions and angles, a slight turn of the whole hand and the
// texture. The result depends only on the options: the same bytes on every
// machine. The left hand of a seed is the mirror image of its right hand.
// Sizes below 16 pixels on a side are raised to 16; sizes beyond what the
// image files accept (kMaxImageSide, kMaxImagePixels) are lowered to fit.
talvik::io::GreyImage synthesizeHand(const SynthOptions& options);

}  // namespace talvik::synth
