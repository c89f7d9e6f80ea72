// The compiled part of the Python package: NumPy arrays in, plain Python
// values out. The package's __init__.py turns the values into result
// classes; everything that touches pixels runs here without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <talvik/talvik.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "imageio/image_io.h"
#include "src/records_module.h"
#include "synth/synth_hand.h"

namespace py = pybind11;

namespace {

// A typed Python object name for messages: "list", "numpy.ndarray".
std::string typeName(const py::handle& object) {
    const py::handle type = py::type::handle_of(object);
    const std::string module = py::str(type.attr("__module__"));
    const std::string name = py::str(type.attr("__qualname__"));
    return module == "builtins" ? name : module + "." + name;
}

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The pixels of a caller's array, always copied: the segmentation runs
// without the GIL, and another thread may write into the caller's array
// meanwhile. The copy also makes any stride layout (a slice, a transposed
// view, negative steps) into the rows without gaps that the library reads.
// It goes into `block` when that is large enough.
talvik::Image imageFromArray(const py::object& object, const char* what,
                             std::vector<uint8_t> block = {}) {
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string(what) +
                             " must be a numpy.ndarray of dtype uint8, got " +
                             typeName(object));
    }
    const auto array = py::reinterpret_borrow<py::array>(object);
    const py::dtype dtype = array.dtype();
    if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
        throw py::type_error(std::string(what) + " must have dtype uint8, got " +
                             std::string(py::str(py::handle(dtype))));
    }
    if (array.ndim() != 2) {
        throw py::value_error(std::string(what) +
                              " must be 2-D (height, width) grey pixels, got shape " +
                              shapeText(array));
    }
    const py::ssize_t height = array.shape(0);
    const py::ssize_t width = array.shape(1);
    if (height < 1 || width < 1 || height > TALVIK_MAX_DIMENSION ||
        width > TALVIK_MAX_DIMENSION) {
        throw py::value_error(std::string(what) + " height and width must each be 1 to " +
                              std::to_string(TALVIK_MAX_DIMENSION) + ", got shape " +
                              shapeText(array));
    }
    // The library refuses very tall, narrow images, whose finger-line search
    // would take hours; the same shape is a ValueError here.
    if (height > static_cast<py::ssize_t>(TALVIK_MAX_ASPECT_RATIO) * width) {
        throw py::value_error(std::string(what) + " height must be at most " +
                              std::to_string(TALVIK_MAX_ASPECT_RATIO) +
                              " times its width, got shape " + shapeText(array));
    }
    talvik::Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels = std::move(block);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (array.strides(1) == 1 && array.strides(0) == width) {
        // One copy, without zeroing the block first.
        const auto* first = static_cast<const uint8_t*>(array.data());
        image.pixels.assign(first, first + bytes);
        return image;
    }
    image.pixels.resize(bytes);
    const auto view = array.unchecked<uint8_t, 2>();
    uint8_t* out = image.pixels.data();
    const bool rowsContiguous = array.strides(1) == 1;
    for (py::ssize_t y = 0; y < height; ++y) {
        if (rowsContiguous) {
            std::memcpy(out, view.data(y, 0), static_cast<size_t>(width));
            out += width;
        } else {
            for (py::ssize_t x = 0; x < width; ++x) {
                *out++ = view(y, x);
            }
        }
    }
    return image;
}

// The pixels become the array's own without a copy: the array keeps the
// vector alive through a capsule, its base, and frees it with itself. The
// palm of a 2000 x 2500 print is 2 MB; copying it took about a tenth of the
// time of its segmentation.
py::array_t<uint8_t> arrayFromPixels(std::vector<uint8_t>&& pixels, int width, int height) {
    const py::ssize_t rows = height;
    const py::ssize_t columns = width;
    if (static_cast<size_t>(rows) * static_cast<size_t>(columns) != pixels.size()) {
        throw std::length_error("the pixels do not fill the image");
    }
    if (pixels.empty()) {
        return py::array_t<uint8_t>({rows, columns});
    }
    auto owned = std::make_unique<std::vector<uint8_t>>(std::move(pixels));
    uint8_t* data = owned->data();
    py::capsule owner(owned.get(),
                      [](void* vector) { delete static_cast<std::vector<uint8_t>*>(vector); });
    owned.release();
    return py::array_t<uint8_t>({rows, columns}, {columns, py::ssize_t{1}}, data, owner);
}

py::array_t<double> pointArray(const talvik::Point& point) {
    py::array_t<double> array(2);
    auto out = array.mutable_unchecked<1>();
    out(0) = point.x;
    out(1) = point.y;
    return array;
}

