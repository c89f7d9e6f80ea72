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

#include "batch/process_image.h"
#include "src/batch_bindings.h"
#include "src/conversions.h"
#include "src/image_files.h"

namespace py = pybind11;
using talvik::python::arrayFromPixels;
using talvik::python::imageFromArray;
using talvik::python::resultDict;
using talvik::python::shapeText;
using talvik::python::typeName;

namespace {

// The match is exact, so "Left" or an empty text raises ValueError instead of falling back to the
// default.
talvik::DeclaredHand declaredHandOf(const std::string& hand) {
    if (hand == "fingers") return talvik::DeclaredHand::ByFingers;
    if (hand == "left") return talvik::DeclaredHand::Left;
    if (hand == "right") return talvik::DeclaredHand::Right;
    throw py::value_error("hand must be 'left', 'right' or 'fingers', got '" + hand + "'");
}

// Matches exactly, as declaredHandOf does, and raises ValueError for any other text.
talvik::Polarity polarityOf(const std::string& polarity) {
    if (polarity == "as-given") return talvik::Polarity::AsGiven;
    if (polarity == "inverted") return talvik::Polarity::Inverted;
    if (polarity == "auto") return talvik::Polarity::Automatic;
    throw py::value_error("polarity must be 'as-given', 'inverted' or 'auto', got '" +
                          polarity + "'");
}

// A calibration and the text it was read from, which is what a pickle of it
// carries to another process.
struct PyCalibration {
    talvik::Calibration calibration;
    std::string text;

    static PyCalibration fromText(const std::string& text) {
        PyCalibration out;
        std::string error;
        if (!talvik::Calibration::parse(text, out.calibration, error)) {
            throw py::value_error("not a calibration: " + error);
        }
        out.text = text;
        return out;
    }

    py::list terms() const {
        py::list out;
        for (const talvik::Calibration::Term& t : calibration.terms) {
            py::dict term;
            term["measure"] = t.measure;
            term["centre"] = t.centre;
            term["scale"] = t.scale;
            term["weight"] = t.weight;
            out.append(term);
        }
        return out;
    }
};

// One segmentation context. A context serves one call at a time, and the
// calls run without the GIL: the mutex makes calls from several threads on
// one segmenter wait for each other instead of sharing the context.
class PySegmenter {
public:
    // A context that is not valid ends the construction, so segment needs no such check of its
    // own. pybind11 turns std::bad_alloc into a MemoryError.
    PySegmenter() : segmenter_(std::make_unique<talvik::Segmenter>()) {
        if (!segmenter_->valid()) {
            throw std::bad_alloc();
        }
    }

    py::dict segment(const py::object& object, bool cutOut, const std::string& hand,
                     const std::string& polarity, const PyCalibration* calibration) {
        // The spare block is taken and given back with the GIL held, so a
        // second thread's call on this segmenter makes a block of its own.
        talvik::Image image = imageFromArray(object, "image", std::exchange(spare_, {}));
        talvik::SegmentationOptions options;
        options.cutOut = cutOut;
        options.hand = declaredHandOf(hand);
        options.polarity = polarityOf(polarity);
        // Held by the caller's object for the whole call.
        options.calibration = calibration != nullptr ? &calibration->calibration : nullptr;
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

    // One image as the tool's segment does it: read (a file) or copied (an
    // array), segmented, its cut-out written to palmPath (None: no cut-out);
    // its flat record.
    py::dict process(const py::object& source, const py::object& palmPath, const std::string& palmFormat,
                     const std::string& hand, const std::string& polarity,
                     const PyCalibration* calibration, int record) {
        talvik::cli::ImageJob job;
        talvik::cli::SegmentOptions options;
        options.palm = !palmPath.is_none();
        if (options.palm) job.palmPath = palmPath.cast<std::filesystem::path>().string();
        options.palmFormat = palmFormat;
        // "auto": the fingers decide, whatever a record's position says; a
        // given side wins over it.
        options.handAuto = hand == "auto";
        options.handGiven = hand == "left" || hand == "right";
        options.segmentation.hand = declaredHandOf(options.handAuto ? "fingers" : hand);
        job.record = record;
        options.segmentation.polarity = polarityOf(polarity);
        // Held by the caller's object for the whole call.
        options.segmentation.calibration =
            calibration != nullptr ? &calibration->calibration : nullptr;
        const bool file = py::isinstance<py::str>(source);
        talvik::io::GreyImage image;
        if (file) {
            job.input = source.cast<std::filesystem::path>().string();
            // The tool reads "-" from standard input; here it is a file's name.
            if (job.input == "-") job.input = "./-";
        } else {
            talvik::Image pixels = imageFromArray(source, "image");
            image = talvik::io::GreyImage{pixels.width, pixels.height, std::move(pixels.pixels)};
        }
        talvik::cli::ImageReport report;
        bool closed = false;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex_);
            if (segmenter_ == nullptr) {
                closed = true;
            } else if (file) {
                report = talvik::cli::processImage(*segmenter_, job, options);
            } else {
                report = talvik::cli::processPixels(*segmenter_, std::move(image), job, options);
            }
        }
        if (closed) {
            throw py::value_error("segment on a closed Segmenter");
        }
        return talvik::python::recordDict(report);
    }

