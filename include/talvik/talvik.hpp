// Talvik for C++ programs: a segmenter that owns one context, and results
// as values (owned images, fingers, lines) instead of caller-sized buffers.
//
// Link the CMake target talvik::cpp. The results are those of the C exports
// of talvik.h for the same pixels: the same status, corners and cut-out.
// Errors are status values, never exceptions.
#ifndef TALVIK_TALVIK_HPP
#define TALVIK_TALVIK_HPP

#include <talvik/talvik.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvik {

struct SegmentationContext;

// The export status codes: TALVIK_OK, TALVIK_FAILED, TALVIK_BAD_ARGUMENT.
using Status = int;

// A readable text for a status code, for example "segmentation failed".
const char* statusMessage(Status status);

struct Point {
    double x = 0;
    double y = 0;
};

// The four corners of a rotated rectangle in the order of HandCorners:
// bottom-right, bottom-left, top-left, top-right.
struct Corners {
    Point points[4];

    // Conversion to and from the C record.
    HandCorners toHandCorners() const;
    static Corners fromHandCorners(const HandCorners& corners);
};

// An 8-bit grey image that owns its pixels, row-major without gaps.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return pixels.empty(); }
};

// A straight segment in input pixels; start is the end with the smaller y.
struct Line {
    Point start;
    Point end;
    double halfWidth = 0;
};

enum class HandSide { Left, Right };

// One of the three segments of a finger, from the tip (index 0) to the base
// (index 2).
struct Phalanx {
    int index = 0;
    Line segment;
    Corners box;
};

struct Finger {
    int code = 0;             // finger position code: 2-5 right, 7-10 left
    std::string name;         // for example "right index"
    Point tip;                // upper end of the finger
    Point base;               // lower end of the finger
    // The three creases below the tip, from the tip toward the base; the
    // last one is the crease where the finger joins the palm.
    std::vector<Point> creases;
    // Tip to base; the segments that reach down into the palm are dropped
    // by the palm rectangle fit, so a finger may have fewer than three.
    std::vector<Phalanx> phalanges;
    Corners box;              // rotated box about the axis, axis.halfWidth wide
    Line axis;                // the finger's fitted axis, tip to base
};

// A finger candidate of the detection, for inspection.
struct Candidate {
    Line axis;
    double leftX = 0;
    double rightX = 0;
    int fingerSlot = 0;  // 0: on no finger line; 1-4: finger line number
};

struct SegmentationOptions {
    // False skips the cut-out: the result has the rectangle, the hand, the
    // fingers and the palm's size (palm.width, palm.height) but no palm
    // pixels, for about a third of the time. Everything else is as with the
    // cut-out, including a failure for a rectangle that cannot be cut.
    bool cutOut = true;
};

// The outcome of one segmentation. Three cases:
//   status TALVIK_OK, handFound true: everything below is filled in;
//   status TALVIK_OK, handFound false: no finger candidate was found; the
//     corners are zero, the hand is reported as left (code 5), palm and
//     fingers are empty; the finger and gap lines may still be filled in;
//   any other status: nothing is filled in.
// Coordinates are input pixels: x the column, y the row.
struct Result {
    Status status = TALVIK_FAILED;
    bool handFound = false;
    Corners corners;         // the palm rectangle, as Talvik_segment2 returns it
    HandSide hand = HandSide::Left;
    int handCode = TALVIK_HAND_LEFT;  // TALVIK_HAND_RIGHT or TALVIK_HAND_LEFT
    Image palm;                       // the upright cut-out
    std::vector<Finger> fingers;      // 0 to 4, left to right in the image
    // For inspection: what the detection saw.
    Line handAxis;                    // the axis of the palm rectangle
    std::vector<Line> fingerLines;    // where the fingers were looked for
    std::vector<Line> gapLines;       // the bright gaps between them
    std::vector<Candidate> candidates;

    bool ok() const { return status == TALVIK_OK; }
    // "segmented", "no hand found", or the statusMessage of a failure.
    const char* message() const;
};

struct ExtractResult {
    Status status = TALVIK_FAILED;
    Image image;

    bool ok() const { return status == TALVIK_OK; }
};

// Owns one segmentation context; move-only. A segmenter serves one call at
// a time; use one per thread.
class Segmenter {
public:
    Segmenter();
    ~Segmenter();
    Segmenter(Segmenter&& other) noexcept;
    Segmenter& operator=(Segmenter&& other) noexcept;
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // False when the context could not be allocated; segment then fails.
    bool valid() const { return context_ != nullptr; }

    // pixels: width x height grey bytes, row-major, as for Talvik_segment2.
    // With the default options the results are those of Talvik_segment2.
    Result segment(const uint8_t* pixels, int width, int height,
                   const SegmentationOptions& options = SegmentationOptions());
    // TALVIK_BAD_ARGUMENT when the image holds fewer than width x height
    // pixels.
    Result segment(const Image& image,
                   const SegmentationOptions& options = SegmentationOptions());

private:
    SegmentationContext* context_ = nullptr;
};

// Cuts the rectangle out of the image upright, as Talvik_extract does: the
// corners of a Result can be passed unchanged. TALVIK_FAILED when the corners
// do not form a rectangle that the extraction accepts.
ExtractResult extract(const uint8_t* pixels, int width, int height,
                      const Corners& corners);
// TALVIK_BAD_ARGUMENT when the image holds fewer than width x height pixels.
ExtractResult extract(const Image& image, const Corners& corners);

// The name of a finger position code, for example "left ring".
const char* fingerName(int code);

}  // namespace talvik

#endif  // TALVIK_TALVIK_HPP