py::array_t<double> pointsArray(const talvik::Point* points, size_t count) {
    py::array_t<double> array({static_cast<py::ssize_t>(count), py::ssize_t{2}});
    auto out = array.mutable_unchecked<2>();
    for (size_t i = 0; i < count; ++i) {
        out(static_cast<py::ssize_t>(i), 0) = points[i].x;
        out(static_cast<py::ssize_t>(i), 1) = points[i].y;
    }
    return array;
}

py::array_t<double> cornersArray(const talvik::Corners& corners) {
    return pointsArray(corners.points, 4);
}

py::dict lineDict(const talvik::Line& line) {
    py::dict d;
    d["start"] = pointArray(line.start);
    d["end"] = pointArray(line.end);
    d["half_width"] = line.halfWidth;
    return d;
}

py::list lineList(const std::vector<talvik::Line>& lines) {
    py::list list;
    for (const talvik::Line& line : lines) list.append(lineDict(line));
    return list;
}

py::dict fingerDict(const talvik::Finger& finger) {
    py::dict d;
    d["code"] = finger.code;
    d["name"] = finger.name;
    d["tip"] = pointArray(finger.tip);
    d["base"] = pointArray(finger.base);
    d["creases"] = pointsArray(finger.creases.data(), finger.creases.size());
    py::list phalanges;
    for (const talvik::Phalanx& phalanx : finger.phalanges) {
        py::dict p;
        p["index"] = phalanx.index;
        p["segment"] = lineDict(phalanx.segment);
        p["box"] = cornersArray(phalanx.box);
        phalanges.append(p);
    }
    d["phalanges"] = phalanges;
    d["box"] = cornersArray(finger.box);
    d["axis"] = lineDict(finger.axis);
    return d;
}

py::dict resultDict(talvik::Result& result) {
    py::dict d;
    d["status"] = result.status;
    d["message"] = std::string(result.message());
    d["hand_found"] = result.handFound;
    d["hand_code"] = result.handCode;
    d["hand"] = result.hand == talvik::HandSide::Right ? "right" : "left";
    d["corners"] = cornersArray(result.corners);
    d["palm"] = result.handFound && !result.palm.pixels.empty()
                    ? py::object(arrayFromPixels(std::move(result.palm.pixels), result.palm.width,
                                                 result.palm.height))
                    : py::object(py::none());
    d["palm_width"] = result.palm.width;
    d["palm_height"] = result.palm.height;
    py::list fingers;
    for (const talvik::Finger& finger : result.fingers) fingers.append(fingerDict(finger));
    d["fingers"] = fingers;
    d["hand_axis"] = lineDict(result.handAxis);
    d["finger_lines"] = lineList(result.fingerLines);
    d["gap_lines"] = lineList(result.gapLines);
    py::list candidates;
    for (const talvik::Candidate& candidate : result.candidates) {
        py::dict c;
        c["axis"] = lineDict(candidate.axis);
        c["left_x"] = candidate.leftX;
        c["right_x"] = candidate.rightX;
        c["finger_slot"] = candidate.fingerSlot;
        candidates.append(c);
    }
    d["candidates"] = candidates;
    d["inverted"] = result.inverted;
    d["fingers_hand"] = result.fingersHand == talvik::HandSide::Right ? "right" : "left";
    py::dict quality;
    quality["score"] = result.quality.score;
    quality["review"] = result.quality.review;
    py::list reasons;
    for (const talvik::QualityReason& reason : result.quality.reasons) {
        py::dict r;
        r["id"] = reason.id;
        r["message"] = reason.message;
        r["serious"] = reason.serious;
        reasons.append(r);
    }
    quality["reasons"] = reasons;
    const talvik::QualityMeasures& m = result.quality.measures;
    py::dict measures;
    measures["finger_count"] = m.fingerCount;
    measures["side_by_fingers"] = m.sideByFingers;
    measures["side_by_fallback"] = m.sideByFallback;
    measures["side_ratio"] = m.sideRatio;
    measures["spacing_spread"] = m.spacingSpread;
    measures["spacing_width"] = m.spacingWidth;
    measures["narrowest_gap"] = m.narrowestGap;
    measures["length_misfit"] = m.lengthMisfit;
    measures["longest_at_end"] = m.longestAtEnd;
    measures["finger_tilt"] = m.fingerTilt;
    measures["finger_tilt_spread"] = m.fingerTiltSpread;
    measures["outside_fraction"] = m.outsideFraction;
    measures["hand_size"] = m.handSize;
    measures["palm_aspect"] = m.palmAspect;
    measures["contrast"] = m.contrast;
    measures["range"] = m.range;
    measures["hand_fraction"] = m.handFraction;
    measures["finger_shape"] = m.fingerShape;
    measures["unslotted_share"] = m.unslottedShare;
    measures["hand_at_border"] = m.handAtBorder;
    measures["side_support"] = m.sideSupport;
    measures["shortest_finger"] = m.shortestFinger;
    quality["measures"] = measures;
    d["quality"] = quality;
    return d;
}

