/*
 * Talvik: palm segmentation in 8-bit grey images of one hand.
 *
 * A host creates a context with Talvik_initSDK, segments any number of
 * images on it with Talvik_segment or Talvik_segment2, and destroys it with
 * Talvik_closeSDK. Talvik_extract cuts any rotated rectangle out of an image.
 *
 * Images are 8-bit grey, row-major, one byte per pixel, rows without gaps:
 * width x height bytes; pixel (x, y) is byte y * width + x. The hand is dark
 * on a bright background, fingers toward row 0.
 *
 * Coordinates are input pixels: x is the column (growing to the right), y the
 * row (growing downward).
 *
 * Threads: a context serves one call at a time; separate contexts may be used
 * from separate threads at once. A call on a context that is still in a call
 * on another thread returns TALVIK_BAD_ARGUMENT and touches nothing, and
 * Talvik_closeSDK of such a context leaves it open. The library starts no threads, reads and
 * writes no files and logs nothing.
 */
#ifndef TALVIK_TALVIK_H
#define TALVIK_TALVIK_H

#if defined(_WIN32)
#  if defined(TALVIK_BUILDING_LIBRARY)
#    define TALVIK_EXPORT __declspec(dllexport)
#  else
#    define TALVIK_EXPORT __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define TALVIK_EXPORT __attribute__((visibility("default")))
#else
#  define TALVIK_EXPORT
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the exports. */
#define TALVIK_OK 0
/* The segmentation or the extraction failed (no cut-out was produced). */
#define TALVIK_FAILED (-3)
/* A required pointer is null, or the image size is not accepted (see
 * TALVIK_MAX_DIMENSION and TALVIK_MAX_ASPECT_RATIO). Nothing was written. */
#define TALVIK_BAD_ARGUMENT (-4)

/* The largest accepted image width and height, in pixels. */
#define TALVIK_MAX_DIMENSION 32767

/*
 * Accepted shapes: every call that takes an image refuses one whose height is
 * more than TALVIK_MAX_ASPECT_RATIO times its width (height > 20 * width),
 * with TALVIK_BAD_ARGUMENT. The finger-line search slants its lines by up to
 * four times 100 * height / width work-raster columns and walks each of them
 * pixel by pixel, so its work grows with the square of height / width: an
 * image of 1 x 2000 pixels would take hours. No hand image has such a shape.
 * At the limit a segmentation takes at most about four times as long as that
 * of a 2000 x 2500 palm image, whatever its size (1 x 20 costs as much as
 * 100 x 2000), and stays within ten times of it even where everything but
 * the line search runs faster. Wide images cost nothing extra and are
 * accepted down to a height of 1.
 */
#define TALVIK_MAX_ASPECT_RATIO 20

/* Finger position codes reported for the fingers, and hand codes of
 * Talvik_segment2. */
#define TALVIK_HAND_RIGHT 4
#define TALVIK_HAND_LEFT 5

/* Opaque handle of a segmentation context. */
typedef struct Talvik_Context* Talvik_Handle;

/*
 * The four corners of a rotated rectangle, x then y of each point, named by
 * their place on the upright rectangle:
 *   point 0 bottom-right, point 1 bottom-left, point 2 top-left,
 *   point 3 top-right.
 * The order walks the edges: 0-1 bottom, 1-2 left, 2-3 top, 3-0 right. The
 * top edge (points 2 and 3) is the edge at the rectangle's axis end with the
 * smaller y. The cut-out's first pixel lies at point 2; its rows run along
 * the top edge (2 to 3) and its columns down the left edge (2 to 1).
 */
typedef struct HandCorners {
    double x0, y0; /* bottom-right */
    double x1, y1; /* bottom-left */
    double x2, y2; /* top-left */
    double x3, y3; /* top-right */
} HandCorners;

