// talvik segment IMAGE|FOLDER|-... [options]: see usage.cpp.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/segmentation_options.h"
#include "batch/batch_runner.h"
#include "commands/commands.h"
#include "output/csv_table.h"
#include "imageio/codec_table.h"
#include "imageio/image_io.h"
#include "batch/process_image.h"
#include "batch/input_list.h"
#include "batch/memory_budget.h"
#include "batch/output_paths.h"
#include "batch/record_jobs.h"
#include "batch/unreported_outputs.h"
#include "report/report_page.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// Quiet drops the notes on skipped files, the warnings and the summary, but errors are still
// printed. Verbose adds one timing line per image to what Normal prints.
enum class Verbosity { Quiet, Normal, Verbose };

// Everything the command line asks for.
struct SegmentCommand {
    std::vector<std::string> names;      // images, folders and "-"
    std::vector<std::string> listFiles;  // --files-from
    bool nulSeparated = false;           // --null: the lists as find -print0 writes them
    std::string folder = ".";
    // Empty when no table is asked for; the option refuses an empty name, so the two cases cannot
    // be confused.
    std::string csvPath;
    bool csvRaw = false;  // --csv-raw: text cells as they are, for scripts
    bool report = false;  // --report: the review page
    SegmentOptions options;
    RecordChoice records;  // --records: the records of transactions to segment
    int threads = defaultThreads();
    uint64_t memoryBudget = defaultMemoryBudget();  // --memory-budget
    Verbosity verbosity = Verbosity::Normal;
    std::string calibrationPath;  // --calibration
    // Filled from calibrationPath by runSegment, which then points the segmentation options at
    // this member. The command must therefore stay where it is until the batch has ended.
    Calibration calibration;
};

// A pixel count: a decimal number, or a power of two written 2^N.
std::optional<uint64_t> parseMaxPixels(const std::string& text) {
    uint64_t value = 0;
    // 2^27 gives 134217728. The exponent is limited to 62 so that the shift stays within 64 bits.
    // A bare "2^" is too short for this branch and fails below, where the number ends before the
    // text does.
    if (text.size() > 2 && text.compare(0, 2, "2^") == 0) {
        const auto power = parseInt(text.substr(2), 0, 62);
        if (!power) return std::nullopt;
        value = uint64_t{1} << *power;
    } else {
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data(), end, value);
        // The whole text has to be digits: "12k" stops at the k, and a number too large for 64
        // bits comes back with an error code.
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    }
    if (value < 1 || value > io::kLargestPixelLimit) return std::nullopt;
    return value;
}

