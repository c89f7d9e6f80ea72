// What happens to a picture between the hand and the file: the capture's
// contrast, light, blur, noise and polarity, the camera's mirror and a
// quarter turn; and the pictures without a hand.
#pragma once

#include <cstdint>

#include "imageio/image_io.h"
#include "synth/synth_hand.h"

namespace talvik::synth::detail {

// A picture without a hand of the given scene (not Scene::Hand).
io::GreyImage drawScene(Scene scene, uint32_t seed, int width, int height);

// The capture's effects of the options in their documented order, then the
// quarter turns. With none asked for the picture is left as it is.
void finishCapture(io::GreyImage& image, const SynthOptions& options);

}  // namespace talvik::synth::detail
