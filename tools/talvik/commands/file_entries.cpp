/*
 * Turns an input path into a list of entries and formats an entry as JSON or as a table line.
 * readEntries asks planTransaction what the path holds, then decodes it either whole or record by
 * record. A failed read travels on as an entry that carries its error, and both formatters test
 * read.ok before they use the image's fields.
 */
#include "commands/file_entries.h"

#include <cstdio>

#include "batch/record_jobs.h"
#include "output/json_writer.h"

namespace talvik::cli {

std::vector<FileEntry> readEntries(const std::string& path, const io::ReadLimits& limits, int onlyRecord) {
    std::vector<FileEntry> entries;
    // A transaction: one entry per image record, each with the record's
    // resolution, which wins over what its image says.
    RecordChoice every;
    // The default choice is for palm records, so both fields are set to widen it to the others.
    every.palms = false;
    every.all = true;
    const TransactionPlan plan = planTransaction(path, every);
    if (!plan.transaction) {
        // An image file has no records, so asking for a certain one gives an empty list and the
        // image is not decoded.
        if (onlyRecord == 0) entries.push_back(FileEntry{path, "", 0, io::readImage(path, limits)});
        return entries;
    }
    for (const RecordItem& item : plan.records) {
        if (onlyRecord != 0 && item.index != onlyRecord) continue;
        RecordRead record = readRecord(path, item.index, limits);
        // substr(1) drops the suffix's leading separator, so that the label reads r3-p21.
        FileEntry entry{path, recordStemSuffix(item.index, item.position).substr(1), item.index,
                        std::move(record.read)};
        // Both directions must be known; with only one, the image's own resolution stays. The move
        // above took only record.read, so the ppi fields can still be used.
        if (record.ppiX > 0 && record.ppiY > 0) entry.read.resolution = {record.ppiX, record.ppiY};
        if (entry.read.ok && entry.read.format.empty()) entry.read.format = "raw";
        entries.push_back(std::move(entry));
    }
    // The damage comes last, as an unlabelled entry, so the records that could be listed are still
    // shown before it. It is left out when one record was asked for.
    if (!plan.damage.empty() && onlyRecord == 0) {
        io::ReadResult damage;
        damage.error = plan.damage;
        entries.push_back(FileEntry{path, "", 0, std::move(damage)});
    }
    return entries;
}

std::string entryJson(const FileEntry& entry) {
    JsonWriter json(0);
    json.beginObject();
    json.key("file").value(entry.file);
    if (!entry.label.empty()) json.key("entry").value(entry.label);
    const io::ReadResult& read = entry.read;
    if (!read.ok) {
        json.key("error").value(read.error);
    } else {
        json.key("format").value(read.format);
        json.key("width").value(read.image.width);
        json.key("height").value(read.image.height);
        json.key("bits").value(read.bits);
        json.key("channels").value(read.channels);
        if (read.resolution.known()) {
            json.key("ppi").value(read.resolution.x);
            // At 500 by 1000, ppi is 500 and ppiX and ppiY give both values; at 500 by 500 only
            // ppi is written. An unknown resolution is an explicit null, so the key is there for
            // each readable entry.
            if (read.resolution.x != read.resolution.y) {
                json.key("ppiX").value(read.resolution.x);
                json.key("ppiY").value(read.resolution.y);
            }
        } else {
            json.key("ppi").null();
        }
        if (!read.conversion.empty()) json.key("conversion").value(read.conversion);
    }
    json.endObject();
    return json.text();
}

std::string entryTableHeader() {
    char line[128];
    // The widths here and in entryTableLine must stay the same, or the columns no longer line up.
    std::snprintf(line, sizeof line, "%-10s %6s %6s %4s %8s %11s  %s\n", "format", "width", "height",
                  "bits", "channels", "ppi", "file");
    return line;
}

std::string entryTableLine(const FileEntry& entry) {
    std::string name = entry.file;
    if (!entry.label.empty()) name += " " + entry.label;
    const io::ReadResult& read = entry.read;
    // An unreadable entry has no figures to show, so it leaves the columns out altogether.
    if (!read.ok) return "unreadable: " + name + ": " + read.error + "\n";
    std::string ppi = "-";
    if (read.resolution.known()) {
        ppi = formatDouble(read.resolution.x);
        if (read.resolution.x != read.resolution.y) ppi += "x" + formatDouble(read.resolution.y);
    }
    // Only the columns go through the fixed buffer; the name and the conversion, which can be
    // long, are appended as strings so that they are not cut off.
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %6d %6d %4d %8d %11s  ", read.format.c_str(),
                  read.image.width, read.image.height, read.bits, read.channels, ppi.c_str());
    std::string text = line + name;
    if (!read.conversion.empty()) text += " (" + read.conversion + ")";
    return text + "\n";
}

}  // namespace talvik::cli