    // Takes the mutex, so it waits for a call in progress and does not pull the context from under
    // it. Calls to segment after that raise ValueError, and a second close finds nothing left to
    // reset.
    void close() {
        // Assigning a new vector frees the memory, whereas clear() would keep the capacity. It is
        // done before the GIL is released, because the GIL is what guards spare_.
        spare_ = std::vector<uint8_t>();
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        segmenter_.reset();
        // Set after the reset, so closed still reads false while close waits for a running call.
        closed_ = true;
    }

    // Without the mutex, so that asking does not wait for a call in progress.
    bool closed() const { return closed_; }

private:
    // Guards segmenter_ only; spare_ is guarded by the GIL.
    std::mutex mutex_;
    // Null once close has run, which is how segment recognises a closed segmenter.
    std::unique_ptr<talvik::Segmenter> segmenter_;
    // The copy of the last image, kept for the next one: a new block of an
    // image's size costs a page fault per 4 kB whenever the allocator hands
    // freed blocks back to the system at once, as Dask's workers make it do
    // (MALLOC_TRIM_THRESHOLD_), and more than the copy itself.
    std::vector<uint8_t> spare_;
    // Atomic because close writes it without the GIL while closed() reads it without the mutex, so
    // no lock is common to both.
    std::atomic<bool> closed_{false};
};

// Accepts anything NumPy can turn into doubles, nested lists and integer arrays included, as four
// pairs or eight numbers in a row.
talvik::Corners cornersFromObject(const py::object& object) {
    // None would become a NaN scalar; ensure gives a null array (and clears
    // the error) for anything that is no numbers.
    const auto array =
        object.is_none()
            ? py::array_t<double, py::array::c_style | py::array::forcecast>()
            : py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object);
    // None needs its own test here: the array made for it above is empty but not null, so !array
    // alone would let it through.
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
    // The c_style conversion leaves the values without gaps in row order, so both shapes read
    // alike: [[1, 2], [3, 4], ...] and [1, 2, 3, 4, ...] each give point 0 as (1, 2) and point 1
    // as (3, 4).
    const double* values = array.data();
    talvik::Corners corners;
    for (int i = 0; i < 4; ++i) {
        const double x = values[2 * i];
        const double y = values[2 * i + 1];
        // The conversion to double lets NaN and infinity pass, so they are stopped here, before
        // the library sees them.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            throw py::value_error("corners must be finite numbers");
        }
        corners.points[i] = {x, y};
    }
    return corners;
}

// Both arguments become C++ values first, so the cut itself can run without the GIL.
py::array_t<uint8_t> extract(const py::object& imageObject, const py::object& cornersObject) {
    const talvik::Image image = imageFromArray(imageObject, "image");
    const talvik::Corners corners = cornersFromObject(cornersObject);
    talvik::ExtractResult cut;
    {
        py::gil_scoped_release release;
        cut = talvik::extract(image, corners);
    }
    // Tested before ok(), so that a bad argument keeps the library's own text and does not get the
    // message about rectangles below.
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

py::array_t<uint8_t> synthesize(unsigned seed, bool left, int width, int height) {
    // Checked before the sizes go to the generator; the side limits are those imageFromArray sets.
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
    // The arguments are already C++ strings, so the whole command can run without the GIL while
    // other Python threads go on.
    py::gil_scoped_release release;
    const int status = talvik::cli::runTool(arguments);
    // C's stdout has a buffer apart from that of Python's sys.stdout. Without the flush, the
    // command's text could come out after something Python prints later.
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
             py::arg("calibration") = nullptr,
             "Segments a 2-D uint8 array; returns the result as a dict.")
        .def("process", &PySegmenter::process, py::arg("source"), py::arg("palm_path"),
             py::arg("palm_format") = "png", py::arg("hand") = "fingers", py::arg("polarity") = "as-given",
             py::arg("calibration") = nullptr, py::arg("record") = 0,
             "Segments a file (a path; with record, that record of a transaction) or a 2-D uint8 array "
             "as the tool does, writing the cut-out to palm_path; returns the image's record as a dict.")
        .def("close", &PySegmenter::close, "Releases the context.")
        .def_property_readonly("closed", &PySegmenter::closed);

    py::class_<PyCalibration>(m, "_Calibration")
        .def(py::init(&PyCalibration::fromText), py::arg("text"),
             "A calibration from the text of its file; ValueError when it is not one.")
        .def_readonly("text", &PyCalibration::text)
        .def_property_readonly("review_below",
                               [](const PyCalibration& c) { return c.calibration.reviewBelow; })
        .def_property_readonly("intercept", [](const PyCalibration& c) { return c.calibration.intercept; })
        .def_property_readonly("terms", &PyCalibration::terms);

    m.def("extract", &extract, py::arg("image"), py::arg("corners"),
          "Cuts the rotated rectangle out of the image, upright.");
    talvik::python::defineImageFiles(m);
    m.def("status_message", [](int status) { return std::string(talvik::statusMessage(status)); },
          py::arg("status"), "A readable text for a status code.");
    m.def("finger_name", [](int code) { return std::string(talvik::fingerName(code)); },
          py::arg("code"), "The name of a finger position code.");
    m.def("_run_tool", &runTool, py::arg("arguments"),
          "Runs a command of the talvik program; returns its exit status.");
    talvik::python::addBatchBindings(m);
    m.def("_synth", &synthesize, py::arg("seed"), py::arg("left"), py::arg("width"),
          py::arg("height"), "A synthetic hand image, for tests and examples.");
    addRecordFunctions(m);
}
