#include "batch/process_image.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <new>
#include <utility>
#include <vector>

#include "batch/record_jobs.h"
#include "imageio/atomic_file.h"
#include "imageio/image_io.h"
#include "imageio/safe_open.h"
#include "render/overlay.h"
#include "output/refusals.h"
#include "batch/unreported_outputs.h"
#include "render/report_thumbnail.h"
#include "render/result_geometry.h"

namespace talvik::cli {
namespace {

Point mirrored(Point p, int width) { return {(width - 1) - p.x, p.y}; }

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto stop = std::chrono::steady_clock::now();
    return std::round(std::chrono::duration<double, std::milli>(stop - start).count() * 1000) / 1000;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::string error;
    if (!io::writeTextFile(path.string(), text, error)) {
        throw std::runtime_error("cannot write " + path.string() + ": " + error);
    }
}

// "-": a pipe or a redirected file, read to its end. The reader of named
// files opens regular files only, which standard input often is not.
io::ReadResult readStandardInput(const io::ReadLimits& limits) {
    io::ReadResult result;
    std::vector<uint8_t> data;
    if (!io::readWholeFile(STDIN_FILENO, 0, io::kMaxFileBytes, data, result.error)) {
        if (result.error.empty()) result.error = "cannot read standard input";
        return result;
    }
    return io::decodeImage(data.data(), data.size(), limits);
}

// recordHand: the hand a transaction record's position gives, 'L' or 'R',
// 0 for none.
void work(Segmenter& segmenter, io::GreyImage& image, const ImageJob& job, const SegmentOptions& options,
          ImageReport& report, char recordHand = 0);

// The part of processImage that may throw.
void run(Segmenter& segmenter, const ImageJob& job, const SegmentOptions& options,
         ImageReport& report) {
    io::ReadLimits limits;
    limits.maxPixels = options.maxPixels;
    auto start = std::chrono::steady_clock::now();
    io::ReadResult read;
    char recordHand = 0;
    if (job.record > 0) {
        RecordRead record = readRecord(job.input, job.record, limits);
        report.record = record.fields;
        report.warnings = std::move(record.warnings);
        report.ppiX = record.ppiX;
        report.ppiY = record.ppiY;
        recordHand = record.hand;
        read = std::move(record.read);
    } else {
        read = job.input == "-" ? readStandardInput(limits) : io::readImage(job.input, limits);
    }
    report.readMilliseconds = millisecondsSince(start);
    if (!read.ok) {
        report.outcome = Outcome::Unreadable;
        report.error = read.error.empty() ? "cannot read the image" : read.error;
        return;
    }
    report.conversion = read.conversion;
    // A record's resolution wins over what the image inside says.
    if (!(report.ppiX > 0 && report.ppiY > 0)) {
        report.ppiX = read.resolution.x;
        report.ppiY = read.resolution.y;
    }
    work(segmenter, read.image, job, options, report, recordHand);
}

// Everything after reading; the image is changed (mirrored and back) and
// may be released on the way.
void work(Segmenter& segmenter, io::GreyImage& image, const ImageJob& job, const SegmentOptions& options,
          ImageReport& report, char recordHand) {
    auto start = std::chrono::steady_clock::now();
    report.readOk = true;
    // The cut-out is cut at the input's own scale, so it keeps its
    // resolution (none for an image that came without a file).
    const io::Resolution resolution{report.ppiX, report.ppiY};
    report.width = image.width;
    report.height = image.height;

    // The mirror image is made in place and turned back after the
    // segmentation, for the thumbnail and the overlay show the original:
    // a copy would add a byte a pixel to the largest image allowed.
    if (options.mirror) {
        io::mirrorRows(image);
        report.mirrored = true;
    }

    start = std::chrono::steady_clock::now();
    SegmentationOptions segmentation = options.segmentation;
    segmentation.cutOut = options.palm;
    // A given --hand wins; a record's position declares its hand unless
    // --hand auto leaves the side to the fingers.
    if (options.handGiven) {
        report.handSource = "option";
    } else if (recordHand != 0 && !options.handAuto) {
        segmentation.hand = recordHand == 'L' ? DeclaredHand::Left : DeclaredHand::Right;
        report.handSource = "record";
    }
    report.declaredHand = segmentation.hand;
    report.result = segmenter.segment(image.pixels.data(), image.width, image.height, segmentation);
    report.milliseconds = millisecondsSince(start);
    Result& result = report.result;
    if (options.mirror) {
        io::mirrorRows(image);
        mirrorResult(result, image.width);
    }
    // A thumbnail is a help for the review page, not a result: an image
    // whose thumbnail cannot be written is still segmented.
    std::string thumbnailError;
    if (!job.thumbnailPath.empty() &&
        writeThumbnail(job.thumbnailPath, image.pixels.data(), image.width, image.height, result,
                       thumbnailError)) {
        report.thumbnailFile = job.thumbnailPath.string();
        keepUntilReported(job.thumbnailPath);
    }

    if (result.status == TALVIK_BAD_ARGUMENT) {
        // The only argument the tool can get wrong is the picture's shape.
        report.error = sizeRefusal(image.width, image.height);
        return;
    }
    if (!result.ok()) {
        report.error = result.message();
        return;
    }
    std::string error;
    // The cut-out is written as segmented: of the mirror image with
    // --mirror, so that it shows the palm as a print does.
    if (result.handFound && options.palm) {
        start = std::chrono::steady_clock::now();
        const std::string path = job.palmPath.string();
        const bool written =
            options.palmFormat == "png"
                ? io::writePng(path, result.palm.pixels.data(), result.palm.width,
                               result.palm.height, 1, error, resolution)
                : io::writeImage(path,
                                 io::GreyImage{result.palm.width, result.palm.height,
                                               std::move(result.palm.pixels)},
                                 error, resolution);
        report.palmMilliseconds = millisecondsSince(start);
        if (!written) {
            report.error = "cannot write " + path + (error.empty() ? std::string() : ": " + error);
            return;
        }
        report.palmFile = path;
        keepUntilReported(job.palmPath);
    }
    // The cut-out is written: what the report keeps of it is its size.
    result.palm.pixels = std::vector<uint8_t>();
    if (options.overlay) {
        start = std::chrono::steady_clock::now();
        bool drawn = false;
        if (const int factor = overlayReduction(image.width, image.height); factor > 1) {
            // The image is no longer needed once reduced: it goes before
            // the overlay's canvas is made.
            const ReducedOverlay reduced =
                reduceForOverlay(image.pixels.data(), image.width, image.height, result, factor);
            image.pixels = std::vector<uint8_t>();
            // Each pixel of the reduced overlay stands for factor pixels
            // of the image in each direction.
            const io::Resolution reducedResolution{resolution.x / factor, resolution.y / factor};
            drawn = writeOverlay(job.overlayPath.string(), reduced.grey.data(), reduced.width,
                                 reduced.height, reduced.result, options.overlayFormat, error,
                                 reducedResolution, options.overlayThreads);
        } else {
            drawn = writeOverlay(job.overlayPath.string(), image.pixels.data(), image.width,
                                 image.height, result, options.overlayFormat, error, resolution,
                                 options.overlayThreads);
        }
        if (!drawn) {
            report.error = "cannot write " + job.overlayPath.string() + (error.empty() ? std::string() : ": " + error);
            return;
        }
        report.overlayMilliseconds = millisecondsSince(start);
        report.overlayFile = job.overlayPath.string();
        keepUntilReported(job.overlayPath);
    }
    report.outcome = result.handFound ? Outcome::Segmented : Outcome::NoHand;
    if (options.jsonFiles) {
        report.jsonFile = job.jsonPath.string();
        writeFile(job.jsonPath, reportJson(report, 2) + "\n");
        keepUntilReported(job.jsonPath);
    }
}

}  // namespace

