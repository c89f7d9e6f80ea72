// The capture's effects and the pictures without a hand. Like the hand,
// they use only the arithmetic of synth_math.h, so the bytes are the same
// on every machine.
#include "synth/synth_capture.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "synth/synth_math.h"

namespace talvik::synth::detail {
namespace {

// The added half turns the conversion into rounding to the nearest grey; the limits keep light,
// grain and noise from wrapping round the byte.
uint8_t toByte(double value) { return static_cast<uint8_t>(toInt(value + 0.5, 0, 255)); }

// Smooth noise in [0, 1] on a square lattice of `cell` pixels.
double latticeNoise(int x, int y, double cell, uint32_t seed) {
    const double gx = x / cell;
    const double gy = y / cell;
    // The cell's corner and the place inside it: x = 15 with a cell of 6 gives gx = 2.5, so ix = 2
    // and fx = 0.5.
    const int ix = floorToInt(gx, -1000000, 1000000);
    const int iy = floorToInt(gy, -1000000, 1000000);
    const double fx = gx - ix;
    const double fy = gy - iy;
    // Eases the fraction so that the slope is zero at both ends and the cells join without visible
    // lines: 0.25 becomes 0.15625, while 0, 0.5 and 1 stay.
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    // A corner's value depends only on its own indices and the seed, so neighbouring cells agree
    // on the corners they share.
    auto at = [&](int cx, int cy) {
        return static_cast<double>(hash32(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), seed) & 0xffffu) *
               (1.0 / 65535.0);
    };
    const double top = at(ix, iy) + sx * (at(ix + 1, iy) - at(ix, iy));
    const double bottom = at(ix, iy + 1) + sx * (at(ix + 1, iy + 1) - at(ix, iy + 1));
    return top + sy * (bottom - top);
}

// Where a pixel lies along a direction across the picture: 0 at one side,
// 1 at the other.
struct Ramp {
    double cosA = 1, sinA = 0, centreX = 0, centreY = 0, inverseSpan = 1;

    Ramp(double angle, int width, int height)
        : cosA(cosine(angle)), sinA(sine(angle)), centreX(width * 0.5), centreY(height * 0.5) {
        // The picture's extent along the direction, so that the extreme corners land on 0 and 1.
        // For 200 x 100 at angle 0 the span is 200, and x = 150 gives 0.5 + 50 / 200 = 0.75.
        const double span = width * (cosA < 0 ? -cosA : cosA) + height * (sinA < 0 ? -sinA : sinA);
        inverseSpan = 1.0 / (span > 1 ? span : 1);
    }
    double operator()(int x, int y) const {
        return clamp01(0.5 + ((x - centreX) * cosA + (y - centreY) * sinA) * inverseSpan);
    }
};

void fill(io::GreyImage& image, int width, int height) {
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
}

// Each draw from rng stands in its own statement, which fixes their order. Adding, dropping or
// moving one changes the picture that a seed gives. The pixels take their noise from a hash of
// their position instead, so the loops do not advance rng.
void drawNoise(io::GreyImage& image, SplitMix64& rng, uint32_t seed) {
    const bool smooth = rng.unit() < 0.5;
    const double cell = rng.range(6.0, 90.0);
    const double low = rng.range(0.0, 90.0);
    const double high = rng.range(160.0, 255.0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The smooth kind is four fifths lattice and one fifth single-pixel grain, which
            // together stay in 0..1. The grain's seed is altered so that it does not reuse the
            // lattice's hashes.
            const double t = smooth ? latticeNoise(x, y, cell, seed) * 0.8 +
                                          static_cast<double>(hash32(x, y, seed ^ 0x51u) & 255u) * (0.2 / 255.0)
                                    : static_cast<double>(hash32(x, y, seed) & 255u) * (1.0 / 255.0);
            image.pixels[static_cast<size_t>(y) * image.width + x] = toByte(low + (high - low) * t);
        }
    }
}

void drawGradient(io::GreyImage& image, SplitMix64& rng, uint32_t seed) {
    // The angle covers a full turn, so the dark end can lie on any side; from stays below to for
    // every draw.
    const Ramp ramp(rng.range(0.0, 2 * kPi), image.width, image.height);
    const double from = rng.range(10.0, 120.0);
    const double to = rng.range(150.0, 250.0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The low three bits give 0..7; taking off 3.5 centres the grain on zero, so it does
            // not shift the mean brightness.
            const double grain = static_cast<double>(hash32(x, y, seed) & 7u) - 3.5;
            image.pixels[static_cast<size_t>(y) * image.width + x] =
                toByte(from + (to - from) * ramp(x, y) + grain);
        }
    }
}

