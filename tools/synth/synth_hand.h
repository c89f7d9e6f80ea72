// Synthetic palm prints for demonstrations, tests and evaluation: a dark
// hand with ridge texture on a white background, fingers up and palm below,
// as a print of the hand shows it; on request with the defects that real
// captures bring, or a picture with no hand at all, together with the truth
// about what it shows.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/image_io.h"

namespace talvik::synth {

// What the picture shows: a hand, or one of the things without a hand that
// a capture may hold instead.
enum class Scene { Hand, Noise, Gradient, Stripes, Text, Blobs };

// How the hand is drawn: a live-scan print (ridges on white), an inked
// card (hard ridges, blotches and specks on grey card), a camera photo of
// the palm (skin without ridges, darker creases, soft edges, a lit wall),
// or a print thresholded to black and white.
enum class Style { Print, Ink, Photo, Binary };

// How the four long fingers stand: as the seed lays them out, pressed
// together so that the gaps between them close, or spread wide apart.
enum class FingerPose { Natural, Closed, Spread };

// Every variation is off by default; with all of them off the picture is
// the plain print of the seed, byte for byte what it has always been.
struct SynthOptions {
    uint32_t seed = 1;
    bool leftHand = false;
    int width = 1200;
    int height = 1500;

    Scene scene = Scene::Hand;
    Style style = Style::Print;

    // The hand. Fingers are numbered 0 index, 1 middle, 2 ring, 3 little;
    // -1 leaves them all whole.
    int missingFinger = -1;  // only a short stump is left
    int bentFinger = -1;     // curled toward the palm: shorter and leaning
    FingerPose pose = FingerPose::Natural;
    bool thumbAcross = false;  // the thumb lies across the palm
    bool forearm = false;      // the arm from the wrist down to the picture's border
    int clutter = 0;           // up to 12 dark bars beside the hand: pens, cables, edges
    double turnDegrees = 0;    // the whole hand, positive toward the right
    int quarterTurns = 0;      // clockwise quarter turns of the finished picture
    double zoom = 1;           // the hand's size against the size that fits
    // The hand moved by these fractions of the picture's width and height:
    // large values push the palm over the border.
    double offsetX = 0;
    double offsetY = 0;
    // A camera photo of the hand, which shows it the other way round from a
    // print: the print of the hand, mirrored.
    bool cameraLayout = false;

    // The scene and its capture, for hands and scenes alike, applied in
    // this order.
    bool darkBackground = false;  // a bright hand on a dark background
    double contrast = 1;     // 1 as drawn; 0.25 keeps a quarter of the hand's difference from the background
    double unevenLight = 0;  // 0 to 1: how much darker the far side of the light gets
    int blur = 0;            // radius in pixels of the blur, 0 to 40
    double noise = 0;        // amplitude in grey levels of pixel noise, 0 to 128
};

enum class TruthHand { None, Left, Right };

// What a synthetic picture shows, in the picture's pixels.
struct SynthTruth {
    TruthHand hand = TruthHand::None;
    bool cameraLayout = false;
    // The finger position codes of the whole long fingers, left to right in
    // the picture, as a segmentation reports them; empty when the fingers
    // do not stand up in the picture (a quarter turn) or there is no hand.
    std::vector<int> fingerCodes;
    // The palm: from the line where the fingers join it down to the wrist,
    // across its width, turned with the hand. Corners in the order of a
    // segmentation's rectangle: bottom-right, bottom-left, top-left,
    // top-right (of the hand upright, as a print shows it).
    bool hasPalm = false;
    double palmCorners[4][2] = {};
    // A person's verdict on the answer a run gave (talvik apply): 1 right,
    // -1 wrong, 0 none. A wrong verdict makes the answer wrong whatever the
    // rest of the truth says, for an answer judged wrong without a
    // corrected rectangle.
    int verdict = 0;
};

// Four long fingers with two flexion creases each and the crease where they
// join the palm, a palm with its main creases and a thumb to the side (on
// the left of the image for a right hand). The hand keeps its proportions
// and is fitted into the image whatever its aspect. The seed varies finger
// lengths, positions and angles, a slight turn of the whole hand and the
// texture. The result depends only on the options: the same bytes on every
// machine. The left hand of a seed is the mirror image of its right hand.
// Sizes below 16 pixels on a side are raised to 16; sizes beyond what the
// image files accept (kMaxImageSide, kMaxImagePixels) are lowered to fit.
// A quarter turn swaps the width and the height of the result. When truth
// is given it receives what the picture shows.
talvik::io::GreyImage synthesizeHand(const SynthOptions& options, SynthTruth* truth = nullptr);

}  // namespace talvik::synth