// A mirror image turns the rectangle's bottom-right corner into its
// bottom-left one and so on; swapping within the bottom and the top pair
// keeps the order of HandCorners.
Corners mirroredCorners(const Corners& c, int width) {
    Corners out;
    out.points[0] = mirrored(c.points[1], width);
    out.points[1] = mirrored(c.points[0], width);
    out.points[2] = mirrored(c.points[3], width);
    out.points[3] = mirrored(c.points[2], width);
    return out;
}

void mirrorResult(Result& result, int width) {
    GeometryMap map;
    map.point = [width](Point p) { return mirrored(p, width); };
    map.corners = [width](const Corners& c) { return mirroredCorners(c, width); };
    map.length = [](double length) { return length; };
    map.span = [width](double& left, double& right) {
        const double mirroredLeft = (width - 1) - right;
        right = (width - 1) - left;
        left = mirroredLeft;
    };
    mapGeometry(result, map);
    std::vector<Finger> reversed(std::make_move_iterator(result.fingers.rbegin()),
                                 std::make_move_iterator(result.fingers.rend()));
    result.fingers = std::move(reversed);
}

namespace {

// The report of one image's work, which never throws out of here.
template <typename Work>
ImageReport guarded(const std::string& file, const Work& work) {
    ImageReport report;
    report.file = file;
    try {
        work(report);
    } catch (const std::bad_alloc&) {
        report.outcome = Outcome::Failed;
        report.error = "out of memory";
    } catch (const std::exception& e) {
        report.outcome = Outcome::Failed;
        report.error = e.what();
    }
    if ((report.outcome == Outcome::Failed || report.outcome == Outcome::Unreadable) &&
        report.error.empty()) {
        report.error = "failed";
    }
    // What the printed report does not hold is dropped here, so that a
    // batch keeps little of the images it has finished.
    report.result.palm.pixels = std::vector<uint8_t>();
    report.result.candidates = std::vector<Candidate>();
    report.result.fingerLines = std::vector<Line>();
    report.result.gapLines = std::vector<Line>();
    return report;
}

}  // namespace

ImageReport processImage(Segmenter& segmenter, const ImageJob& job, const SegmentOptions& options) {
    if (!job.unreadable.empty()) {
        ImageReport report;
        report.file = job.input;
        report.outcome = Outcome::Unreadable;
        report.error = job.unreadable;
        return report;
    }
    return guarded(job.input, [&](ImageReport& report) { run(segmenter, job, options, report); });
}

ImageReport processPixels(Segmenter& segmenter, io::GreyImage image, const ImageJob& job,
                          const SegmentOptions& options) {
    return guarded(job.input, [&](ImageReport& report) { work(segmenter, image, job, options, report); });
}

}  // namespace talvik::cli