void drawStripes(io::GreyImage& image, SplitMix64& rng, uint32_t seed) {
    const double angle = rng.range(0.0, kPi);
    const double cosA = cosine(angle);
    const double sinA = sine(angle);
    // Scaled by the short side so that stripes look alike at every size: a draw of 60 is 60 pixels
    // at a short side of 600 and 30 at 300.
    const double period = rng.range(12.0, 140.0) * (image.width < image.height ? image.width : image.height) / 600.0;
    const double sharpness = rng.range(1.0, 6.0);
    const double mid = rng.range(90.0, 170.0);
    const double amplitude = rng.range(40.0, 85.0);
    const double phase = rng.unit();
    const CosineTable& cosineOf = cosineTable();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Multiplying and then cutting off at 1 and -1 flattens the crests: at a sharpness of
            // 4, everything where the cosine passes 0.25 is fully bright, which leaves narrow soft
            // edges.
            double wave = cosineOf((x * cosA + y * sinA) / period + phase) * sharpness;
            wave = wave > 1 ? 1 : (wave < -1 ? -1 : wave);
            const double grain = static_cast<double>(hash32(x, y, seed) & 15u) - 7.5;
            image.pixels[static_cast<size_t>(y) * image.width + x] = toByte(mid + amplitude * wave + grain);
        }
    }
}

// Lines of glyphs of a few strokes each on a bright page: a printed or
// written page as a scanner sees it.
void drawText(io::GreyImage& image, SplitMix64& rng, uint32_t seed) {
    const int shortSide = image.width < image.height ? image.width : image.height;
    // Glyph and line sizes follow the short side, while the margins below follow the side they lie
    // along.
    const double glyphHeight = rng.range(0.022, 0.06) * shortSide;
    const double glyphWidth = glyphHeight * rng.range(0.5, 0.75);
    const double linePitch = glyphHeight * rng.range(1.4, 2.2);
    const double paper = rng.range(225.0, 250.0);
    const double ink = rng.range(15.0, 90.0);
    const double left = image.width * rng.range(0.04, 0.12);
    const double right = image.width * rng.range(0.88, 0.97);
    const double top = image.height * rng.range(0.03, 0.1);
    for (int y = 0; y < image.height; ++y) {
        const double inPage = (y - top) / linePitch;
        // Rows above the first line get -1 here, which the test on line below leaves as bare
        // paper.
        const int line = floorToInt(inPage, -1, 1000000);
        // Rescales the place in the line from pitches to glyph heights; 1 and above is the gap
        // between lines. With a pitch of 2 glyph heights, a fraction of 0.25 gives 0.5, the
        // glyph's middle, and 0.6 gives 1.2, the gap.
        const double rowInLine = (inPage - line) * linePitch / glyphHeight;  // 0..1 on the glyphs
        const uint32_t lineHash = hash32(static_cast<uint32_t>(line), 7u, seed);
        // Lines end between 45% and 100% of the text width. The hash takes only the line number,
        // so all pixel rows of one line end at the same place.
        const double lineEnd = left + (right - left) * (0.45 + 0.55 * static_cast<double>(lineHash & 1023u) / 1023.0);
        for (int x = 0; x < image.width; ++x) {
            double value = paper + static_cast<double>(hash32(x, y, seed) & 7u) - 3.5;
            if (line >= 0 && rowInLine < 1 && x >= left && x < lineEnd) {
                const double inLine = (x - left) / glyphWidth;
                const int glyph = floorToInt(inLine, 0, 1000000);
                // About one glyph in six is left blank as a space between words. The altered seed
                // keeps this choice apart from the stroke bits.
                const bool space = (hash32(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), seed ^ 0x5au) % 6u) == 0;
                const int column = toInt((inLine - glyph) * 4, 0, 3);  // column 3 parts the glyphs
                const int row = toInt(rowInLine * 5, 0, 4);
                if (!space && column < 3) {
                    const uint32_t strokes = hash32(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), seed);
                    // Fifteen bits of the hash serve as a bitmap of 3 columns by 5 rows: row 2,
                    // column 1 tests bit 7. Every pixel of a glyph computes the same hash, so
                    // nothing has to be stored.
                    if ((strokes >> (row * 3 + column)) & 1u) value = ink;
                }
            }
            image.pixels[static_cast<size_t>(y) * image.width + x] = toByte(value);
        }
    }
}

