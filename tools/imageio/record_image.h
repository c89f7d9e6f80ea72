// The image of one record, decoded by the codec its compression code names.
#pragma once

#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "imageio/an2k/transaction.h"

namespace talvik::io::an2k {

struct RecordImage {
    ReadResult read;  // the 8-bit grey pixels, or the record's error
    // Disagreements that did not stop the reading, for example a size in
    // the fields other than the image's own.
    std::vector<std::string> warnings;
    // The record's resolution, which wins over what the image says; 0 when
    // the record gives none.
    double ppiX = 0;
    double ppiY = 0;
};

// The image's own size from its header (WSQ frame, JPEG frame, PNG IHDR,
// JPEG 2000 SIZ; the fields for uncompressed data); false when the
// header cannot be read. No pixel is decoded.
bool recordImageSize(const Record& record, int& width, int& height);

// Decodes the record's image. The image must be what the compression code
// says (a JPEG in a WSQ record is an error); its own header gives the size
// when the fields disagree, with a warning. Uncompressed records take their
// size from the fields, checked against the bytes present.
RecordImage decodeRecordImage(const Record& record, const ReadLimits& limits = {});

}  // namespace talvik::io::an2k
