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

// Which hand the image shows, when the caller knows it. ByFingers leaves it
// to the segmentation (the results of the C exports). With Left or Right the
// finger numbering, the finger alignment and model and the palm rectangle
// are those the segmentation gives when it decides that side itself; its own
// decision is still reported (Result::fingersHand) and a disagreement is a
// review reason.
enum class DeclaredHand { ByFingers, Left, Right };

// The polarity of the image. AsGiven segments the pixels as they are: a dark
// hand on a bright background (the results of the C exports). Inverted
// segments 255 - pixel, for a bright hand on a dark background. Automatic
// inverts when the image's border is dark: when three quarters of a band
// along the four borders lie in the lower third of the image's grey range;
// a print on a bright background is never inverted.
enum class Polarity { AsGiven, Inverted, Automatic };

struct Calibration;

struct SegmentationOptions {
    // False skips the cut-out: the result has the rectangle, the hand, the
    // fingers and the palm's size (palm.width, palm.height) but no palm
    // pixels, for about a third of the time. Everything else is as with the
    // cut-out, including a failure for a rectangle that cannot be cut.
    bool cutOut = true;
    DeclaredHand hand = DeclaredHand::ByFingers;
    Polarity polarity = Polarity::AsGiven;
    // A quality fitted to a site's own captures (talvik calibrate); null: the
    // built-in score. It changes the score and the review flag of a result
    // with a hand, nothing else. Not owned: it must outlive the calls.
    const Calibration* calibration = nullptr;
};

// One reason why a result may not be right.
struct QualityReason {
    // Stable identifier, one of: "no-hand", "no-finger", "not-hand-like",
    // "unusual-fingers", "long-palm", "few-fingers", "side-by-palm", "side-by-fallback", "side-small-margin",
    // "irregular-spacing", "implausible-lengths", "tilted", "outside-image",
    // "small-hand", "low-contrast", "dark-background",
    // "declared-hand-disagrees", "codes-uncertain".
    std::string id;
    std::string message;  // one sentence for a person
    bool serious = false; // puts the result up for review on its own
};

// The numbers the quality was judged from (see docs/quality.md), one line
// each: type, member, and the name the Python package's snake_case records
// give it. QualityMeasures below, the library's copy of the assessment's
// figures and the Python package's dict are all made from this one list.
#define TALVIK_QUALITY_MEASURES(X) \
    X(int, fingerCount, finger_count) \
    X(bool, sideByFingers, side_by_fingers) /* the side was judged from the finger bases */ \
    X(bool, sideByFallback, side_by_fallback) /* the bases were not decisive: the outer fingers decided */ \
    X(double, sideRatio, side_ratio) /* |sum of the finger bases about the axis| / its margin */ \
    X(double, spacingSpread, spacing_spread) /* (widest - narrowest base gap) / mean gap */ \
    X(double, spacingWidth, spacing_width) /* mean base gap / finger width */ \
    X(double, narrowestGap, narrowest_gap) /* narrowest base gap / finger width */ \
    X(double, lengthMisfit, length_misfit) /* largest relative finger length off the model */ \
    X(bool, longestAtEnd, longest_at_end) /* four fingers, the longest one an outer one */ \
    X(double, fingerTilt, finger_tilt) /* degrees from upright, mean of the fingers */ \
    X(double, fingerTiltSpread, finger_tilt_spread) /* degrees, largest difference from that mean */ \
    X(double, outsideFraction, outside_fraction) /* share of the palm rectangle outside the image */ \
    X(double, handSize, hand_size) /* palm rectangle area / image area */ \
    X(double, palmAspect, palm_aspect) /* palm rectangle height / its width */ \
    X(double, contrast, contrast) /* background grey - hand grey */ \
    X(double, range, range) /* 95th - 5th percentile of the grey values */ \
    X(double, handFraction, hand_fraction) /* share of the image the hand mask covers */ \
    X(double, fingerShape, finger_shape) /* mean finger length / finger width */ \
    X(double, unslottedShare, unslotted_share) /* candidates on no finger line / all candidates */ \
    X(double, handAtBorder, hand_at_border) /* largest share of hand along one image border */ \
    X(double, sideSupport, side_support) /* finger bases' lead to the side used beyond what the tilt explains */ \
    X(double, shortestFinger, shortest_finger) /* four fingers: the shortest's length over the model's, 0 otherwise */ \
    X(double, palmHandShare, palm_hand_share) /* share of the hand mask inside the palm rectangle that is hand */

