// Drawing a synthetic palm print.
//
// The hand is laid out in a reference frame of 1200 x 1500 units (a right
// hand, fingers up), turned and shifted slightly by the seed, and scaled
// into the image keeping its aspect. Every pixel of the hand's bounding box
// is mapped back into that frame, where the outline is a union of distance
// fields (tapered capsules for the fingers and the thumb, a convex polygon
// for the palm) and the ridges are the bands of a phase field of each part.
// Creases are stamped into a mask first and brighten the hand where they
// run.
//
// Reproducibility: only +, -, *, / and square roots, which IEEE arithmetic
// gives the same on every machine; sines come from a table built with a
// fixed polynomial; random numbers from splitmix64; no standard
// distributions, whose output differs between standard libraries.
#include "synth/synth_hand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "synth/hand_model.h"
#include "synth/synth_capture.h"
#include "synth/synth_math.h"

namespace talvik::synth {

using namespace detail;

talvik::io::GreyImage synthesizeHand(const SynthOptions& options, SynthTruth* truth) {
    int width = std::clamp(options.width, 16, talvik::io::kMaxImageSide);
    int height = std::clamp(options.height, 16, talvik::io::kMaxImageSide);
    while (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > talvik::io::kMaxImagePixels) {
        width = std::max(16, width - width / 8);
        height = std::max(16, height - height / 8);
    }

    if (options.scene != Scene::Hand) {
        io::GreyImage image = drawScene(options.scene, options.seed, width, height);
        finishCapture(image, options);
        if (truth) *truth = SynthTruth{};
        return image;
    }

    SplitMix64 rng{0x7a1b5eedull ^ (static_cast<uint64_t>(options.seed) << 20)};
    rng.next();
    Hand hand = layOutHand(rng);
    // The palm as the hand is laid out, before any finger moves: from the
    // mean line of the finger bases down to the wrist.
    const double palmTop = (hand.fingers[0].baseY + hand.fingers[1].baseY + hand.fingers[2].baseY +
                            hand.fingers[3].baseY) * 0.25;
    varyHand(hand, options);

    Placement placement;
    placement.scale = std::min(width / kReferenceWidth, height / kReferenceHeight) * rng.range(0.95, 1.0);
    // Each variation of the placement only where asked for, so that the
    // plain print keeps its bits.
    if (options.zoom != 1) placement.scale *= options.zoom;
    placement.inverseScale = 1.0 / placement.scale;
    double turnDegrees = rng.jitter(3.0);
    if (options.turnDegrees != 0) turnDegrees += options.turnDegrees;
    const double turn = turnDegrees * kPi / 180;
    placement.cosA = cosine(turn);
    placement.sinA = sine(turn);
    placement.shiftX = rng.jitter(20);
    placement.shiftY = rng.jitter(12);
    placement.imageCentreX = width * 0.5;
    placement.imageCentreY = height * 0.5;
    if (options.offsetX != 0) placement.imageCentreX += options.offsetX * width;
    if (options.offsetY != 0) placement.imageCentreY += options.offsetY * height;

    const ValueNoise warp(rng, 34);
    const ValueNoise ink(rng, 120);
    const ValueNoise edge(rng, 14);
    const uint32_t grainSeed = static_cast<uint32_t>(rng.next());

    // Things beside the hand: pens, cables, the edge of a sleeve or a
    // table, in pixels, from numbers of their own.
    struct Clutter {
        Capsule bar;
        double darkness;
    };
    std::vector<Clutter> clutter;
    if (options.clutter > 0) {
        SplitMix64 things{0xc1077e4ull ^ (static_cast<uint64_t>(options.seed) << 12)};
        const double side = std::min(width, height);
        for (int k = 0; k < std::min(options.clutter, 12); ++k) {
            Clutter c;
            c.bar.ax = things.range(-0.1, 1.1) * width;
            c.bar.ay = things.range(-0.1, 1.1) * height;
            const double angle = things.range(0.0, 2 * kPi);
            const double length = things.range(0.3, 0.9) * side;
            c.bar.bx = c.bar.ax + cosine(angle) * length;
            c.bar.by = c.bar.ay + sine(angle) * length;
            c.bar.ra = c.bar.rb = things.range(0.008, 0.05) * side;
            c.bar.finish();
            c.darkness = things.range(40.0, 150.0);
            clutter.push_back(c);
        }
    }

    // Creases: two flexion creases and the base crease of each finger, one
    // across the thumb, and the three main lines of the palm.
    CreaseMask creases(width, height);
    for (const Digit& finger : hand.fingers) {
        stampDigitCrease(creases, placement, finger, finger.creases[0], 4.2, 1.0, rng);
        stampDigitCrease(creases, placement, finger, finger.creases[1], 4.6, 1.0, rng);
        stampDigitCrease(creases, placement, finger, finger.length, 4.0, 0.9, rng);
    }
    stampDigitCrease(creases, placement, hand.thumb, hand.thumb.creases[0], 4.0, 0.9, rng);
    {
        const double heart0[2] = {930, 905 + rng.jitter(20)};
        const double heart1[2] = {700, 780 + rng.jitter(25)};
        const double heart2[2] = {455 + rng.jitter(25), 760 + rng.jitter(20)};
        stampCurve(creases, placement, heart0, heart1, heart2, 3.2, 0.85, rng);
        const double head0[2] = {250, 905 + rng.jitter(20)};
        const double head1[2] = {520, 930 + rng.jitter(30)};
        const double head2[2] = {890, 1060 + rng.jitter(40)};
        stampCurve(creases, placement, head0, head1, head2, 3.0, 0.8, rng);
        const double life0[2] = {262, 900 + rng.jitter(15)};
        const double life1[2] = {470 + rng.jitter(30), 1060};
        const double life2[2] = {430 + rng.jitter(30), 1460};
        stampCurve(creases, placement, life0, life1, life2, 3.4, 0.85, rng);
    }

    // The hand's box in pixels: the blocks outside it are background.
    Box fingerBoxes[4];
    for (int f = 0; f < 4; ++f) fingerBoxes[f] = capsuleBox(hand.fingers[f].outline, placement, width, height);
    const Box thumbBox = capsuleBox(hand.thumb.outline, placement, width, height);
    const Box palmBox = placement.pixelBox(hand.palmBox[0], hand.palmBox[1], hand.palmBox[2],
                                           hand.palmBox[3], width, height);
    Box all = palmBox;
    for (const Box& b : fingerBoxes) {
        all.x0 = std::min(all.x0, b.x0);
        all.y0 = std::min(all.y0, b.y0);
        all.x1 = std::max(all.x1, b.x1);
        all.y1 = std::max(all.y1, b.y1);
    }
    all.x0 = std::min(all.x0, thumbBox.x0);
    all.y0 = std::min(all.y0, thumbBox.y0);
    all.x1 = std::max(all.x1, thumbBox.x1);
    all.y1 = std::max(all.y1, thumbBox.y1);
    const int partTotal = options.forearm ? 7 : 6;
    if (options.forearm) {
        const Box armBox = capsuleBox(hand.forearm, placement, width, height);
        all.x0 = std::min(all.x0, armBox.x0);
        all.y0 = std::min(all.y0, armBox.y0);
        all.x1 = std::max(all.x1, armBox.x1);
        all.y1 = std::max(all.y1, armBox.y1);
    }
    // Parts 0-3 the fingers, 4 the thumb, 5 the palm, 6 the forearm.
    auto partDistance = [&](int p, double X, double Y) {
        return p < 4 ? hand.fingers[p].outline.distance(X, Y)
               : p == 4 ? hand.thumb.outline.distance(X, Y)
               : p == 5 ? hand.palm.distance(X, Y)
                        : hand.forearm.distance(X, Y);
    };

    talvik::io::GreyImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    const CosineTable& cosineOf = cosineTable();
    const double pixel = 1.0 / placement.scale;  // reference units per pixel
    const double inverseTurns = 1.0 / hand.ridgePeriod;

    // The image in blocks: a block far from every part is background, and
    // only the parts that can be nearest somewhere in a block are measured
    // in it. The distance fields change by at most about one unit per unit
    // of distance, which bounds what a block's centre says about its pixels.
    constexpr int kBlock = 16;
    const double blockReach = (kBlock * 0.7072 + 1) * pixel * 1.1;
    for (int by = 0; by < height; by += kBlock) {
        for (int bx = 0; bx < width; bx += kBlock) {
            const int xEnd = std::min(width, bx + kBlock);
            const int yEnd = std::min(height, by + kBlock);
            int parts[7];
            int partCount = 0;
            int palmEdges[16];
            int palmEdgeCount = 0;
            const bool nearHand = bx < all.x1 && xEnd > all.x0 && by < all.y1 && yEnd > all.y0;
            if (nearHand) {
                double X, Y;
                placement.toReference(bx + kBlock * 0.5, by + kBlock * 0.5, X, Y);
                double centreDistance[7];
                double nearest = 1e30;
                for (int p = 0; p < partTotal; ++p) {
                    centreDistance[p] = partDistance(p, X, Y);
                    nearest = std::min(nearest, centreDistance[p]);
                }
                if (nearest <= blockReach + 16) {
                    for (int p = 0; p < partTotal; ++p) {
                        // A thumb across the palm lies on top of it, so it
                        // counts wherever it is near.
                        const bool onTop = p == 4 && options.thumbAcross &&
                                           centreDistance[p] <= blockReach + 16;
                        if (centreDistance[p] <= nearest + 2 * blockReach || onTop) parts[partCount++] = p;
                    }
                }
                // Of the palm's edges, only those that can give the largest
                // edge distance somewhere in the block.
                palmEdgeCount = 0;
                for (int e = 0; e < hand.palm.count; ++e) {
                    if (hand.palm.edgeDistance(e, X, Y) >= centreDistance[5] - 2 * blockReach)
                        palmEdges[palmEdgeCount++] = e;
                }
            }
            for (int y = by; y < yEnd; ++y) {
                uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * width;
                for (int x = bx; x < xEnd; ++x) {
                    const uint32_t grain =
                        hash32(static_cast<uint32_t>(x), static_cast<uint32_t>(y), grainSeed);
                    double background = 244.0 + static_cast<double>(grain & 7u) * 0.5;
                    if (options.style == Style::Ink) {
                        // A card, greyer than the scanner's glass, with fibres.
                        background = 224.0 + static_cast<double>(grain & 15u) * 0.75;
                    } else if (options.style == Style::Photo) {
                        // A wall, lit more at the top than at the bottom.
                        background = 232.0 - 30.0 * y / height + static_cast<double>(grain & 7u);
                    } else if (options.style == Style::Binary) {
                        background = 255.0;
                    }
                    for (const Clutter& c : clutter) {
                        const double cover = clamp01(0.5 - c.bar.distance(x, y));
                        background += cover * (c.darkness - background);
                    }
                    row[x] = static_cast<uint8_t>(toInt(background + 0.5, 0, 255));
                    if (partCount == 0) continue;
                    double X, Y;
                    placement.toReference(x, y, X, Y);
                    // The part the pixel lies deepest in.
                    double best = 1e30;
                    int part = -1;
                    double thumbDistance = 1e30;
                    for (int i = 0; i < partCount; ++i) {
                        const int p = parts[i];
                        const double d = p == 5 ? hand.palm.distance(palmEdges, palmEdgeCount, X, Y)
                                                : partDistance(p, X, Y);
                        if (p == 4) thumbDistance = d;
                        if (d < best) {
                            best = d;
                            part = p;
                        }
                    }
                    // Where the thumb lies over the palm, its edge parts from
                    // the palm as a bright line, which is how it prints.
                    double thumbEdge = 0;
                    if (options.thumbAcross && part >= 0 && thumbDistance < 10) {
                        if (thumbDistance < 0) part = 4;
                        const double off = thumbDistance - 3;
                        thumbEdge = clamp01(1 - (off < 0 ? -off : off) / 6) * 0.85;
                    }
                    if (part < 0 || best > 12) continue;
                    // A ragged outline: the edge moves by a few units.
                    if (best > -12) best += (edge(X, Y) - 0.5) * 5.0;
                    // A photo's outline is out of focus over a few pixels.
                    const double cover = options.style == Style::Photo
                                             ? clamp01(0.5 - best * placement.scale * 0.3)
                                             : clamp01(0.5 - best * placement.scale);
                    if (cover <= 0) continue;
                    if (part == 6) {
                        // Skin without ridges; on the glass the arm barely
                        // touches, so a print shows it faint.
                        double skin = 88.0 + 45.0 * ink(X, Y) + 10.0 * warp(X, Y);
                        if (options.style != Style::Photo) skin = skin + 0.6 * (background - skin);
                        skin += static_cast<double>(static_cast<int>((grain >> 8) & 7u) - 4);
                        row[x] = static_cast<uint8_t>(toInt(background + cover * (skin - background) + 0.5, 0, 255));
                        continue;
                    }
                    double phase;
                    if (part < 4) {
                        phase = digitPhase(hand.fingers[part], X, Y);
                    } else if (part == 4) {
                        phase = digitPhase(hand.thumb, X, Y);
                    } else {
                        const double dx = X - 640;
                        phase = Y + hand.palmFlow[0] * X + hand.palmFlow[1] * dx * dx +
                                hand.palmFlow[2] * cosineOf(X * (1 / 380.0) + Y * (1 / 520.0) + hand.palmFlow[3]);
                    }
                    phase += (warp(X, Y) - 0.5) * 7.0;
                    double ridge = cosineOf(phase * inverseTurns) * 1.5;
                    ridge = ridge > 1 ? 1 : (ridge < -1 ? -1 : ridge);
                    double value = 112.0 + 50.0 * ridge;
                    const double crease = creases.at(static_cast<size_t>(y) * width + x) * (1.0 / 255.0);
                    if (options.style == Style::Photo) {
                        // Skin without ridges, shaded by the hand's relief;
                        // the creases are folds, darker than the skin.
                        value = 88.0 + 45.0 * ink(X, Y) + 10.0 * warp(X, Y);
                        value += static_cast<double>(static_cast<int>((grain >> 8) & 7u) - 4);
                        value -= crease * 30.0;
                        if (thumbEdge > 0) value -= thumbEdge * 30.0;
                    } else {
                        if (options.style == Style::Ink) {
                            // Ink: hard ridges, blotches where it ran thin,
                            // and specks where it did not take.
                            ridge = cosineOf(phase * inverseTurns) * 4.0;
                            ridge = ridge > 1 ? 1 : (ridge < -1 ? -1 : ridge);
                            value = 95.0 + 75.0 * ridge;
                            if (((grain >> 12) & 31u) == 0) value = 230.0;
                        }
                        // Patches of light inking.
                        const double thin = options.style == Style::Ink ? 0.45 : 0.6;
                        const double light = clamp01((ink(X, Y) - thin) * 3.5) * 0.55;
                        value += light * (228.0 - value);
                        value += static_cast<double>(static_cast<int>((grain >> 8) & 15u) - 8);
                        value += crease * (238.0 - value);
                        if (thumbEdge > 0) value += thumbEdge * (238.0 - value);
                    }
                    double out = background + cover * (value - background);
                    // A scanner that delivers its print thresholded: ridges
                    // black, the rest white.
                    if (options.style == Style::Binary) out = out < 150 ? 0.0 : 255.0;
                    row[x] = static_cast<uint8_t>(toInt(out + 0.5, 0, 255));
                }
            }
        }
    }

    // A camera shows the hand the other way round from a print.
    const bool mirror = options.leftHand != options.cameraLayout;
    if (mirror) io::mirrorRows(image);
    if (truth) {
        SynthTruth t;
        t.hand = options.leftHand ? TruthHand::Left : TruthHand::Right;
        t.cameraLayout = options.cameraLayout;
        t.hasPalm = true;
        // Bottom-right, bottom-left, top-left, top-right of the right hand
        // upright; a mirror image swaps right and left.
        const double corners[4][2] = {{hand.palmRight, hand.palmBottom},
                                      {hand.palmLeft, hand.palmBottom},
                                      {hand.palmLeft, palmTop},
                                      {hand.palmRight, palmTop}};
        for (int c = 0; c < 4; ++c) {
            const int from = mirror ? (c ^ 1) : c;
            double x, y;
            placement.toPixel(corners[from][0], corners[from][1], x, y);
            t.palmCorners[c][0] = mirror ? (width - 1) - x : x;
            t.palmCorners[c][1] = y;
        }
        if (options.quarterTurns % 4 == 0) {
            // Whole fingers, by the place of their bases in the picture.
            double order[4];
            int codes[4];
            int count = 0;
            for (int f = 0; f < 4; ++f) {
                if (f == options.missingFinger) continue;
                double x, y;
                placement.toPixel(hand.fingers[f].baseX, hand.fingers[f].baseY, x, y);
                order[count] = mirror ? (width - 1) - x : x;
                codes[count] = (t.hand == TruthHand::Right ? 2 : 7) + f;
                ++count;
            }
            for (int i = 0; i < count; ++i) {
                int first = i;
                for (int j = i + 1; j < count; ++j) {
                    if (order[j] < order[first]) first = j;
                }
                std::swap(order[i], order[first]);
                std::swap(codes[i], codes[first]);
                t.fingerCodes.push_back(codes[i]);
            }
        }
        for (int q = 0; q < options.quarterTurns % 4; ++q) {
            // Clockwise: (x, y) goes to (h - 1 - y, x) of a picture h high.
            const int h = (q % 2 == 0) ? height : width;
            for (auto& corner : t.palmCorners) {
                const double x = corner[0];
                corner[0] = (h - 1) - corner[1];
                corner[1] = x;
            }
        }
        *truth = t;
    }
    finishCapture(image, options);
    return image;
}

}  // namespace talvik::synth
