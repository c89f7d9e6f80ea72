/*
 * Carries images and results across the border between NumPy and the library. On the way in, an
 * array is checked for type, dtype, dimensions and size, in that order, and copied into an image
 * that no longer depends on it. On the way out, a result becomes a dict of plain values, lists and
 * new arrays, built up from small helpers for points, lines and fingers. Coordinates are copied,
 * but the palm's pixels are moved out of the result, which therefore changes. All of this handles
 * Python objects, so the caller must hold the GIL.
 */
#include "src/conversions.h"

#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace talvik::python {

// A typed Python object name for messages: "list", "numpy.ndarray".
std::string typeName(const py::handle& object) {
    const py::handle type = py::type::handle_of(object);
    const std::string module = py::str(type.attr("__module__"));
    const std::string name = py::str(type.attr("__qualname__"));
    return module == "builtins" ? name : module + "." + name;
}

// A 0-d array skips the loop and gives "()"; only a single dimension gets the trailing comma.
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
                             std::vector<uint8_t> block) {
    // Nothing is converted: a nested list of numbers is refused too. The unchecked cast below
    // relies on this test.
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string(what) +
                             " must be a numpy.ndarray of dtype uint8, got " +
                             typeName(object));
    }
    const auto array = py::reinterpret_borrow<py::array>(object);
    const py::dtype dtype = array.dtype();
    // Kind 'u' with one byte per item is uint8 alone; bool (kind 'b') and int8 (kind 'i') are just
    // as small but are refused.
    if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
        throw py::type_error(std::string(what) + " must have dtype uint8, got " +
                             std::string(py::str(py::handle(dtype))));
    }
    // Has to come before the shape is read, as a 1-D array has no shape(1).
    if (array.ndim() != 2) {
        throw py::value_error(std::string(what) +
                              " must be 2-D (height, width) grey pixels, got shape " +
                              shapeText(array));
    }
    const py::ssize_t height = array.shape(0);
    const py::ssize_t width = array.shape(1);
    // An empty array is refused here as well, and the upper limit keeps the narrowing to int below
    // exact.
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
    // Only the block's storage matters: its old contents are overwritten, and its capacity saves
    // an allocation when it holds at least width * height bytes.
    image.pixels = std::move(block);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Strides are in bytes, so this is the layout without gaps: 3 rows of 4 pixels have strides
    // (4, 1). Any other layout takes the slower way below, with the same pixels as the outcome.
    if (array.strides(1) == 1 && array.strides(0) == width) {
        // One copy, without zeroing the block first.
        const auto* first = static_cast<const uint8_t*>(array.data());
        image.pixels.assign(first, first + bytes);
        return image;
    }
    image.pixels.resize(bytes);
    // Element access through this view has no bounds checks; the loops stay inside the shape read
    // above.
    const auto view = array.unchecked<uint8_t, 2>();
    uint8_t* out = image.pixels.data();
    // A slice [:, 10:20] of an array 100 wide has strides (100, 1), so each row is still one
    // memcpy of 10 bytes. Mirrored columns, with a column stride of -1, are gathered pixel by
    // pixel.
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
    // The array will trust its shape, so a vector that is too short would let Python read past its
    // end. pybind11 raises length_error as ValueError.
    if (static_cast<size_t>(rows) * static_cast<size_t>(columns) != pixels.size()) {
        throw std::length_error("the pixels do not fill the image");
    }
    // An empty vector may have a null data pointer, which cannot be wrapped; NumPy allocates this
    // array itself, and the shape, such as (5, 0), is kept.
    if (pixels.empty()) {
        return py::array_t<uint8_t>({rows, columns});
    }
    // Moving the vector to the heap keeps its pixel buffer where it is. The unique_ptr frees it if
    // creating the capsule throws.
    auto owned = std::make_unique<std::vector<uint8_t>>(std::move(pixels));
    uint8_t* data = owned->data();
    py::capsule owner(owned.get(),
                      [](void* vector) { delete static_cast<std::vector<uint8_t>*>(vector); });
    // Only now does the capsule own the vector: releasing earlier could leak it, and not releasing
    // would delete it twice.
    owned.release();
    // Passing a base object makes pybind11 wrap the data instead of copying it. The strides
    // describe rows without gaps: (4, 1) for 4 columns.
    return py::array_t<uint8_t>({rows, columns}, {columns, py::ssize_t{1}}, data, owner);
}

namespace {

py::array_t<double> pointArray(const talvik::Point& point) {
    py::array_t<double> array(2);
    auto out = array.mutable_unchecked<1>();
    out(0) = point.x;
    out(1) = point.y;
    return array;
}

// One [x, y] row per point; a count of 0 gives shape (0, 2) and never reads the pointer.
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

// Phalanges keep the library's order, and a finger without creases still gets a "creases" array,
// with no rows.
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

}  // namespace

// Takes the result by non-const reference because it empties the palm: a second call on the same
// result would give None for "palm".
py::dict resultDict(talvik::Result& result) {
    py::dict d;
    d["status"] = result.status;
    d["message"] = std::string(result.message());
    d["hand_found"] = result.handFound;
    d["hand_code"] = result.handCode;
    // Whatever is not Right reads "left", so the key holds a side even when "hand_found" is False.
    d["hand"] = result.hand == talvik::HandSide::Right ? "right" : "left";
    d["corners"] = cornersArray(result.corners);
    // None stands for no hand or no pixels. The py::object casts give both branches one type.
    d["palm"] = result.handFound && !result.palm.pixels.empty()
                    ? py::object(arrayFromPixels(std::move(result.palm.pixels), result.palm.width,
                                                 result.palm.height))
                    : py::object(py::none());
    // Still valid after the move above, which took only the pixel vector and left the two sizes in
    // place.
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
// The list macro expands this once per measure, with the public name as the key and the member as
// the value, so a measure added to the list appears in the dict without a change here.
#define TALVIK_MEASURE_ITEM(type, member, name) measures[#name] = m.member;
    TALVIK_QUALITY_MEASURES(TALVIK_MEASURE_ITEM)
#undef TALVIK_MEASURE_ITEM
    quality["measures"] = measures;
    d["quality"] = quality;
    return d;
}
}  // namespace talvik::python
