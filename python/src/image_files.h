// The image files of the module: read_image, read_image_info and
// write_image, through the tools' image-file library.
#pragma once

#include <pybind11/pybind11.h>

namespace talvik::python {

void defineImageFiles(pybind11::module_& m);

}  // namespace talvik::python
