// talvik synth --an2k: a synthetic print as an ANSI/NIST-ITL transaction.
#pragma once

#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "synth/synth_hand.h"

namespace talvik::cli {

struct SynthRecord {
    int index = 0;            // the record's place, the Type-1 record being 1
    std::string compression;  // its compression code
    std::string truthFile;    // written beside the transaction, or empty
};

// Writes `path` as a transaction of a Type-1 and a Type-2 record and one
// Type-15 palm record of the image in each compression the tool writes
// (NONE, PNG, JPEGB at quality 95, and JP2L where JPEG 2000 is written), at
// 500 pixels per inch, position 21 for
// a right hand, 23 for a left one and 20 (unknown) for a picture without a
// hand; with writeTruth, NAME-rN.truth.json beside it for each record.
// False with a reason when a file cannot be written.
bool writeSynthTransaction(const std::string& path, const io::GreyImage& image,
                           const synth::SynthTruth& truth, bool writeTruth,
                           std::vector<SynthRecord>& records, std::string& error);

}  // namespace talvik::cli
