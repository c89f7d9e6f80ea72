// The truth file of a labelled image: NAME.truth.json beside NAME.png (or
// any other image file), a JSON object with
//   "hand": "left", "right" or "none" (no hand in the picture), required;
//   "layout": "print" (the default) or "camera", a photo that shows the
//     hand the other way round from a print;
//   "finger_codes": the finger position codes of the long fingers, left to
//     right in the image as a segmentation reports them (optional);
//   "palm_corners": the palm rectangle as four [x, y] points in image
//     pixels, bottom-right, bottom-left, top-left, top-right (optional).
//   "verdict": "right" or "wrong", a person's verdict on the answer of the
//     run the truth was reviewed from (optional; talvik apply writes it);
// Other members are ignored, so a labelling tool may add its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "synth/synth_hand.h"

namespace talvik::synth {

// The largest truth file read: a few hundred bytes is usual.
inline constexpr size_t kTruthFileLimit = size_t{1} << 20;

// NAME.truth.json in the folder of NAME.EXT.
std::filesystem::path truthPathFor(const std::filesystem::path& image);
// NAME-r3.truth.json beside the transaction NAME.an2, for its record 3.
std::filesystem::path truthPathForRecord(const std::filesystem::path& transaction, int record);

std::string truthJson(const SynthTruth& truth);
// False with a reason when the text is not a truth file.
bool parseTruth(std::string_view text, SynthTruth& truth, std::string& error);

bool writeTruthFile(const std::filesystem::path& path, const SynthTruth& truth, std::string& error);
bool readTruthFile(const std::filesystem::path& path, SynthTruth& truth, std::string& error);

}  // namespace talvik::synth
