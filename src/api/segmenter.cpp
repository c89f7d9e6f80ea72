// The C++ interface: the same argument checks and the same driver as the C
// exports, with the results copied out of the context into values.
#include <talvik/talvik.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "api/hand_corners.h"
#include "geometry/cut_rotated_rectangle.h"
#include "hand/finger_record.h"
#include "hand/oriented_box.h"
#include "api/quality_inputs.h"
#include "pipeline/argument_checks.h"
#include "pipeline/kernel_selection.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"
#include "quality/grey_statistics.h"
#include "quality/quality_record.h"

namespace talvik {
namespace {

Line lineOf(const LineSegment& segment) {
    return {{segment.x1, segment.y1}, {segment.x2, segment.y2}, segment.halfWidth};
}

// Builds the box about the segment and puts its corners in HandCorners order, so finger and
// phalanx boxes list their points the same way as the hand rectangle.
Corners cornersOf(const LineSegment& segment) {
    OrientedBox box;
    boxAboutSegment(segment, box);
    return Corners::fromHandCorners(handCornersOf(box));
}

Finger fingerOf(const FingerRecord& record) {
    Finger finger;
    finger.code = record.fingerCode;
    finger.name = fingerName(record.fingerCode);
    const LineSegment& segment = record.track.segment;
    finger.axis = lineOf(segment);
    finger.tip = {segment.x1, segment.y1};
    finger.base = {segment.x2, segment.y2};
    // After the phalanx fitting point 0 is the tip and points 1 to 3 the
    // creases from the tip toward the base.
    for (int i = 1; i < record.track.pointCount && i < 4; ++i) {
        // At most three creases: pointCount 3 adds points 1 and 2, pointCount 6 adds points 1 to
        // 3, and pointCount 1 or 0 leaves the list empty.
        finger.creases.push_back({record.track.points[i].x, record.track.points[i].y});
    }
    for (int i = 0; i < record.segmentCount; ++i) {
        // The first segmentCount entries must be non-null, as each is dereferenced here.
        const PhalanxSegment& phalanx = *record.segments[i];
        finger.phalanges.push_back(
            {phalanx.index, lineOf(phalanx.segment), cornersOf(phalanx.segment)});
    }
    finger.box = cornersOf(segment);
    return finger;
}

// Appends to the lists, so result must come in with them empty. It runs for images without a hand
// too, which leaves the guide lines and candidates visible when nothing was accepted.
void copyInspection(const SegmentationContext& context, Result& result) {
    for (int i = 0; i < context.fingerGuideCount; ++i) {
        result.fingerLines.push_back(lineOf(context.fingerGuides[i].segment));
    }
    for (int i = 0; i < context.gapGuideCount; ++i) {
        result.gapLines.push_back(lineOf(context.gapGuides[i].segment));
    }
    for (int i = 0; i < context.candidateCount; ++i) {
        const TrackRecord& track = context.candidates[i];
        result.candidates.push_back({lineOf(track.segment), track.segment.leftX,
                                     track.segment.rightX, track.fingerSlot});
    }
}

static_assert(Quality::kReviewBelow == kQualityReviewBelow,
              "the public review limit is the assessment's");

// Reasons keep the order of the assessment; a reasonCount of 0 gives an empty list.
Quality qualityOf(const QualityAssessment& assessment) {
    Quality quality;
    quality.score = assessment.score;
    quality.review = assessment.review != 0;
    for (int i = 0; i < assessment.reasonCount; ++i) {
        const QualityReasonCode code = assessment.reasons[i];
        quality.reasons.push_back(
            {qualityReasonId(code), qualityReasonMessage(code), qualityReasonIsSerious(code)});
    }
    const QualityFigures& f = assessment.measures;
    QualityMeasures& m = quality.measures;
    // The assessment keeps flags as 0 or 1; each measure has its name in both.
#define TALVIK_COPY_MEASURE(type, member, name) m.member = static_cast<type>(f.member);
    // The list macro expands to one assignment per measure, so a measure added to the list is
    // copied without a change here, provided both structs have a member of that name.
    TALVIK_QUALITY_MEASURES(TALVIK_COPY_MEASURE)
#undef TALVIK_COPY_MEASURE
    return quality;
}

// The default case takes an undeclared hand and also a value outside the enumeration, so neither
// is mistaken for a side.
int declaredSideOf(DeclaredHand hand) {
    switch (hand) {
        case DeclaredHand::Left: return 0;
        case DeclaredHand::Right: return 1;
        default: return kNoDeclaredSide;
    }
}

// A caller-built Image may hold fewer pixels than its size claims; reading
// past its end is refused instead.
bool holdsItsPixels(const Image& image) {
    // The size check comes first so that only accepted sizes reach the product. Both factors are
    // widened before multiplying, since 50000 by 50000 would overflow a 32-bit int. A 4 by 3 image
    // needs at least 12 pixels; a longer vector passes too.
    return validImageSize(image.width, image.height) &&
           image.pixels.size() >=
               static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

}  // namespace

// Returns string literals, so the caller must not free them.
const char* statusMessage(Status status) {
    switch (status) {
        case TALVIK_OK:
            return "segmented";
        case TALVIK_FAILED:
            return "segmentation failed: no palm rectangle could be cut out";
        case TALVIK_BAD_ARGUMENT:
            return "bad argument: a required pointer is null or the image size is not accepted";
        default:
            return "unknown status";
    }
}

bool Quality::has(const std::string& id) const {
    for (const QualityReason& reason : reasons) {
        if (reason.id == id) return true;
    }
    return false;
}

const char* Result::message() const {
    // TALVIK_OK says only that the segmentation ran through. An image without a hand keeps that
    // status, so handFound has to be tested before the general text is used.
    if (status == TALVIK_OK && !handFound) {
        return "no hand found";
    }
    return statusMessage(status);
}

// Point i becomes xi, yi without reordering; the change to and from box corner order belongs to
// handCornersOf and boxCornersOf.
HandCorners Corners::toHandCorners() const {
    return {points[0].x, points[0].y, points[1].x, points[1].y,
            points[2].x, points[2].y, points[3].x, points[3].y};
}

Corners Corners::fromHandCorners(const HandCorners& c) {
    Corners corners;
    corners.points[0] = {c.x0, c.y0};
    corners.points[1] = {c.x1, c.y1};
    corners.points[2] = {c.x2, c.y2};
    corners.points[3] = {c.x3, c.y3};
    return corners;
}

// A left finger's code is the matching right one plus 5: 2 is the right index, 7 the left index.
// Codes 1 and 6 have no name here and give "unknown", like those outside 1 to 10.
const char* fingerName(int code) {
    switch (code) {
        case 2: return "right index";
        case 3: return "right middle";
        case 4: return "right ring";
        case 5: return "right little";
        case 7: return "left index";
        case 8: return "left middle";
        case 9: return "left ring";
        case 10: return "left little";
        default: return "unknown";
    }
}

// A null context is not reported here; segment() answers it with TALVIK_FAILED.
Segmenter::Segmenter() : context_(createContext()) {}

// A moved-from object holds a null context, so destroyContext has to accept null.
Segmenter::~Segmenter() { destroyContext(context_); }

// Setting the other pointer to null leaves a single owner, so the context is destroyed once. The
// moved-from object can still be called, but its segment() returns TALVIK_FAILED.
Segmenter::Segmenter(Segmenter&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), inverted_(std::move(other.inverted_)) {}

Segmenter& Segmenter::operator=(Segmenter&& other) noexcept {
    // Without this test a self-move would destroy the context and then keep the dangling pointer.
    if (this != &other) {
        destroyContext(context_);
        context_ = std::exchange(other.context_, nullptr);
        inverted_ = std::move(other.inverted_);
    }
    return *this;
}

// The steps run in a fixed order: checks, claim, optional inversion, segmentation, cut-out, then
// the copy of the context into the result. The claim lasts until the function returns, so the
// copying and the quality measurements still see this call's data.
Result Segmenter::segment(const uint8_t* pixels, int width, int height,
                          const SegmentationOptions& options) {
    Result result;
    if (context_ == nullptr || pixels == nullptr || !validImageSize(width, height)) {
        // A missing context takes precedence: with null pixels as well, the status is still
        // TALVIK_FAILED.
        result.status = context_ == nullptr ? TALVIK_FAILED : TALVIK_BAD_ARGUMENT;
        return result;
    }
    // One call at a time: a second one from another thread is refused
    // instead of sharing the context and the inverted image.
    const ContextClaim claim(*context_);
    if (!claim.held()) {
        result.status = TALVIK_BAD_ARGUMENT;
        return result;
    }
    int outW = 0;
    int outH = 0;
    try {
        SegmentationContext& context = *context_;
        // The border is examined only for Automatic. Inverted skips that test, and any other
        // polarity uses the pixels as given.
        const bool invert = options.polarity == Polarity::Inverted ||
                            (options.polarity == Polarity::Automatic &&
                             imageBorderIsDark(pixels, width, height));
        const uint8_t* source = pixels;
        if (invert) {
            const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
            // The buffer is a member, so later calls with images of the same size or smaller reuse
            // its memory.
            inverted_.resize(count);
            uint8_t* out = inverted_.data();
            for (size_t i = 0; i < count; ++i) {
                // 0 becomes 255 and 200 becomes 55. The caller's pixels stay unchanged, and both
                // the segmentation and the cut-out read the inverted copy.
                out[i] = static_cast<uint8_t>(255 - pixels[i]);
            }
            source = out;
        }
        Outcome driver =
            runSegmentation(context, source, width, height, declaredSideOf(options.hand));
        // The size is worked out even when no cut-out is wanted, because palm.width and
        // palm.height are reported with each hand found. With cutOut off, palm then has a size but
        // no pixels.
        if (driver == Outcome::Ok && handFound(context)) {
            driver = cutOutSize(context, width, height, &outW, &outH);
        }
        // The cut goes straight into the result's pixels: a block and a copy
        // of a few megabytes less per call.
        if (driver == Outcome::Ok && handFound(context) && options.cutOut) {
            // The vector must have its full size before the cut, which writes through its raw data
            // pointer.
            result.palm.pixels.resize(static_cast<size_t>(outW) * static_cast<size_t>(outH));
            driver = deliverCutOut(context, source, width, height,
                                   CutOutTarget{nullptr, result.palm.pixels.data()}, &outW, &outH);
        }
        if (driver != Outcome::Ok) {
            // A fresh Result drops palm pixels that may already have been allocated for the cut.
            Result failed;
            failed.status = TALVIK_FAILED;
            return failed;
        }
        result.status = TALVIK_OK;
        result.inverted = invert;
        result.corners = Corners::fromHandCorners(handCornersOf(context.handBox));
        result.hand = context.rightHand != 0 ? HandSide::Right : HandSide::Left;
        result.handCode = context.rightHand != 0 ? TALVIK_HAND_RIGHT : TALVIK_HAND_LEFT;
        copyInspection(context, result);
        QualityAssessment assessment;
        if (handFound(context)) {
            result.handFound = true;
            result.palm.width = outW;
            result.palm.height = outH;
            result.handAxis = lineOf(context.handAxis);
            for (int i = 0; i < context.fingerCount; ++i) {
                result.fingers.push_back(fingerOf(*context.fingers[i]));
            }
            // Read from the side decision, whereas result.hand comes from context.rightHand; keep
            // the two sources apart.
            result.fingersHand =
                context.sideDecision.rightHand != 0 ? HandSide::Right : HandSide::Left;
            QualityInputs inputs;
            // Has to stay in this branch, since the inputs are defined only after a segmentation
            // that found a candidate.
            gatherQualityInputs(context, declaredSideOf(options.hand), inputs);
            assessQuality(inputs, assessment);
        } else {
            // No candidate: nothing of an earlier image is reported.
            result.corners = Corners();
            result.handCode = TALVIK_HAND_LEFT;
            result.hand = HandSide::Left;
            result.fingersHand = HandSide::Left;
            // Quality is filled in without a hand too, so a TALVIK_OK result carries an assessment
            // either way.
            assessNoHand(assessment);
        }
        result.quality = qualityOf(assessment);
        // Runs last so that the calibration sees the complete result, quality included. It is also
        // applied when no hand was found, and an exception from it turns the call into
        // TALVIK_FAILED.
        if (options.calibration != nullptr) options.calibration->apply(result);
    } catch (...) {
        // Reached, for example, when a list cannot grow. Nothing filled in so far is returned.
        Result failed;
        failed.status = TALVIK_FAILED;
        return failed;
    }
    return result;
}

Result Segmenter::segment(const Image& image, const SegmentationOptions& options) {
    if (!holdsItsPixels(image)) {
        Result result;
        // Same precedence as in the pointer overload, so a missing context gives the same status
        // through either one.
        result.status = context_ == nullptr ? TALVIK_FAILED : TALVIK_BAD_ARGUMENT;
        return result;
    }
    return segment(image.pixels.data(), image.width, image.height, options);
}

ExtractResult extract(const Image& image, const Corners& corners) {
    if (!holdsItsPixels(image)) {
        ExtractResult result;
        result.status = TALVIK_BAD_ARGUMENT;
        return result;
    }
    return extract(image.pixels.data(), image.width, image.height, corners);
}

// Needs no Segmenter: it works from the pixels, the corners and the currently selected kernels
// alone.
ExtractResult extract(const uint8_t* pixels, int width, int height, const Corners& corners) {
    ExtractResult result;
    if (pixels == nullptr || !validImageSize(width, height)) {
        result.status = TALVIK_BAD_ARGUMENT;
        return result;
    }
    // extractRectangle takes box corners 0 to 3, so the point order is turned back: points 2, 3, 1
    // and 0 become c0, c1, c2 and c3.
    const BoxCorners box = boxCornersOf(corners.toHandCorners());
    // Declared outside the try block so that the handler can free it. It starts as null, which
    // std::free ignores if no block was allocated.
    uint8_t* cutOut = nullptr;
    int outW = 0;
    int outH = 0;
    try {
        const Outcome status = extractRectangle(selectedKernels(), pixels, width, height,
                                                &cutOut, &outW, &outH, box.c0, box.c1,
                                                box.c2, box.c3);
        if (status != Outcome::Ok) {
            std::free(cutOut);
            result.status = TALVIK_FAILED;
            return result;
        }
        result.image.width = outW;
        result.image.height = outH;
        // This copy may throw while the block is still owned here; the handler then frees it. The
        // free below comes after the last step that can throw, so the block is not freed twice.
        result.image.pixels.assign(cutOut, cutOut + static_cast<size_t>(outW) * outH);
        std::free(cutOut);
    } catch (...) {
        std::free(cutOut);
        // Width and height may already be set when the copy fails, so the image is reset to avoid
        // a size without pixels.
        result.image = Image();
        result.status = TALVIK_FAILED;
        return result;
    }
    result.status = TALVIK_OK;
    return result;
}

// The public names mirror SimdLevel's order, so the value passes through.
static_assert(static_cast<int>(InstructionLevel::Reference) == static_cast<int>(SimdLevel::Reference) &&
              static_cast<int>(InstructionLevel::Sse2) == static_cast<int>(SimdLevel::Sse2) &&
              static_cast<int>(InstructionLevel::Avx2) == static_cast<int>(SimdLevel::Avx2) &&
              static_cast<int>(InstructionLevel::Avx512) == static_cast<int>(SimdLevel::Avx512));

// Returns the level selectSimdLevel reports, not the one asked for, so a caller should read the
// result to learn which is in use.
InstructionLevel useInstructionLevel(InstructionLevel level) {
    return static_cast<InstructionLevel>(
        static_cast<int>(selectSimdLevel(static_cast<SimdLevel>(static_cast<int>(level)))));
}

InstructionLevel instructionLevel() {
    return static_cast<InstructionLevel>(static_cast<int>(selectedSimdLevel()));
}

}  // namespace talvik
