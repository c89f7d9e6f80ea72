// The five C exports. They check their arguments, run the driver or the
// extraction and copy the results into the caller's buffers. No exception
// crosses this boundary: each export catches everything and reports failure.
#include <talvik/talvik.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/hand_corners.h"
#include "geometry/cut_rotated_rectangle.h"
#include "pipeline/argument_checks.h"
#include "pipeline/kernel_selection.h"
#include "pipeline/segment_hand.h"
#include "pipeline/segmentation_context.h"

namespace {

using talvik::SegmentationContext;

SegmentationContext* contextOf(Talvik_Handle handle) {
    return reinterpret_cast<SegmentationContext*>(handle);
}

}  // namespace

extern "C" {

TALVIK_EXPORT int Talvik_initSDK(Talvik_Handle* handleOut) {
    if (handleOut == nullptr) {
        return TALVIK_BAD_ARGUMENT;
    }
    try {
        *handleOut = reinterpret_cast<Talvik_Handle>(talvik::createContext());
    } catch (...) {
        *handleOut = nullptr;
    }
    return TALVIK_OK;
}

TALVIK_EXPORT void Talvik_closeSDK(Talvik_Handle* handlePtr) {
    if (handlePtr == nullptr || *handlePtr == nullptr) {
        return;
    }
    // A handle still in a call on another thread is left open: freeing it
    // under that call would be worse than the leak.
    SegmentationContext& context = *contextOf(*handlePtr);
    if (std::atomic_ref<uint32_t>(context.busy).exchange(1, std::memory_order_acquire) != 0) {
        return;
    }
    try {
        talvik::destroyContext(&context);
    } catch (...) {
        // Releasing frees memory only; nothing can be reported here.
    }
    // A caller that closes the same handle twice then closes a null handle,
    // which does nothing, instead of freeing the context a second time.
    *handlePtr = nullptr;
}

}  // extern "C"

namespace {

// Talvik_segment, with the hand code of Talvik_segment2 read while the call
// still holds the context.
int segmentOnce(Talvik_Handle handle, const unsigned char* image, int width, int height, int* doneFlag,
                HandCorners* corners, unsigned char* outImage, int* outWidth, int* outHeight, int* zeroOut,
                int* handCode) {
    if (handle == nullptr || image == nullptr || doneFlag == nullptr ||
        outHeight == nullptr || outWidth == nullptr || zeroOut == nullptr ||
        outImage == nullptr || corners == nullptr || !talvik::validImageSize(width, height)) {
        return TALVIK_BAD_ARGUMENT;
    }
    SegmentationContext& context = *contextOf(handle);
    const talvik::ContextClaim claim(context);
    if (!claim.held()) {
        return TALVIK_BAD_ARGUMENT;
    }
    // The size is kept here and given to the caller only after the cut, so
    // that the cut never depends on what the caller's pointers alias.
    int cutWidth = 0;
    int cutHeight = 0;
    bool done = false;
    try {
        done = talvik::segmentHandInto(context, image, width, height, outImage, &cutWidth,
                                       &cutHeight) == talvik::Outcome::Ok;
    } catch (...) {
    }
    if (!done) {
        *doneFlag = 0;
        *zeroOut = 0;
        return TALVIK_FAILED;
    }
    // Without a hand no cut-out is written and the sizes stay as they were.
    if (cutWidth > 0) {
        *outWidth = cutWidth;
        *outHeight = cutHeight;
    }
    *corners = talvik::handCornersOf(context.handBox);
    *zeroOut = 0;
    *doneFlag = 1;
    if (handCode != nullptr) {
        *handCode = context.rightHand != 0 ? TALVIK_HAND_RIGHT : TALVIK_HAND_LEFT;
    }
    return TALVIK_OK;
}

}  // namespace

extern "C" {

TALVIK_EXPORT int Talvik_segment(Talvik_Handle handle,
                                 const unsigned char* image, int width,
                                 int height, int /*reserved*/, int* doneFlag,
                                 HandCorners* corners,
                                 unsigned char* outImage, int* outWidth,
                                 int* outHeight, int* zeroOut) {
    return segmentOnce(handle, image, width, height, doneFlag, corners, outImage, outWidth,
                       outHeight, zeroOut, nullptr);
}

TALVIK_EXPORT int Talvik_segment2(Talvik_Handle handle,
                                  const unsigned char* image, int width,
                                  int height, int /*reserved*/, int* doneFlag,
                                  HandCorners* corners,
                                  unsigned char* outImage, int* outWidth,
                                  int* outHeight, int* handCode,
                                  int* zeroOut, int* zero2, int* zero3) {
    const int result = segmentOnce(handle, image, width, height, doneFlag, corners, outImage,
                                   outWidth, outHeight, zeroOut, handCode);
    if (zero2 != nullptr) {
        *zero2 = 0;
    }
    if (zero3 != nullptr) {
        *zero3 = 0;
    }
    return result;
}

TALVIK_EXPORT int Talvik_extract(Talvik_Handle handle,
                                 const unsigned char* image, int width,
                                 int height, const HandCorners* corners,
                                 unsigned char* outImage, int* outWidth,
                                 int* outHeight) {
    if (handle == nullptr || image == nullptr || outHeight == nullptr ||
        outWidth == nullptr || outImage == nullptr || corners == nullptr ||
        !talvik::validImageSize(width, height)) {
        return TALVIK_BAD_ARGUMENT;
    }
    const talvik::BoxCorners box = talvik::boxCornersOf(*corners);
    uint8_t* cutOut = nullptr;
    int cutWidth = 0;
    int cutHeight = 0;
    bool done = false;
    try {
        done = talvik::extractRectangle(talvik::selectedKernels(), image, width, height,
                                        &cutOut, &cutWidth, &cutHeight, box.c0, box.c1,
                                        box.c2, box.c3) == talvik::Outcome::Ok;
    } catch (...) {
    }
    if (!done) {
        std::free(cutOut);
        return TALVIK_FAILED;
    }
    std::memcpy(outImage, cutOut,
                static_cast<size_t>(cutWidth) * static_cast<size_t>(cutHeight));
    std::free(cutOut);
    *outWidth = cutWidth;
    *outHeight = cutHeight;
    return TALVIK_OK;
}

}  // extern "C"