talvik::DeclaredHand declaredHandOf(const std::string& hand) {
    if (hand == "fingers") return talvik::DeclaredHand::ByFingers;
    if (hand == "left") return talvik::DeclaredHand::Left;
    if (hand == "right") return talvik::DeclaredHand::Right;
    throw py::value_error("hand must be 'left', 'right' or 'fingers', got '" + hand + "'");
}

talvik::Polarity polarityOf(const std::string& polarity) {
    if (polarity == "as-given") return talvik::Polarity::AsGiven;
    if (polarity == "inverted") return talvik::Polarity::Inverted;
    if (polarity == "auto") return talvik::Polarity::Automatic;
    throw py::value_error("polarity must be 'as-given', 'inverted' or 'auto', got '" +
                          polarity + "'");
}

// One segmentation context. A context serves one call at a time, and the
// calls run without the GIL: the mutex makes calls from several threads on
// one segmenter wait for each other instead of sharing the context.
class PySegmenter {
public:
    PySegmenter() : segmenter_(std::make_unique<talvik::Segmenter>()) {
        if (!segmenter_->valid()) {
            throw std::bad_alloc();
        }
    }

    py::dict segment(const py::object& object, bool cutOut, const std::string& hand,
                     const std::string& polarity) {
        // The spare block is taken and given back with the GIL held, so a
        // second thread's call on this segmenter makes a block of its own.
        talvik::Image image = imageFromArray(object, "image", std::exchange(spare_, {}));
        talvik::SegmentationOptions options;
        options.cutOut = cutOut;
        options.hand = declaredHandOf(hand);
        options.polarity = polarityOf(polarity);
        talvik::Result result;
        bool closed = false;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex_);
            if (segmenter_ == nullptr) {
                closed = true;
            } else {
                result = segmenter_->segment(image, options);
            }
        }
        if (closed) {
            throw py::value_error("segment on a closed Segmenter");
        }
        if (!closed_) {
            spare_ = std::move(image.pixels);
        }
        return resultDict(result);
    }

    void close() {
        spare_ = std::vector<uint8_t>();
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        segmenter_.reset();
        closed_ = true;
    }

    // Without the mutex, so that asking does not wait for a call in progress.
    bool closed() const { return closed_; }

private:
    std::mutex mutex_;
    std::unique_ptr<talvik::Segmenter> segmenter_;
    // The copy of the last image, kept for the next one: a new block of an
    // image's size costs a page fault per 4 kB whenever the allocator hands
    // freed blocks back to the system at once, as Dask's workers make it do
    // (MALLOC_TRIM_THRESHOLD_), and more than the copy itself.
    std::vector<uint8_t> spare_;
    std::atomic<bool> closed_{false};
};

talvik::Corners cornersFromObject(const py::object& object) {
    // None would become a NaN scalar; ensure gives a null array (and clears
    // the error) for anything that is no numbers.
    const auto array =
        object.is_none()
            ? py::array_t<double, py::array::c_style | py::array::forcecast>()
            : py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object);
    if (object.is_none() || !array) {
        throw py::type_error("corners must be numbers of shape (4, 2), got " +
                             typeName(object));
    }
    const bool pairs = array.ndim() == 2 && array.shape(0) == 4 && array.shape(1) == 2;
    const bool flat = array.ndim() == 1 && array.shape(0) == 8;
    if (!pairs && !flat) {
        throw py::value_error("corners must have shape (4, 2) or (8,), got " +
                              shapeText(array));
    }
    const double* values = array.data();
    talvik::Corners corners;
    for (int i = 0; i < 4; ++i) {
        const double x = values[2 * i];
        const double y = values[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            throw py::value_error("corners must be finite numbers");
        }
        corners.points[i] = {x, y};
    }
    return corners;
}

py::array_t<uint8_t> extract(const py::object& imageObject, const py::object& cornersObject) {
    const talvik::Image image = imageFromArray(imageObject, "image");
    const talvik::Corners corners = cornersFromObject(cornersObject);
    talvik::ExtractResult cut;
    {
        py::gil_scoped_release release;
        cut = talvik::extract(image, corners);
    }
    if (cut.status == TALVIK_BAD_ARGUMENT) {
        throw py::value_error(talvik::statusMessage(cut.status));
    }
    if (!cut.ok()) {
        throw py::value_error(
            "the corners do not form a rectangle that the extraction accepts "
            "(right angles and equal opposite sides within 5 %, no side parallel "
            "to the y axis)");
    }
    return arrayFromPixels(std::move(cut.image.pixels), cut.image.width, cut.image.height);
}

