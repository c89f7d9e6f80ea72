// ANSI/NIST-ITL transactions for the Python package: the image records of a
// file with their fields, and the pixels of one record.
#include "src/records_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/record_jobs.h"
#include "imageio/an2k/transaction.h"
#include "imageio/image_io.h"
#include "imageio/record_image.h"
#include "src/conversions.h"

namespace py = pybind11;
namespace an2k = talvik::io::an2k;

namespace {

py::object handName(char hand) {
    if (hand == 'L') return py::str("left");
    if (hand == 'R') return py::str("right");
    return py::none();
}

py::object optionalNumber(int value) {
    return value < 0 ? py::object(py::none()) : py::object(py::int_(value));
}

py::object ppiValue(double ppi) { return ppi > 0 ? py::object(py::float_(ppi)) : py::none(); }

// The fields of one image record, as the records of read_records hold them.
py::dict fieldsDict(const an2k::Record& record) {
    int width = record.width;
    int height = record.height;
    an2k::recordImageSize(record, width, height);
    py::dict fields;
    fields["index"] = record.index;
    fields["type"] = record.type;
    fields["idc"] = optionalNumber(record.idc);
    fields["position"] = optionalNumber(record.position);
    fields["impression"] = optionalNumber(record.impression);
    fields["compression"] = record.compressionCode;
    fields["width"] = width;
    fields["height"] = height;
    fields["ppi_x"] = ppiValue(record.ppiX);
    fields["ppi_y"] = ppiValue(record.ppiY);
    fields["hand"] = handName(an2k::handOfPosition(record.type, record.position));
    fields["palm"] = an2k::isDefaultPalmRecord(record);
    fields["error"] = record.error.empty() ? py::object(py::none()) : py::str(record.error);
    return fields;
}

void raiseUnreadable(const std::filesystem::path& path, const std::string& error) {
    const std::string message = path.string() + ": " + error;
    if (!std::filesystem::exists(path)) {
        PyErr_SetString(PyExc_FileNotFoundError, message.c_str());
        throw py::error_already_set();
    }
    throw py::value_error(message);
}

// (the image records' fields, the damage or None); None for a file that
// is no transaction.
py::object listRecords(const std::filesystem::path& path) {
    std::vector<uint8_t> data;
    std::string error;
    an2k::Transaction transaction;
    bool read = false;
    {
        py::gil_scoped_release release;
        read = talvik::io::readFileBytes(path.string(), data, error);
        if (read) transaction = an2k::parseTransaction(data.data(), data.size());
    }
    if (!read) raiseUnreadable(path, error);
    if (!transaction.ok && transaction.records.empty() &&
        !an2k::looksLikeTransaction(data.data(), data.size())) {
        return py::none();
    }
    py::list records;
    for (const an2k::Record& record : transaction.records) {
        if (record.image) records.append(fieldsDict(record));
    }
    const py::object damage = transaction.error.empty() ? py::object(py::none())
                                                        : py::str(transaction.error);
    return py::make_tuple(records, damage);
}

// (pixels, hand, ppi_x, ppi_y, warnings) of record `index`; ValueError when
// its image cannot be read.
py::tuple readRecord(const std::filesystem::path& path, int index, uint64_t maxPixels) {
    talvik::io::ReadLimits limits;
    limits.maxPixels = maxPixels;
    talvik::cli::RecordRead record;
    {
        py::gil_scoped_release release;
        record = talvik::cli::readRecord(path.string(), index, limits);
    }
    if (!record.read.ok) raiseUnreadable(path, "record " + std::to_string(index) + ": " + record.read.error);
    talvik::io::GreyImage& image = record.read.image;
    py::array_t<uint8_t> pixels = talvik::python::arrayFromPixels(std::move(image.pixels), image.width,
                                                                  image.height);
    return py::make_tuple(pixels, handName(record.hand), ppiValue(record.ppiX),
                          ppiValue(record.ppiY), record.warnings);
}

// The records segment takes from a transaction by default, as
// (index, the output names' stem suffix) pairs, and the damage or None;
// None for a file that does not start like a transaction (or cannot be
// opened as a regular file: reading it says why).
py::object planTransaction(const std::filesystem::path& path) {
    talvik::cli::TransactionPlan plan;
    {
        py::gil_scoped_release release;
        plan = talvik::cli::planTransaction(path.string(), talvik::cli::RecordChoice{});
    }
    if (!plan.transaction) return py::none();
    py::list records;
    for (const talvik::cli::RecordItem& record : plan.records) {
        records.append(py::make_tuple(record.index,
                                      talvik::cli::recordStemSuffix(record.index, record.position)));
    }
    const py::object damage = plan.damage.empty() ? py::object(py::none()) : py::str(plan.damage);
    return py::make_tuple(records, damage);
}

}  // namespace

void addRecordFunctions(py::module_& m) {
    m.def("_list_records", &listRecords, py::arg("path"),
          "The image records of a transaction and the damage, or None for another file.");
    m.def("_read_record", &readRecord, py::arg("path"), py::arg("index"), py::arg("max_pixels"),
          "The pixels, hand, resolution and warnings of one record of a transaction.");
    m.def("_plan_transaction", &planTransaction, py::arg("path"),
          "The records segment takes from a transaction, with their names' suffixes, and the "
          "damage; None for another file.");
}
