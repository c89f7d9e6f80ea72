// PNG files written by the project's own deflate coders: grey pictures (the
// cut-outs) with Huffman codes alone after the "sub" filter (see
// deflate_huffman.h), five times faster than zlib's fastest setting for
// files within a few tenths of a percent of its size, and colour pictures
// (the overlays) unfiltered through the matching of deflate_pixels.h.
#include <new>
#include <vector>

#include "imageio/codecs.h"
#include "imageio/deflate_huffman.h"
#include "imageio/deflate_pixels.h"
#include "imageio/png_chunks.h"

namespace talvik::io::detail {

bool writePngHuffman(const std::string& path, const uint8_t* pixels, int width, int height,
                     int channels, std::string& error, const Resolution& resolution) {
    std::vector<uint8_t> stream;
    try {
        const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
        deflateRowsHuffman(pixels, width, height, channels, stride, channels == 1, stream);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    PngChunkFile file;
    return file.start(path, width, height, channels, resolution, error) &&
           file.data(stream.data(), stream.size(), error) && file.finish(error);
}

bool writeRgbPngLines(const std::string& path, const uint8_t* lines, int width, int height,
                      int threads, std::string& error, const Resolution& resolution) {
    PngChunkFile file;
    if (!file.start(path, width, height, 3, resolution, error)) return false;
    const size_t lineBytes = 3 * static_cast<size_t>(width) + 1;
    try {
        const bool written = deflatePixelLines(
            lines, lineBytes * static_cast<size_t>(height), lineBytes, threads,
            [&](const uint8_t* bytes, size_t size) { return file.data(bytes, size, error); });
        if (!written) return false;  // the temporary file is removed
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    return file.finish(error);
}

}  // namespace talvik::io::detail