// The options, declared once: the parsing, the help and the usage errors.
OptionTable segmentOptions(SegmentCommand& command) {
    // An alias into command, not a copy: the callbacks that capture it write to the caller's
    // object and stay valid after this function returns, as long as command lives.
    SegmentOptions& options = command.options;
    OptionTable table;
    table.option("-o, --output", "DIR", "where the files go (default: the current folder; created when missing)",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("the output folder is empty");
                     command.folder = value;
                 });
    table.option("--files-from", "FILE", "also the images listed in FILE, one path per line (- for stdin)",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("--files-from takes a file name, or - for stdin");
                     command.listFiles.push_back(value);
                 });
    table.flag("--null", "the --files-from lists are NUL-separated, as the print0 action of find writes them",
               [&command] { command.nulSeparated = true; });
    table.choice("--palm-format", "F", io::writtenKeys(),
                 "the cut-out as " + io::writtenKeysText() + " (default png; jp2 is lossless JPEG 2000), "
                 "with the input's resolution",
                 [&options](const std::string& value) { options.palmFormat = value; });
    table.flag("--no-palm", "no cut-out at all: the rectangle, the hand and the codes alone, in a fraction of the time",
               [&options] { options.palm = false; });
    table.flag("--overlay",
               "also write DIR/NAME-overlay.png, the input with the finger lines, fingers, codes, creases and "
               "palm (an image above 2^24 pixels drawn reduced)",
               [&options] { options.overlay = true; });
    // Naming a format also switches the overlay on, so --overlay-format jpg works without
    // --overlay.
    table.choice("--overlay-format", "F", {"png", "jpg"},
                 "the overlay as png (default) or jpg (smaller, faster); implies --overlay",
                 [&options](const std::string& value) {
                     options.overlayFormat = value;
                     options.overlay = true;
                 });
    table.flag("--json", "also write each JSON object to DIR/NAME.json", [&options] { options.jsonFiles = true; });
    table.option("--csv", "FILE",
                 "also write a table, one row per image; text cells beginning with = + - @ or a tab get a "
                 "leading ' so that a spreadsheet shows them as text",
                 [&command](const std::string& value) {
                     // Standard output carries one JSON object per line, and a table mixed into it
                     // would break whatever reads those lines.
                     if (value.empty() || value == kStandardInput) {
                         throw UsageError("--csv takes a file name (stdout holds the JSON)");
                     }
                     command.csvPath = value;
                 });
    table.flag("--csv-raw", "write the table's text cells as they are, for scripts",
               [&command] { command.csvRaw = true; });
    table.flag("--report",
               "also write DIR/report.html, a page for reviewing the batch in a browser, with thumbnails in "
               "DIR/report/",
               [&command] { command.report = true; });
    addSegmentationOptions(table, options, command.threads);
    table.option("--records", "LIST",
                 "the records of transactions to segment, comma-separated: record numbers, tT (every "
                 "record of Type T: t14, t13), pP (of position P: p24), palms (the default), all",
                 [&command](const std::string& value) {
                     const auto choice = parseRecordChoice(value);
                     if (!choice) {
                         throw UsageError("--records takes record numbers, tT (Type T), pP (position P), "
                                          "palms or all, comma-separated, not '" + value + "'");
                     }
                     command.records = *choice;
                 });
    table.option("--calibration", "FILE",
                 "the quality score and review threshold fitted by talvik calibrate instead of the built-in ones",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("--calibration takes a file name");
                     command.calibrationPath = value;
                 });
    table.option("--max-pixels", "N",
                 "refuse images of more than N pixels (a number or 2^K; default 2^27), from their header",
                 [&options](const std::string& value) {
                     const auto n = parseMaxPixels(value);
                     if (!n) {
                         throw UsageError("--max-pixels takes a pixel count from 1 to " +
                                          std::to_string(io::kLargestPixelLimit) + ", not '" + value + "'");
                     }
                     options.maxPixels = *n;
                 });
    table.option("--memory-budget", "SIZE",
                 "the memory the images of a batch may hold at once, estimated from each file's header; "
                 "workers wait for memory, and an image above it runs alone (512M, 4G; default: a quarter of "
                 "the physical memory)",
                 [&command](const std::string& value) {
                     const auto n = parseMemorySize(value);
                     if (!n) throw UsageError("--memory-budget takes a size such as 512M or 4G, not '" + value + "'");
                     command.memoryBudget = *n;
                 });
    table.flag("-q, --quiet", "nothing on stderr but the errors", [&command] { command.verbosity = Verbosity::Quiet; });
    table.flag("-v, --verbose", "also a line per image with the time of each step",
               [&command] { command.verbosity = Verbosity::Verbose; });
    return table;
}

// What no single option decides.
void checkSegmentCommand(const SegmentCommand& command) {
    // Lists count as input here although they are not opened yet. Lists that turn out to name
    // nothing are caught in runSegment, once the inputs are expanded.
    if (command.names.empty() && command.listFiles.empty()) throw UsageError("no image given");
    // Images and lists share the one stream: "-" as an image together with --files-from - makes
    // two uses and is refused, since the first reader would leave nothing for the second.
    const auto stdinUses =
        std::count(command.names.begin(), command.names.end(), kStandardInput) +
        std::count(command.listFiles.begin(), command.listFiles.end(), kStandardInput);
    if (stdinUses > 1) throw UsageError("standard input (-) can be read only once");
}

// "-v": what each image cost, step by step. The segmentation is one call
// of the library, timed whole.
std::string verboseLine(const ImageReport& report) {
    // snprintf cuts a line longer than the buffer instead of writing past it; 511 characters and
    // the terminator fit.
    char line[512];
    std::snprintf(line, sizeof line, "talvik: %s: %s; read %.1f ms, segmentation %.1f ms",
                  report.file.c_str(), statusWord(report.outcome), report.readMilliseconds,
                  report.milliseconds);
    std::string text = line;
    // An empty file name means this step wrote nothing, so its time is left out instead of shown
    // as zero.
    if (!report.palmFile.empty()) {
        std::snprintf(line, sizeof line, ", palm %.1f ms", report.palmMilliseconds);
        text += line;
    }
    if (!report.overlayFile.empty()) {
        std::snprintf(line, sizeof line, ", overlay %.1f ms", report.overlayMilliseconds);
        text += line;
    }
    return text;
}

}  // namespace

OptionTable segmentOptionTable() { return tableOnOwnTarget<SegmentCommand>(segmentOptions); }