py::array_t<uint8_t> readImage(const std::filesystem::path& path, uint64_t maxPixels) {
    if (maxPixels < 1 || maxPixels > talvik::io::kLargestPixelLimit) {
        throw py::value_error("max_pixels must be from 1 to " +
                              std::to_string(talvik::io::kLargestPixelLimit));
    }
    talvik::io::ReadLimits limits;
    limits.maxPixels = maxPixels;
    talvik::io::ReadResult read;
    {
        py::gil_scoped_release release;
        read = talvik::io::readImage(path.string(), limits);
    }
    if (!read.ok) {
        const std::string message = path.string() + ": " + read.error;
        if (!std::filesystem::exists(path)) {
            PyErr_SetString(PyExc_FileNotFoundError, message.c_str());
            throw py::error_already_set();
        }
        throw py::value_error(message);
    }
    return arrayFromPixels(std::move(read.image.pixels), read.image.width, read.image.height);
}

void writeImage(const std::filesystem::path& path, const py::object& imageObject) {
    const talvik::Image image = imageFromArray(imageObject, "image");
    const talvik::io::GreyImage grey{image.width, image.height, image.pixels};
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = talvik::io::writeImage(path.string(), grey, error);
    }
    if (!written) {
        const std::string message = path.string() + ": " + error;
        PyErr_SetString(PyExc_OSError, message.c_str());
        throw py::error_already_set();
    }
}

py::array_t<uint8_t> synthesize(unsigned seed, bool left, int width, int height) {
    if (width < 1 || height < 1 || width > TALVIK_MAX_DIMENSION ||
        height > TALVIK_MAX_DIMENSION) {
        throw py::value_error("width and height must each be 1 to " +
                              std::to_string(TALVIK_MAX_DIMENSION));
    }
    talvik::synth::SynthOptions options;
    options.seed = seed;
    options.leftHand = left;
    options.width = width;
    options.height = height;
    talvik::io::GreyImage image;
    {
        py::gil_scoped_release release;
        image = talvik::synth::synthesizeHand(options);
    }
    return arrayFromPixels(std::move(image.pixels), image.width, image.height);
}

// The talvik program's commands, run in this process: python3 -m talvik
// prints what the tool prints, byte for byte.
int runTool(const std::vector<std::string>& arguments) {
    py::gil_scoped_release release;
    const int status = talvik::cli::runTool(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

}  // namespace

PYBIND11_MODULE(_talvik, m) {
    m.doc() = "Compiled core of the talvik package; use the talvik package itself.";

    m.attr("OK") = TALVIK_OK;
    m.attr("FAILED") = TALVIK_FAILED;
    m.attr("BAD_ARGUMENT") = TALVIK_BAD_ARGUMENT;
    m.attr("HAND_RIGHT") = TALVIK_HAND_RIGHT;
    m.attr("HAND_LEFT") = TALVIK_HAND_LEFT;
    m.attr("MAX_DIMENSION") = TALVIK_MAX_DIMENSION;
    m.attr("MAX_ASPECT_RATIO") = TALVIK_MAX_ASPECT_RATIO;
    m.attr("REVIEW_BELOW") = talvik::Quality::kReviewBelow;

    py::class_<PySegmenter>(m, "_Segmenter")
        .def(py::init<>())
        .def("segment", &PySegmenter::segment, py::arg("image"), py::arg("cut_out") = true,
             py::arg("hand") = "fingers", py::arg("polarity") = "as-given",
             "Segments a 2-D uint8 array; returns the result as a dict.")
        .def("close", &PySegmenter::close, "Releases the context.")
        .def_property_readonly("closed", &PySegmenter::closed);

    m.def("extract", &extract, py::arg("image"), py::arg("corners"),
          "Cuts the rotated rectangle out of the image, upright.");
    m.def("read_image", &readImage, py::arg("path"),
          py::arg("max_pixels") = talvik::io::kMaxImagePixels,
          "Reads an image file as a 2-D uint8 array of grey pixels.");
    m.def("write_image", &writeImage, py::arg("path"), py::arg("image"),
          "Writes a 2-D uint8 array as an image file, by its extension.");
    m.def("status_message", [](int status) { return std::string(talvik::statusMessage(status)); },
          py::arg("status"), "A readable text for a status code.");
    m.def("finger_name", [](int code) { return std::string(talvik::fingerName(code)); },
          py::arg("code"), "The name of a finger position code.");
    m.def("_run_tool", &runTool, py::arg("arguments"),
          "Runs a command of the talvik program; returns its exit status.");
    m.def("_synth", &synthesize, py::arg("seed"), py::arg("left"), py::arg("width"),
          py::arg("height"), "A synthetic hand image, for tests and examples.");
    addRecordFunctions(m);
}
