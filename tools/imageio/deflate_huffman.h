// A zlib stream of PNG rows coded with Huffman codes alone. Ridge texture
// has almost no repeated strings: on cut-outs of prints, string matching
// (zlib at any level, libdeflate) saves 0.2 % of the bytes and costs five
// times the time of coding each byte with a code fitted to its block. So
// every block of rows gets the "sub" filter and a dynamic Huffman code of
// its own literals, and no back-references at all; a block whose code would
// not beat its raw bytes is stored instead, and a block that is mostly one
// value (flat or drawn rows, where a code cannot spend less than a bit on a
// byte) goes to zlib's run-length matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/deflate_bits.h"

namespace talvik::io::detail {

// Appends to out the zlib stream (RFC 1950, deflate blocks of RFC 1951) of
// the filtered rows of an image of width x height pixels of `channels`
// bytes each (1 grey, 3 RGB), rows `stride` bytes apart: each row as PNG
// lays it out, a filter type byte then the row. With subFilter each row is
// filtered with "sub" (every byte minus the one a pixel before it), without
// it the rows go unfiltered. Throws std::bad_alloc when out grows past
// memory.
void deflateRowsHuffman(const uint8_t* pixels, int width, int height, int channels,
                        size_t stride, bool subFilter, std::vector<uint8_t>& out);

}  // namespace talvik::io::detail