// Dark ellipses of every size on a bright background: stains, shadows, a
// sleeve or a face in the frame.
void drawBlobs(io::GreyImage& image, SplitMix64& rng, uint32_t seed) {
    struct Blob {
        double x, y, cosA, sinA, inverseA, inverseB, darkness;
    };
    const int shortSide = image.width < image.height ? image.width : image.height;
    const double background = rng.range(215.0, 250.0);
    // Gives 2 to 10 blobs.
    const int count = 2 + toInt(rng.unit() * 9, 0, 8);
    std::vector<Blob> blobs(static_cast<size_t>(count));
    for (Blob& b : blobs) {
        b.x = rng.range(0.0, image.width);
        b.y = rng.range(0.0, image.height);
        const double angle = rng.range(0.0, kPi);
        b.cosA = cosine(angle);
        b.sinA = sine(angle);
        const double a = rng.range(0.04, 0.32) * shortSide;
        const double ratio = rng.range(0.25, 1.0);
        // Inverses are kept so that the loop over pixels and blobs only multiplies. The ratio is
        // at most 1, so the second axis is never the longer one.
        b.inverseA = 1.0 / a;
        b.inverseB = 1.0 / (a * ratio);
        b.darkness = rng.range(25.0, 130.0);
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            double value = background;
            for (const Blob& b : blobs) {
                const double dx = x - b.x;
                const double dy = y - b.y;
                const double u = (dx * b.cosA + dy * b.sinA) * b.inverseA;
                const double v = (dy * b.cosA - dx * b.sinA) * b.inverseB;
                // Squared distance in units of the ellipse's axes: 1 on its outline.
                const double r = u * u + v * v;
                if (r < 1.1) {
                    // Full cover up to r = 1, fading to none at 1.1; r = 1.05 gives about a half.
                    const double cover = clamp01((1.1 - r) * 10);
                    const double dark = b.darkness + 40 * latticeNoise(x, y, 12, seed);
                    // The minimum lets a blob only darken: where two overlap, a lighter one cannot
                    // wash out the darker one beneath.
                    value = std::min(value, value + cover * (dark - value));
                }
            }
            value += static_cast<double>(hash32(x, y, seed) & 7u) - 3.5;
            image.pixels[static_cast<size_t>(y) * image.width + x] = toByte(value);
        }
    }
}

// A box blur of the given radius along rows, then along columns; twice
// over it is close to a Gaussian.
void boxBlur(io::GreyImage& image, int radius) {
    const int width = image.width;
    const int height = image.height;
    const int n = 2 * radius + 1;
    // One buffer serves both directions: the longer side plus the padding of radius pixels at each
    // end.
    std::vector<int> line(static_cast<size_t>(std::max(width, height)) + 2 * radius);
    // Blurs count lines of length pixels each. step leads from one pixel to the next within a
    // line, stride from one line to the next, so the same code walks rows and columns.
    auto pass = [&](int count, int length, size_t start, size_t step, size_t stride) {
        for (int k = 0; k < count; ++k) {
            uint8_t* p = image.pixels.data() + start + static_cast<size_t>(k) * stride;
            // Copies the line first, because the results overwrite the pixels that later windows
            // still need. Past the ends the border pixel is repeated, so the edges do not darken.
            for (int i = -radius; i < length + radius; ++i) {
                line[static_cast<size_t>(i + radius)] = p[static_cast<size_t>(std::clamp(i, 0, length - 1)) * step];
            }
            int sum = 0;
            for (int i = 0; i < n; ++i) sum += line[static_cast<size_t>(i)];
            for (int i = 0; i < length; ++i) {
                // Adding n / 2 rounds to the nearest: with n = 3, a sum of 10 gives 3 and a sum of
                // 11 gives 4.
                p[static_cast<size_t>(i) * step] = static_cast<uint8_t>((sum + n / 2) / n);
                // Slides the window by one pixel, so the cost does not grow with the radius. The
                // test matters at the last pixel, where i + n would be one past the padded line.
                if (i + 1 < length) sum += line[static_cast<size_t>(i + n)] - line[static_cast<size_t>(i)];
            }
        }
    };
    pass(height, width, 0, 1, static_cast<size_t>(width));
    pass(width, height, 0, static_cast<size_t>(width), 1);
}

