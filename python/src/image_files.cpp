/*
 * Binds reading, describing and writing image files to Python functions over the talvik::io
 * library. Both readers go through one helper, which checks the pixel limit, reads without the GIL
 * and turns a failed read into a Python exception; one then hands the pixels to a NumPy array, the
 * other reports the properties as a dict. Writing runs the opposite way, from a checked array to a
 * file. File work happens inside blocks that release the GIL, and Python objects and exceptions
 * are made only outside them.
 */
#include "src/image_files.h"

#include <pybind11/numpy.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "imageio/image_io.h"
#include "src/conversions.h"

namespace talvik::python {

namespace {

// The file read, or the exception Python raises for it.
talvik::io::ReadResult readFile(const std::filesystem::path& path, uint64_t maxPixels) {
    // Checked before the file is touched, so a limit of 0 is a ValueError about the argument
    // rather than a complaint about the file.
    if (maxPixels < 1 || maxPixels > talvik::io::kLargestPixelLimit) {
        throw py::value_error("max_pixels must be from 1 to " +
                              std::to_string(talvik::io::kLargestPixelLimit));
    }
    talvik::io::ReadLimits limits;
    limits.maxPixels = maxPixels;
    talvik::io::ReadResult read;
    {
        // The block ends before any exception is built: PyErr_SetString needs the GIL, which the
        // destructor of `release` takes back.
        py::gil_scoped_release release;
        read = talvik::io::readImage(path.string(), limits);
    }
    if (!read.ok) {
        const std::string message = path.string() + ": " + read.error;
        // Looked at only after a failed read, to choose the exception: FileNotFoundError for a
        // missing path, ValueError for a file that is there but was not read.
        if (!std::filesystem::exists(path)) {
            PyErr_SetString(PyExc_FileNotFoundError, message.c_str());
            throw py::error_already_set();
        }
        throw py::value_error(message);
    }
    return read;
}

py::array_t<uint8_t> readImage(const std::filesystem::path& path, uint64_t maxPixels) {
    talvik::io::ReadResult read = readFile(path, maxPixels);
    return arrayFromPixels(std::move(read.image.pixels), read.image.width, read.image.height);
}

// What the reader says of the file, as a dict; the resolution is None when
// the file gives none.
py::dict infoOf(const talvik::io::ReadResult& read) {
    py::dict info;
    info["format"] = read.format;
    info["width"] = read.image.width;
    info["height"] = read.image.height;
    info["bits"] = read.bits;
    info["channels"] = read.channels;
    const bool known = read.resolution.known();
    info["ppi_x"] = known ? py::object(py::float_(read.resolution.x)) : py::object(py::none());
    info["ppi_y"] = known ? py::object(py::float_(read.resolution.y)) : py::object(py::none());
    info["conversion"] = read.conversion;
    return info;
}

py::dict readImageInfo(const std::filesystem::path& path, uint64_t maxPixels) {
    talvik::io::ReadResult read = readFile(path, maxPixels);
    // The file is read in full even for its properties. Moving in an empty vector frees the pixel
    // block, and width and height are separate members that infoOf can still read.
    read.image.pixels = std::vector<uint8_t>();
    return infoOf(read);
}

void writeImage(const std::filesystem::path& path, const py::object& imageObject, double ppiX,
                double ppiY) {
    // The array is converted while the GIL is held; the write below then works on copied pixels,
    // not on the caller's array.
    const talvik::Image image = imageFromArray(imageObject, "image");
    const talvik::io::GreyImage grey{image.width, image.height, image.pixels};
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = talvik::io::writeImage(path.string(), grey, error, talvik::io::Resolution{ppiX, ppiY});
    }
    if (!written) {
        const std::string message = path.string() + ": " + error;
        PyErr_SetString(PyExc_OSError, message.c_str());
        throw py::error_already_set();
    }
}

}  // namespace

void defineImageFiles(py::module_& m) {
    m.def("read_image", &readImage, py::arg("path"),
          py::arg("max_pixels") = talvik::io::kMaxImagePixels,
          "Reads an image file as a 2-D uint8 array of grey pixels.");
    m.def("read_image_info", &readImageInfo, py::arg("path"),
          py::arg("max_pixels") = talvik::io::kMaxImagePixels,
          "What an image file holds: format, size, bits, channels, resolution, conversion.");
    m.def("write_image", &writeImage, py::arg("path"), py::arg("image"), py::arg("ppi_x") = 0.0,
          py::arg("ppi_y") = 0.0,
          "Writes a 2-D uint8 array as an image file, by its extension, with its resolution.");
}

}  // namespace talvik::python