/*
 * The largest cut-out a segmentation can return for a width x height image,
 * for sizing the output buffer of Talvik_segment and Talvik_segment2, which
 * take no capacity: outWidth <= Talvik_maxCutOutWidth(width, height),
 * outHeight <= Talvik_maxCutOutHeight(width, height), so a buffer of
 * Talvik_maxCutOutBytes(width, height) bytes always holds the cut-out. A
 * segmentation whose rectangle would exceed these bounds fails with
 * TALVIK_FAILED and writes nothing, so a buffer of that size is never
 * overrun.
 *
 * The palm rectangle is at most 2.2 half-widths of the hand wide, and the
 * hand's half-width is at most half the image width: width <= 1.1 * W. Its
 * axis reaches at most 5 % below the palm's extent inside the image and
 * leans by at most 0.6 half-widths: height <= sqrt((0.3 W)^2 + (1.05 H)^2).
 * The size formula (a side's rounded length with 1 added to each coordinate
 * difference) adds less than 2 pixels to each; the integer forms below bound
 * the square root by max + 5/12 min.
 *
 * For a 1200 x 2800 image the bounds are 1322 x 3092 (about 4.1 MB), for
 * 2000 x 2500 they are 2202 x 2877. These are inline helpers of this header,
 * not library exports; they return 0 for a size outside
 * 1 ... TALVIK_MAX_DIMENSION.
 *
 * Talvik_extract is not covered by them: its output size follows from the
 * caller's own corners by the formula given with that function.
 */
static inline int Talvik_maxCutOutWidth(int width, int height) {
    if (width < 1 || width > TALVIK_MAX_DIMENSION || height < 1 ||
        height > TALVIK_MAX_DIMENSION) {
        return 0;
    }
    /* ceil(1.1 W) + 2 */
    return (11 * width + 9) / 10 + 2;
}

static inline int Talvik_maxCutOutHeight(int width, int height) {
    int across, along, longer, shorter;
    if (width < 1 || width > TALVIK_MAX_DIMENSION || height < 1 ||
        height > TALVIK_MAX_DIMENSION) {
        return 0;
    }
    across = (3 * width + 9) / 10;   /* ceil(0.3 W) */
    along = (21 * height + 19) / 20; /* ceil(1.05 H) */
    longer = across > along ? across : along;
    shorter = across > along ? along : across;
    /* sqrt(a^2 + b^2) <= max + (sqrt(2) - 1) min, and sqrt(2) - 1 < 5/12 */
    return longer + (5 * shorter + 11) / 12 + 2;
}

static inline size_t Talvik_maxCutOutBytes(int width, int height) {
    return (size_t)Talvik_maxCutOutWidth(width, height) *
           (size_t)Talvik_maxCutOutHeight(width, height);
}

/*
 * Creates a segmentation context and stores its handle through handleOut.
 * Returns TALVIK_OK; when the heap has no room the stored handle is null
 * (test it). Returns TALVIK_BAD_ARGUMENT when handleOut is null.
 */
TALVIK_EXPORT int Talvik_initSDK(Talvik_Handle* handleOut);

/*
 * Segments the palm of one hand image.
 *
 * handle      a context from Talvik_initSDK; required.
 * image       width x height grey bytes; required.
 * width,      the image size, each 1 ... TALVIK_MAX_DIMENSION, the height
 * height      at most TALVIK_MAX_ASPECT_RATIO times the width.
 * reserved    not read.
 * doneFlag    required; set to 1 on success, 0 on failure.
 * corners     required; receives the palm rectangle on success.
 * outImage    required; receives the upright palm cut-out, outWidth x
 *             outHeight bytes. No capacity is passed: a buffer of
 *             Talvik_maxCutOutBytes(width, height) bytes always suffices.
 *             It may share memory with image: the cut-out is then built
 *             apart and written over it at the end.
 * outWidth,   required; receive the cut-out's size. When no hand was found
 * outHeight   they keep the values the caller gave them (set them to 0
 *             before the call to recognise that case).
 * zeroOut     required; always set to 0 when the call gets past the
 *             argument checks.
 *
 * Returns TALVIK_OK on success. When no finger candidate was found the call
 * still succeeds (doneFlag 1) but copies no image bytes; corners then holds
 * the rectangle of the last segmentation on this context that found a hand
 * (all zeros on a fresh context). Returns TALVIK_FAILED, with doneFlag and
 * zeroOut 0 and the other outputs untouched, when the segmentation failed,
 * and TALVIK_BAD_ARGUMENT, touching nothing, for a null required pointer or
 * a size that is not accepted.
 *
 * A segmentation fails when the heap has no room for its work (about 0.3 MB,
 * and the cut-out when outImage shares memory with image); the context then
 * holds no result of the failed call:
 * the next call on it gives what it would have given without that one.
 */