// Runs in two halves. The first only reads and plans: names become inputs, inputs become items,
// items become jobs with their output paths, and all outputs are checked together. The second
// creates folders, opens the page and the table, runs the batch and closes both. Keep new checks
// in the first half, so that a refused command line leaves no files behind.
int runSegment(const std::vector<std::string>& arguments) {
    SegmentCommand command;
    const auto status = readCommandLine(
        "segment", segmentOptions(command), arguments,
        [&command](std::string name) {
            if (name.empty()) throw UsageError("an image name is empty");
            command.names.push_back(std::move(name));
        },
        [&command] { checkSegmentCommand(command); });
    if (status) return *status;
    const bool quiet = command.verbosity == Verbosity::Quiet;
    const auto fail = [](const std::string& message) {
        std::fprintf(stderr, "talvik segment: %s\n", message.c_str());
        return kExitFailed;
    };

    // Read before the inputs are gathered, so a bad calibration file ends the run early. Without
    // the option, no calibration pointer is set here.
    if (!command.calibrationPath.empty()) {
        std::string why;
        if (!Calibration::readFile(command.calibrationPath, command.calibration, why)) return fail(why);
        command.options.segmentation.calibration = &command.calibration;
    }
    // A copy that the lists are read into, one after the other; command.names keeps what was
    // typed.
    std::vector<std::string> names = command.names;
    for (const std::string& list : command.listFiles) {
        std::string error;
        const ListStatus status = readNameList(list, command.nulSeparated, names, error);
        // A list that is malformed ends as a usage error, while one that fails in another way,
        // such as in reading, ends as a plain failure.
        if (status == ListStatus::Malformed) return usageError("segment", error);
        if (status != ListStatus::Ok) return fail(error);
    }
    // An error while expanding the inputs does not stop the batch: what was found is still
    // segmented, but the run then ends with kExitFailed.
    bool walkFailed = false;
    // The output folder is passed along so that files named like this tool's own outputs in it are
    // skipped; otherwise a second run over the same folder would take the first run's cut-outs as
    // inputs.
    const std::vector<InputFile> inputs = expandInputs(
        names, command.folder,
        [quiet](const std::string& path, bool output) {
            if (quiet) return;
            std::fprintf(stderr, "talvik: %s: skipped, %s\n", path.c_str(),
                         output ? "named as an output of this tool in the output folder" : "not an image file");
        },
        [&walkFailed](const std::string& message) {
            walkFailed = true;
            std::fprintf(stderr, "talvik segment: %s\n", message.c_str());
        });
    if (inputs.empty()) return fail("no image files found");

    std::string error;
    // A transaction is one job per record chosen; its damage one job more.
    struct Item {
        // An index into inputs; several items share it when they come from one transaction.
        size_t input;
        // Its index stays 0 for a plain image and for a damage item, and the code below tells
        // records from other jobs by that.
        RecordItem record;
        // When set, the item stands for damage found while planning, and its job carries this text
        // as the reason it is unreadable.
        std::string failure;
    };
    std::vector<Item> items;
    // Indexed by input, not by item, and 0 for plain images. The memory estimate of each record
    // job looks its file's size up here.
    std::vector<uint64_t> transactionBytes(inputs.size(), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Standard input and inputs already known to be unreadable are not opened for planning.
        // Their empty plan makes them one ordinary item each.
        const TransactionPlan plan = inputs[i].path == kStandardInput || !inputs[i].unreadable.empty()
                                         ? TransactionPlan{}
                                         : planTransaction(inputs[i].path, command.records);
        if (!plan.transaction) {
            items.push_back({i, {}, {}});
            continue;
        }
        transactionBytes[i] = plan.fileBytes;
        if (!quiet && !plan.skipped.empty()) {
            std::fprintf(stderr, "talvik: %s: %s\n", inputs[i].path.c_str(), plan.skipped.c_str());
        }
        // A damaged transaction with two chosen records gives three items: the two records, then
        // the damage, so the loss shows in the results and the exit code beside the records that
        // could be used.
        for (const RecordItem& record : plan.records) items.push_back({i, record, {}});
        if (!plan.damage.empty()) items.push_back({i, {}, plan.damage});
    }
    // Reached when there are inputs but all of them are transactions without a chosen record or
    // damage.
    if (items.empty()) return fail("no image or record to segment");
    // Each item is named after its input, a record with its number and
    // position after that: NAME-r3-p21-palm.png.
    std::vector<fs::path> paths;
    // paths, bases and stemSuffixes run parallel to items: entry i of each describes item i, and
    // so do the output names made from them.
    std::vector<fs::path> bases;
    std::vector<std::string> stemSuffixes;
    for (const Item& item : items) {
        paths.emplace_back(inputs[item.input].path);
        bases.push_back(inputs[item.input].base);
        stemSuffixes.push_back(item.record.index > 0
                                   ? recordStemSuffix(item.record.index, item.record.position)
                                   : std::string());
    }
    ReportPage page;
    // Only sets where the page will be, since its paths are needed for the check of the outputs;
    // it is opened after that check.
    if (command.report) page.place(command.folder);
    std::vector<fs::path> readable;
    for (const InputFile& input : inputs) {
        // Standard input has no file that an output could replace.
        if (input.path != kStandardInput) readable.emplace_back(input.path);
    }
    const SegmentOptions& options = command.options;
    // The files of each image in this order, those asked for.
    std::vector<std::string> suffixes;
    // The order here has to match the order in which the job loop takes the paths with next++.
    // With --no-palm, --overlay and --json the overlay is path 0 and the JSON file path 1;
    // swapping the lines in only one of the two places would give each the other's name.
    if (options.palm) suffixes.push_back("-palm." + options.palmFormat);
    if (options.overlay) suffixes.push_back("-overlay." + options.overlayFormat);
    if (options.jsonFiles) suffixes.push_back(".json");
    const BatchOutputNames outputs =
        batchOutputNames(command.folder, paths, bases, suffixes, stemSuffixes);
    std::vector<ImageJob> jobs;
    jobs.reserve(items.size());
    std::set<fs::path> subfolders;
    std::vector<PlannedOutput> planned;
    // Pushes exactly one job per item, so jobs[i] belongs to items[i]. The memory estimate relies
    // on this when it looks up the record of a job.
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        ImageJob job;
        job.input = inputs[item.input].path;
        // The damage of a transaction goes before the input's own reason; when both are empty, the
        // job will be read.
        job.unreadable = item.failure.empty() ? inputs[item.input].unreadable : item.failure;
        job.record = item.record.index;
        std::string of = " of " + paths[i].string();
        if (job.record > 0) of += " record " + std::to_string(job.record);
        size_t next = 0;
        if (options.palm) {
            job.palmPath = outputs.paths[i][next++];
            planned.push_back({job.palmPath, "the cut-out" + of});
        }
        if (options.overlay) {
            job.overlayPath = outputs.paths[i][next++];
            planned.push_back({job.overlayPath, "the overlay" + of});
        }
        if (options.jsonFiles) {
            job.jsonPath = outputs.paths[i][next++];
            planned.push_back({job.jsonPath, "the JSON file" + of});
        }
        // A stem can carry a subfolder: "left/a" has the parent "left", which must exist below the
        // output folder before a worker writes there. A plain "a" has none.
        const fs::path parent = fs::path(outputs.stems[i]).parent_path();
        // No folder for a listed input that is not there: its read fails.
        std::error_code exists;
        // The overload with an error code is used so that a path that cannot be queried counts as
        // absent instead of throwing.
        const bool present =
            job.input == kStandardInput || (job.unreadable.empty() && fs::exists(job.input, exists));
        // A set, because many images share a subfolder and it needs creating only once. With no
        // per-image files asked for, none is created.
        if (!suffixes.empty() && present && !parent.empty()) subfolders.insert(fs::path(command.folder) / parent);
        if (command.report) {
            // The job is not pushed yet, so jobs.size() equals i and each thumbnail gets its own
            // number.
            job.thumbnailPath = page.thumbnailPath(jobs.size());
            planned.push_back({job.thumbnailPath, "the thumbnail" + of});
        }
        jobs.push_back(std::move(job));
    }
    if (command.report) planned.push_back({page.pagePath(), "the review page"});
    if (!command.csvPath.empty()) planned.push_back({command.csvPath, "the table (--csv)", false});
    // Nothing is written before every output is known to replace no input
    // and no other output of this run.
    std::string clash;
    if (!checkOutputs(command.folder, readable, planned, clash)) return usageError("segment", clash);
    // From here on the disk is changed. The output folder comes first, because the page and the
    // subfolders lie inside it.
    if (!createOutputFolder(command.folder, error)) return fail(error);
    if (command.report && !page.open(error)) return fail(error);
    for (const fs::path& subfolder : subfolders) {
        if (!createOutputFolder(subfolder, error)) return fail(error);
    }
    CsvTable table;
    // Without --csv the table stays unopened, yet add and close are still called on it below.
    if (!command.csvPath.empty() && !table.open(command.csvPath, error, command.csvRaw)) return fail(error);

    // An overlay is compressed on the cores the batch's workers leave idle:
    // several at -j 1, one each when the workers take every core.
    const int workers = std::max(1, std::min<int>(command.threads, static_cast<int>(jobs.size())));
    // hardware_concurrency may return 0 when the count is unknown; the lower bound of 1 keeps the
    // division below meaningful.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // With 8 cores, 2 workers get 4 threads each; a single image at -j 8 makes 1 worker with 8.
    // More workers than cores divide to 0, which is raised to 1. The value has to be set before
    // runBatch, and the workers see it because options refers to command.options.
    command.options.overlayThreads = std::clamp(cores / workers, 1, 16);
    MemoryBudget budget(command.memoryBudget);
    BatchOptions batch;
    batch.budget = &budget;
    // What a job is expected to hold in memory. An unreadable job counts as 0; a record is
    // estimated from the size and dimensions already found in planning, and other jobs through
    // their input path. The order matters: a damage item has no record number and would otherwise
    // be estimated like an image.
    batch.estimate = [&](size_t i) {
        io::ReadLimits limits;
        limits.maxPixels = options.maxPixels;
        if (!jobs[i].unreadable.empty()) return uint64_t{0};
        if (jobs[i].record > 0) {
            const Item& item = items[i];
            return recordJobBytes(transactionBytes[item.input], item.record.width,
                                  item.record.height, limits, {options.overlay, options.mirror});
        }
        return segmentJobBytes(jobs[i].input, limits, {options.overlay, options.mirror});
    };
    batch.interruptible = true;
    const BatchCounts counts = runBatch(
        jobs.size(), command.threads,
        [&](Segmenter& segmenter, size_t i) { return processImage(segmenter, jobs[i], options); },
        [&](size_t i, const ImageReport& report) {
            // Outside the quiet test, because errors are promised even with -q.
            if (report.outcome == Outcome::Failed || report.outcome == Outcome::Unreadable) {
                std::fprintf(stderr, "%s\n", errorLine(report).c_str());
            }
            if (!quiet) {
                for (const std::string& warning : report.warnings) {
                    std::fprintf(stderr, "%s\n", warningLine(report, warning).c_str());
                }
            }
            if (command.verbosity == Verbosity::Verbose) {
                std::fprintf(stderr, "%s\n", verboseLine(report).c_str());
            }
            const std::string json = reportJson(report, 0);
            // Flushed line by line, so that a program reading the pipe gets each result when it is
            // ready and not when a buffer fills.
            std::printf("%s\n", json.c_str());
            std::fflush(stdout);
            // Comes after the flush: these paths count as reported only once the line about them
            // has left the process.
            reported({&jobs[i].palmPath, &jobs[i].overlayPath, &jobs[i].jsonPath, &jobs[i].thumbnailPath});
            table.add(report);
            if (command.report) page.add(report, json);
        },
        !quiet, batch);
    // A failed close is remembered, not returned at once, so the summary and the review page still
    // follow; the exit code takes it up at the end.
    bool written = table.close(error);
    if (!written) std::fprintf(stderr, "talvik segment: %s\n", error.c_str());
    const size_t recordJobs = static_cast<size_t>(std::count_if(
        jobs.begin(), jobs.end(), [](const ImageJob& job) { return job.record > 0; }));
    // Three record jobs among five make "input", five of five "record", none "image". A damage
    // item has no record number, so a damaged transaction also ends up as "input".
    const char* noun = recordJobs == 0 ? "image" : recordJobs == jobs.size() ? "record" : "input";
    if (!quiet) std::fprintf(stderr, "talvik segment: %s\n", summaryLine(counts, noun).c_str());
    // An interrupted batch still gets its table and page, of the images
    // that completed.
    if (command.report) {
        const int threads = std::min<int>(command.threads, static_cast<int>(jobs.size()));
        if (!page.write(counts.seconds, threads, error)) {
            std::fprintf(stderr, "talvik segment: %s\n", error.c_str());
            written = false;
        } else if (!quiet) {
            std::fprintf(stderr, "talvik segment: review page %s\n", page.pagePath().string().c_str());
        }
    }
    // An interruption goes before any other result: 2, the number of SIGINT, gives the exit code
    // 130, as shells report it.
    if (counts.interrupted != 0) return 128 + counts.interrupted;
    // Success needs every job segmented, the table and page written and no error while expanding
    // the inputs. One image with another outcome is enough for kExitFailed, even though the
    // results of the others are in place.
    return counts.segmented == jobs.size() && written && !walkFailed ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
