// A zlib stream of unfiltered colour PNG rows, for pictures drawn over a
// grey print (the overlays). Such a picture has a few hundred colours, each
// pixel a function of the grey value under it, and the ridge texture
// repeats: string matching finds most pixels again a few rows up, so codes
// of the bytes alone (what suits grey prints) take twice the size. General
// string matching hashes every byte, which costs 50 ms on the 15 MB of a
// 2000 x 2500 picture; this coder looks for matches only where a pixel
// usually recurs (the pixel to the left, the ones above, the last place the
// same colour and the same pair of pixels were met), one look a pixel or a
// match, and codes each block of about 128 KiB with Huffman codes of its
// own. On such overlays the files come out a few percent smaller than
// libdeflate's level 1, in about its time on one thread; bands of rows
// coded apart share the work among threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace talvik::io::detail {

// Hands the zlib stream (RFC 1950, deflate blocks of RFC 1951) of `size`
// bytes of `lines`, rows of lineBytes bytes each (an unfiltered PNG's rows:
// a filter byte, then the row of 3 bytes a pixel), to `sink` piece by
// piece. Stops and returns false when sink does. Any bytes are coded
// correctly; the guesses about where matches lie only make the stream
// smaller or larger. Bands of rows of about 1 MiB are coded apart, on up
// to `threads` threads; the stream is the same for any number of threads.
// Throws std::bad_alloc when its buffers do not fit.
bool deflatePixelLines(const uint8_t* lines, size_t size, size_t lineBytes, int threads,
                       const std::function<bool(const uint8_t*, size_t)>& sink);

}  // namespace talvik::io::detail
