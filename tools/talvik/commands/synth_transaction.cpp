#include "commands/synth_transaction.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "imageio/an2k/transaction_writer.h"
#include "imageio/atomic_file.h"
#include "imageio/codec_table.h"
#include "imageio/safe_open.h"
#include "synth/truth_file.h"

namespace talvik::cli {

namespace {

namespace an2k = io::an2k;
namespace fs = std::filesystem;

// The image as a file of the writer chosen by the extension, read back as
// bytes: the writers write files, and the record holds the file's bytes.
// The file goes into a folder made for it beside the transaction, never
// under a fixed name there: a file of the user's called OUT.record.png
// would be replaced and then removed.
bool encodedBytes(const std::string& path, const std::string& extension,
                  const io::GreyImage& image, std::string& bytes, std::string& error) {
    static std::atomic<unsigned long> counter{0};
    const fs::path target(path);
    fs::path folder;
    std::error_code code;
    for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
        std::string name = ".";
        name += target.filename().string();
        name += ".records-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const fs::path candidate = target.parent_path() / name;
        if (fs::create_directory(candidate, code)) folder = candidate;
        else if (code) break;
    }
    if (folder.empty()) {
        error = "cannot create a folder for the records: " +
                (code ? code.message() : std::string("every name is taken"));
        return false;
    }
    const std::string scratch = (folder / ("record" + extension)).string();
    bool read = io::writeImage(scratch, image, error);
    if (read) {
        io::FileDescriptor file;
        uint64_t size = 0;
        std::vector<uint8_t> data;
        read = io::openRegularFile(scratch, file, size, error) &&
               io::readWholeFile(file.get(), size, io::kMaxFileBytes, data, error);
        if (read) bytes.assign(data.begin(), data.end());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return read;
}

}  // namespace

bool writeSynthTransaction(const std::string& path, const io::GreyImage& image,
                           const synth::SynthTruth& truth, bool writeTruth,
                           std::vector<SynthRecord>& records, std::string& error) {
    const int position = truth.hand == synth::TruthHand::Right  ? 21
                         : truth.hand == synth::TruthHand::Left ? 23
                                                                : 20;
    struct Encoding {
        const char* code;
        const char* extension;  // of the writer, "" for the raw pixels
    };
    std::vector<Encoding> encodings = {{"NONE", ""}, {"PNG", ".png"}, {"JPEGB", ".jpg"}};
    // Lossless JPEG 2000 in a build that writes it.
    if (const io::Codec* jp2 = io::codecForKey("jp2"); jp2 != nullptr && jp2->writable()) {
        encodings.push_back({"JP2L", ".jp2"});
    }
    std::vector<std::pair<int, int>> content{{2, 0}};
    std::string body = an2k::taggedRecord(2, {{2, "00"}, {3, "talvik synth"}});
    records.clear();
    int idc = 1;
    for (const Encoding& encoding : encodings) {
        std::string bytes;
        if (*encoding.extension == '\0') {
            bytes.assign(image.pixels.begin(), image.pixels.end());
        } else if (!encodedBytes(path, encoding.extension, image, bytes, error)) {
            return false;
        }
        // Live-scan palm (impression 10).
        body += an2k::taggedRecord(15, an2k::palmRecordFields(idc, 10, position, image.width,
                                                              image.height, encoding.code, bytes));
        content.emplace_back(15, idc);
        records.push_back({idc + 2, encoding.code, ""});
        ++idc;
    }
    if (!io::writeTextFile(path, an2k::typeOneRecord(content) + body, error)) return false;
    if (!writeTruth) return true;
    for (SynthRecord& record : records) {
        const fs::path truthPath = synth::truthPathForRecord(path, record.index);
        if (!synth::writeTruthFile(truthPath, truth, error)) return false;
        record.truthFile = truthPath.string();
    }
    return true;
}

}  // namespace talvik::cli
