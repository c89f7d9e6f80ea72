// ANSI/NIST-ITL transactions in the traditional encoding: the records of a
// file and the fields of its image records, read as views into the file's
// bytes (the caller keeps the bytes while it uses the records).
//
// The Type-1 record's content field (1.003) says which records follow;
// each is found at the end of the one before it, by its own length: tagged
// records by their field .001, binary records (Types 3 to 8) by their first
// four bytes. Records whose contents are not images for this tool (Types 2,
// 9, 10, 16, 17, 99, ...) are listed and skipped. Images are held by the
// binary Types 3 to 6 and the tagged Types 13, 14 and 15.
//
// Damage is reported, never guessed around: a record that cannot be read
// has an error of one line and the others keep theirs; a file whose walk
// breaks (a record cut short, a length past the end, a record that does not
// end where its length says) keeps the records before the break and gives
// the reason in Transaction::error. Memory stays in proportion to the file:
// one small record per record found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvik::io::an2k {

enum class Compression {
    None,              // uncompressed 8-bit grey, row by row
    Wsq,               // WSQ20 (also written WSQ); binary code 1
    JpegBaseline,      // JPEGB; binary code 2
    JpegLossless,      // JPEGL; binary code 3
    Jpeg2000,          // JP2; binary code 4
    Jpeg2000Lossless,  // JP2L; binary code 5
    Png,               // PNG; binary code 6
    Unknown,           // any other code
};

// The code as the tagged records write it ("NONE", "WSQ20", "JPEGB", ...).
const char* compressionName(Compression compression);

struct Record {
    int index = 0;  // place in the file, the Type-1 record being 1
    int type = 0;
    size_t offset = 0;  // of the record's first byte in the file
    size_t length = 0;  // its declared length, within the file
    int idc = -1;       // image designation character; -1 when absent
    bool image = false;  // Types 3 to 6, 13, 14, 15

    // The image fields (records with image = true).
    int impression = -1;  // impression type (.003, binary IMP)
    int position = -1;    // first finger (.013 FGP) or palm (.013 PLP) position; -1 none
    int width = 0;        // as the fields say (.006/.007, binary HLL/VLL)
    int height = 0;
    int scaleUnits = -1;  // .008: 0 none (aspect only), 1 per inch, 2 per cm; -1 absent
    int scaleX = 0;       // .009/.010
    int scaleY = 0;
    int bitsPerPixel = 8;
    // Pixels per inch from the fields (0 when they do not say).
    double ppiX = 0;
    double ppiY = 0;
    std::string compressionCode;  // as written, for messages and listings
    Compression compression = Compression::Unknown;
    const uint8_t* data = nullptr;  // the image's bytes, inside the file
    size_t dataSize = 0;

    std::string error;  // non-empty: this record cannot be used
    std::vector<std::string> warnings;
};

struct Transaction {
    bool ok = false;     // false: not a transaction at all, or its Type-1 record unreadable
    std::string error;   // why the walk stopped early or failed; empty when it went through
    std::string version;  // 1.002, as written
    double nativePpi = 0;  // 1.011 in pixels per inch; 0 when absent or 0
    std::vector<Record> records;  // the Type-1 record first
    std::vector<std::string> warnings;
};

// True when the bytes start like a transaction ("1.001:" and a digit, with
// the tag's number written in any width); 16 bytes are enough.
bool looksLikeTransaction(const uint8_t* data, size_t size);

Transaction parseTransaction(const uint8_t* data, size_t size);

// The hand a position code gives: 'R', 'L' or 0 (none, unknown, both).
// Finger positions for Types 3 to 6, 13 and 14, palm positions for Type 15.
char handOfPosition(int type, int position);

// The records segmented when none are chosen: Type-15 records of the full
// palms (21, 23, and 83, 84 with the writer's palm), the upper palms (26,
// 28) and the unknown palm (20).
bool isDefaultPalmRecord(const Record& record);

}  // namespace talvik::io::an2k