io::GreyImage turnedClockwise(const io::GreyImage& image) {
    io::GreyImage out;
    fill(out, image.height, image.width);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The top row becomes the right column: in a picture 3 wide and 2 high, pixel (0, 0)
            // moves to column 1 of row 0.
            out.pixels[static_cast<size_t>(x) * out.width + (out.width - 1 - y)] =
                image.pixels[static_cast<size_t>(y) * image.width + x];
        }
    }
    return out;
}

}  // namespace

io::GreyImage drawScene(Scene scene, uint32_t seed, int width, int height) {
    io::GreyImage image;
    fill(image, width, height);
    // The scene is mixed into the state, so one seed gives different draws for different scenes.
    SplitMix64 rng{0x5ce9e5ull ^ (static_cast<uint64_t>(seed) << 24) ^ static_cast<uint64_t>(scene)};
    rng.next();
    const uint32_t pixelSeed = static_cast<uint32_t>(rng.next());
    switch (scene) {
        case Scene::Noise: drawNoise(image, rng, pixelSeed); break;
        case Scene::Gradient: drawGradient(image, rng, pixelSeed); break;
        case Scene::Stripes: drawStripes(image, rng, pixelSeed); break;
        case Scene::Text: drawText(image, rng, pixelSeed); break;
        case Scene::Blobs: drawBlobs(image, rng, pixelSeed); break;
        // Draws nothing: the picture stays at the zeros that fill wrote.
        case Scene::Hand: break;
    }
    return image;
}

void finishCapture(io::GreyImage& image, const SynthOptions& options) {
    // Its own numbers, so that the hand's drawing keeps its own.
    SplitMix64 rng{0xc0ffee11ull ^ (static_cast<uint64_t>(options.seed) << 16)};
    rng.next();
    // The noise seed and the light's angle are drawn whether or not they are used, so switching
    // one effect on does not change another's numbers.
    const uint32_t noiseSeed = static_cast<uint32_t>(rng.next());
    const double lightAngle = rng.range(0.0, 2 * kPi);
    // The scene first: a bright hand on a dark cloth is the print's
    // negative; then what the capture does to it.
    if (options.darkBackground) {
        for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(255 - v);
    }
    if (options.contrast != 1) {
        // Toward the background: the hand stands out less.
        const double c = clamp01(options.contrast);
        // The background level after the inversion above: 255 - 244 = 11. The two must change
        // together.
        const double background = options.darkBackground ? 11.0 : 244.0;
        // With a contrast of 0.5 on the bright background, 44 becomes 244 - 200 * 0.5 = 144.
        // Values above 1 are clamped and change nothing.
        for (uint8_t& v : image.pixels) v = toByte(background + (v - background) * c);
    }
    if (options.unevenLight > 0) {
        const double a = clamp01(options.unevenLight);
        const Ramp ramp(lightAngle, image.width, image.height);
        for (int y = 0; y < image.height; ++y) {
            uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
            // The light falls from full at one side to 1 - a at the other: with a = 0.5 a grey of
            // 200 ends between 200 and 100.
            for (int x = 0; x < image.width; ++x) row[x] = toByte(row[x] * (1 - a * ramp(x, y)));
        }
    }
    if (options.blur > 0) {
        const int radius = std::min(options.blur, 40);
        boxBlur(image, radius);
        boxBlur(image, radius);
    }
    // Comes after the blur, which would otherwise average the noise away.
    if (options.noise > 0) {
        const double amplitude = options.noise > 128 ? 128 : options.noise;
        for (int y = 0; y < image.height; ++y) {
            uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
            for (int x = 0; x < image.width; ++x) {
                const uint32_t h = hash32(static_cast<uint32_t>(x), static_cast<uint32_t>(y), noiseSeed);
                // Triangular in [-1, 1]: two uniform bytes.
                const double t = (static_cast<double>(h & 255u) + static_cast<double>((h >> 8) & 255u) - 255.0) / 255.0;
                row[x] = toByte(row[x] + amplitude * t);
            }
        }
    }
    // Last, since each turn swaps width and height. Five turns count as one, and a negative number
    // gives none; synthesizeHand turns the true corners by the same count, so the two must agree.
    for (int q = 0; q < options.quarterTurns % 4; ++q) image = turnedClockwise(image);
}

}  // namespace talvik::synth::detail