TALVIK_EXPORT int Talvik_segment(Talvik_Handle handle,
                                 const unsigned char* image, int width,
                                 int height, int reserved, int* doneFlag,
                                 HandCorners* corners,
                                 unsigned char* outImage, int* outWidth,
                                 int* outHeight, int* zeroOut);

/*
 * Talvik_segment with the hand side.
 *
 * Arguments 1 to 10 are those of Talvik_segment; zeroOut is its argument 11.
 * handCode    optional; on success receives TALVIK_HAND_RIGHT (4) for a
 *             right hand or TALVIK_HAND_LEFT (5) for a left hand; untouched
 *             on failure.
 * zero2,      optional; set to 0 when non-null, whatever the result (also
 * zero3       when the argument checks fail).
 *
 * Returns what Talvik_segment returns.
 */
TALVIK_EXPORT int Talvik_segment2(Talvik_Handle handle,
                                  const unsigned char* image, int width,
                                  int height, int reserved, int* doneFlag,
                                  HandCorners* corners,
                                  unsigned char* outImage, int* outWidth,
                                  int* outHeight, int* handCode,
                                  int* zeroOut, int* zero2, int* zero3);

/*
 * Cuts the rotated rectangle given by corners out of an image, upright.
 *
 * handle      any non-null context handle; not otherwise used.
 * image       width x height grey bytes; required.
 * width,      the image size, each 1 ... TALVIK_MAX_DIMENSION, the height
 * height      at most TALVIK_MAX_ASPECT_RATIO times the width.
 * corners     required; the rectangle, in the point order of HandCorners.
 *             Corners returned by Talvik_segment can be passed unchanged.
 * outImage    required; receives outWidth x outHeight bytes (no capacity is
 *             passed).
 * outWidth,   required; receive the cut-out's size, which follows from the
 * outHeight   caller's own corners alone, whatever the image size:
 *               outWidth  = (int)(sqrt((x3 - x2 + 1)^2 + (y3 - y2 + 1)^2) + 0.5)
 *               outHeight = (int)(sqrt((x1 - x2 + 1)^2 + (y1 - y2 + 1)^2) + 0.5)
 *             so the caller sizes outImage from the corners before the call
 *             (Talvik_maxCutOutBytes does not apply here). Corners that are
 *             not finite, a side that rounds below 1 or above 2^24 pixels,
 *             or more than INT_MAX bytes in all are refused.
 *
 * The corners must form a rectangle: right angles within 5 %, opposite sides
 * of equal length within 5 %, and no side exactly parallel to the y axis
 * (an axis-aligned rectangle is refused). Output pixels whose sample falls
 * outside the image are 255.
 *
 * Returns TALVIK_OK; TALVIK_FAILED, writing nothing, when the corners are
 * refused; TALVIK_BAD_ARGUMENT, touching nothing, for a null required
 * pointer or a size out of range.
 */
TALVIK_EXPORT int Talvik_extract(Talvik_Handle handle,
                                 const unsigned char* image, int width,
                                 int height, const HandCorners* corners,
                                 unsigned char* outImage, int* outWidth,
                                 int* outHeight);

/*
 * Destroys the context *handlePtr and sets *handlePtr to NULL. Does nothing
 * when handlePtr or *handlePtr is null, so closing the same handle variable
 * twice is harmless. Copies of the handle made before the close are left
 * dangling and must not be used (nor closed) again.
 */
TALVIK_EXPORT void Talvik_closeSDK(Talvik_Handle* handlePtr);

#ifdef __cplusplus
}
#endif

#endif /* TALVIK_TALVIK_H */