struct QualityMeasures {
#define TALVIK_DECLARE_MEASURE(type, member, name) type member = type();
    TALVIK_QUALITY_MEASURES(TALVIK_DECLARE_MEASURE)
#undef TALVIK_DECLARE_MEASURE
};

// How far a result can be trusted. score runs from 0 (do not trust) to
// 100; review is true when the score is below kReviewBelow or a serious
// reason is given. A result without a hand has score 0, review true and the
// reason "no-hand"; a failed segmentation has score 0, review true and no
// reason.
struct Quality {
    static constexpr int kReviewBelow = 65;

    int score = 0;
    bool review = true;
    std::vector<QualityReason> reasons;  // the most serious first
    QualityMeasures measures;

    // True when the reasons hold the identifier.
    bool has(const std::string& id) const;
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
    // The trust in the answer; see Quality.
    Quality quality;
    // True when the image was segmented inverted (Polarity::Inverted, or
    // Automatic on a dark border); the palm is then cut out of the inverted
    // image, as a print shows it.
    bool inverted = false;
    // The side the segmentation's own decision gave; equals hand unless a
    // declared hand overrode it.
    HandSide fingersHand = HandSide::Left;

    bool ok() const { return status == TALVIK_OK; }
    // "segmented", "no hand found", or the statusMessage of a failure.
    const char* message() const;
};

// A quality score fitted to labelled captures, as `talvik calibrate` writes
// it (the format is in docs/quality.md): the chance that an answer is right
// is a logistic function of a few measures, each taken as
// (value - centre) / scale, and the score is round(100 x that chance). The
// review flag is set below reviewBelow or for a serious reason, as without
// a calibration; the reasons themselves do not change.
struct Calibration {
    struct Term {
        std::string measure;  // a name of calibrationMeasureNames()
        double centre = 0;
        double scale = 1;
        double weight = 0;
    };
    double intercept = 0;
    std::vector<Term> terms;
    int reviewBelow = Quality::kReviewBelow;

    // False with the reason when the text is not a calibration: not JSON,
    // a member missing or of the wrong kind, an unknown measure, a scale
    // that is not positive, a threshold outside 0 to 101.
    static bool parse(const std::string& text, Calibration& out, std::string& error);
    // Reads and parses the file (at most 1 MB).
    static bool readFile(const std::string& path, Calibration& out, std::string& error);
    // The fitted chance that an answer with this quality is right, from the
    // quality as the built-in assessment gave it; 0 when a measure used is
    // not a number.
    double chanceRight(const Quality& uncalibrated) const;
    // Replaces the score and the review flag of a result with a hand; the
    // others (no hand, failed) keep theirs.
    void apply(Result& result) const;
};

// The names a calibration term may take: the members of QualityMeasures
// ("fingerCount", "sideSupport", ...; true is 1, and fingerTilt is taken by
// its size, the direction of a tilt telling nothing) and "score", the
// built-in score.
const std::vector<std::string>& calibrationMeasureNames();
// The value of such a name for a quality; false for an unknown name.
bool calibrationMeasure(const Quality& quality, const std::string& name, double& value);

struct ExtractResult {
    Status status = TALVIK_FAILED;
    Image image;

    bool ok() const { return status == TALVIK_OK; }
};

// Owns one segmentation context; move-only. A segmenter serves one call at
// a time; use one per thread. A call while another runs on it (from another
// thread) is refused: status TALVIK_BAD_ARGUMENT, nothing else set.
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
    // With the default options the status, corners, hand and cut-out are
    // those of Talvik_segment2; the quality is added.
    Result segment(const uint8_t* pixels, int width, int height,
                   const SegmentationOptions& options = SegmentationOptions());
    // TALVIK_BAD_ARGUMENT when the image holds fewer than width x height
    // pixels.
    Result segment(const Image& image,
                   const SegmentationOptions& options = SegmentationOptions());

private:
    SegmentationContext* context_ = nullptr;
    std::vector<uint8_t> inverted_;  // the inverted image, reused call after call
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

// The vector instructions the library's kernels use. Every level gives the
// same bytes; choosing one is for measuring a level, or for ruling the
// processor out when a result is questioned.
enum class InstructionLevel { Reference, Sse2, Avx2, Avx512 };

// Chooses the level of every later segmentation and extraction in the
// process, those of the C exports included; a call already running keeps the
// level it started with. A level this build or this processor lacks gives
// the best one below it (a portable build, or a processor other than x86-64,
// has only Reference). Returns the level in effect.
InstructionLevel useInstructionLevel(InstructionLevel level);

// The level in effect: the best available one unless another was chosen.
InstructionLevel instructionLevel();

}  // namespace talvik

#endif  // TALVIK_TALVIK_HPP
