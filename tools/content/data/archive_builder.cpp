/*
 * Packs a folder into a pair of files, a ".big" holding the contents end to end and a ".fat" index
 * saying where each one lies, and lists or unpacks such a pair. Files are identified by a 64-bit
 * hash of their relative path, and names are secondary: an index may lack them, and a text list
 * can then supply them. Building fills a map keyed by hash, so the index comes out in the
 * ascending order that reading insists on. Listing and extracting both go through the same index
 * check, and extraction then tests every record against the data before it creates its first
 * output.
 */
#include "tools/content/data/archive_builder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/platform/strings/name_hash.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/tool_files.h"

namespace {

namespace fs = std::filesystem;

// Each file in the ".big" is padded to a multiple of this, so every offset the builder writes is a
// multiple of it too.
constexpr uint64_t kSector = 2048;

std::string Number(uint64_t value) {
    return std::to_string(value);
}

// Sixteen upper-case digits with leading zeros, so 0x1F gives "000000000000001F". Extraction also
// uses this text as the output file name of a record that has no name.
std::string HashText(uint64_t hash) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016" PRIX64, hash);
    return text;
}

// Upper-cases ASCII letters and turns backslashes into slashes before hashing, so "maps\a.xmb" and
// "Maps/A.xmb" both hash as "MAPS/A.XMB". Only this copy is changed; records keep the spelling
// they were given. Packing, name lists and the index check must share this function, or their
// hashes would not match.
uint64_t HashOfName(const std::string& name) {
    std::string normal = name;
    for (char& c : normal)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '\\' ? '/' : c;
    return HashNameCrc64(normal.data(), static_cast<int32_t>(normal.size()), false);
}

// Integer division drops the remainder: 3000 with 2048 gives 5047 / 2048 = 2, hence 4096, while 0
// and exact multiples stay as they are. The multiple must not be zero, and the sum must fit in 64
// bits.
uint64_t RoundUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// One file of an archive, as its index describes it.
struct Record {
    uint64_t hash = 0;
    // The padded size counts the bytes taken up in the ".big", trailing zeros included, and the
    // offset is where they start there.
    uint64_t decompressedSize = 0, paddedSize = 0, offset = 0;
    std::string name;  // empty when neither the index nor the list names it
};

// The index image of an archive; a record of the root's "Files" for each hash, in hash order.
bool IndexImage(const std::map<uint64_t, Record>& records, std::vector<uint8_t>* image, std::string* error) {
    // Two parallel arrays: element i of "Hashcodes" belongs to element i of "Files". Filling both
    // in the same pass over the map keeps them in step.
    XmbTree hashes = XmbTree::Array("Hashcodes", kXmbUInt64);
    XmbTree files = XmbTree::Array("Files", kXmbObject, "BigFileRecord");
    for (const auto& [hash, record] : records) {
        hashes.Add(XmbTree::UInt64("", hash));
        XmbTree& r = files.Add(XmbTree::Object("", "BigFileRecord"));
        r.Add(XmbTree::UInt64("DecompressionSize", record.decompressedSize));
        r.Add(XmbTree::UInt64("PaddedSize", record.paddedSize));
        r.Add(XmbTree::UInt64("Offset", record.offset));
        r.Add(XmbTree::String("Name", record.name));
    }
    XmbTree root = XmbTree::Object("BigFile", "BigFile");
    root.Add(std::move(hashes));
    root.Add(std::move(files));
    return WriteXmbImage(root, false, image, error);
}

// Tests whole path components, so "a/../b" is refused while "a..b/c" passes. Empty and absolute
// names are refused as well, since the result is appended to the output folder.
bool SafeRelative(const std::string& name) {
    fs::path p(name);
    if (name.empty() || p.is_absolute()) return false;
    return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

// Names by their hashes, from a list of one name per line (blank lines skipped, "\r" dropped).
bool ReadNameList(const std::string& path, std::map<uint64_t, std::string>* names, std::string* error) {
    // The list is optional: no path means no extra names, not an error.
    if (path.empty()) return true;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline; the end of the text then closes it, and the next
        // start position lands past the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // If two lines share a hash, the first one stays, because emplace does not replace an
        // existing entry.
        if (!line.empty()) names->emplace(HashOfName(line), line);
        at = end + 1;
    }
    return true;
}

// A single integer field of a record.
bool ReadSize(const oxXMBNode& record, const char* key, uint64_t* out) {
    int32_t i = record.FindChild(key);
    if (i < 0) return false;
    oxXMBNode field = record.GetChild(i);
    uint32_t type = field.GetType();
    // Accepts a single value whose type lies between the two constants, so this test depends on
    // the order in which the type constants are numbered.
    if (field.IsArray() || !field.HasValue() || type < kXmbBool || type > kXmbUInt64) return false;
    *out = field.GetUInt64();
    return true;
}

// The index of an archive, checked: hashes sorted and unique, one record per hash, every record with its
// three sizes, and every name in the index that of its hash.
bool ReadIndex(const std::string& archive, const std::map<uint64_t, std::string>& names, bool extracting,
               std::vector<Record>* records, std::string* error) {
    // On failure the records may be partly filled, so callers use them only after a true result.
    const std::string fat = archive + ".fat";
    std::vector<uint8_t> image;
    if (!ReadWholeFile(fat, &image, error)) return false;
    oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    if (!root.HasValue()) return Fail(error, fat + " is not an archive index: it holds no data tree");
    oxXMBNode hashes = root.GetChildByName("Hashcodes");
    if (!hashes.IsArray() || hashes.GetType() != kXmbUInt64 || hashes.GetValueSize() != 8)
        return Fail(error, fat + " is not an archive index: it has no \"Hashcodes\" array of UINT64 values");
    oxXMBNode files = root.GetChildByName("Files");
    const int32_t count = hashes.GetArraySize();
    if (!files.IsArray() || files.GetType() != kXmbObject)
        return Fail(error, fat + " is not an archive index: it has no \"Files\" array of records");
    // Equal counts let the loop below use one index for both arrays.
    if (files.GetArraySize() != count)
        return Fail(error, fat + ": \"Files\" holds " + Number(uint64_t(files.GetArraySize())) +
                               " records for " + Number(uint64_t(count)) + " hashes");
    records->clear();
    records->reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const std::string where = fat + ": record " + Number(uint64_t(i));
        Record r;
        r.hash = hashes.GetArrayItem(i).GetUInt64();
        // The comparison also rejects equal neighbours, which makes the hashes unique. The first
        // element has no predecessor, and calling back() on the empty vector would be undefined.
        if (i > 0 && r.hash <= records->back().hash)
            return Fail(error, fat + ": \"Hashcodes\" are not in ascending order at element " +
                                   Number(uint64_t(i)) + " (the game's search would miss files)");
        oxXMBNode record = files.GetArrayItem(i);
        if (!record.HasValue()) return Fail(error, where + " lies outside the index");
        for (auto [key, field] : {std::pair{"Offset", &r.offset}, std::pair{"PaddedSize", &r.paddedSize},
                                  std::pair{"DecompressionSize", &r.decompressedSize}}) {
            if (!ReadSize(record, key, field)) return Fail(error, where + " has no \"" + key + "\" size");
        }
        // A missing or empty name is allowed; the hash alone still identifies the file.
        if (int32_t n = record.FindChild("Name"); n >= 0) {
            oxXMBNode text = record.GetChild(n);
            if (text.IsArray() || text.GetType() != kXmbString)
                return Fail(error, where + ": its \"Name\" is not a STRING");
            if (text.HasValue()) r.name = reinterpret_cast<const char*>(text.GetValue());
        }
        if (!r.name.empty() && HashOfName(r.name) != r.hash) {
            // When extracting, a name that would leave the output folder is reported as refused
            // rather than as a hash mismatch. One whose hash does match gets past here and is
            // refused by ExtractArchive instead.
            if (extracting && !SafeRelative(r.name))
                return Fail(error, "refusing to extract \"" + r.name + "\"");
            return Fail(error, where + " is named \"" + r.name + "\", whose hash is " +
                                   HashText(HashOfName(r.name)) + ", not " + HashText(r.hash));
        }
        // The list only fills gaps; a name in the index takes precedence. No hash check is needed,
        // since the list is keyed by the hash of each name.
        if (r.name.empty()) {
            auto named = names.find(r.hash);
            if (named != names.end()) r.name = named->second;
        }
        records->push_back(std::move(r));
    }
    return true;
}

// A window of a file: the bytes of one archived file, so that no read passes them.
class FileWindow final : public ResourceFile {
  public:
    // Keeps a reference to the underlying file, which must outlive the window.
    FileWindow(ResourceFile& file, uint64_t offset, uint64_t size)
        : file_(file), offset_(offset), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        // Subtracting after the first test avoids an overflow that offset + size could have. In a
        // window of 2048 bytes at 4096, reading 48 bytes at 2000 is passed on as offset 6096,
        // while 49 bytes fail.
        return offset <= size_ && size <= size_ - offset && file_.ReadAt(offset_ + offset, buffer, size);
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }

  private:
    ResourceFile& file_;
    uint64_t offset_, size_;
};

}  // namespace

// Lays the files out one after another in path order and gathers their records, then writes the
// index from them. Subfolders count only through the paths of the files in them, so an empty one
// leaves no trace.
bool BuildArchive(const std::string& folder, const std::string& name, const ArchiveOptions& options,
                  std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Fail(error, folder + " is not a folder");
    std::vector<std::string> paths;
    // Advancing with increment(ec) puts a listing error into ec instead of throwing. The error
    // ends the loop, so ec has to be tested afterwards to tell a failure from a normal end.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), folder).generic_string());
    }
    if (ec) return Fail(error, "cannot list " + folder + ": " + ec.message());
    // Directory iteration order is unspecified; sorting makes the same folder give the same layout
    // every time.
    std::sort(paths.begin(), paths.end());

    OutputFile big;
    if (!big.Open(name + ".big", error)) return false;
    std::map<uint64_t, Record> records;
    uint64_t at = 0;
    for (const std::string& path : paths) {
        std::vector<uint8_t> data, stored;
        if (!ReadWholeFile(folder + "/" + path, &data, error)) return false;
        if (options.compressed && !CompressBytes(data, options.compression, &stored, error)) return false;
        const std::vector<uint8_t>& bytes = options.compressed ? stored : data;
        // A stored size of 3000 bytes takes 4096, so 1096 zeros follow it and the next file starts
        // 4096 further on.
        uint64_t padded = RoundUp(bytes.size(), kSector);
        std::vector<uint8_t> zeros(static_cast<size_t>(padded - bytes.size()), 0);
        big.WriteAt(at, bytes.data(), bytes.size());
        big.WriteAt(at + bytes.size(), zeros.data(), zeros.size());
        // A compressed file decompresses to whole blocks.
        uint64_t decompressed =
            options.compressed ? RoundUp(data.size(), options.compression.blockSize) : data.size();
        Record record{HashOfName(path), decompressed, padded, at, path};
        // try_emplace leaves the earlier record in place, so the message can name both files. On a
        // case-sensitive file system "a.txt" and "A.TXT" are enough to cause this.
        auto [it, added] = records.try_emplace(record.hash, record);
        if (!added) return Fail(error, path + " and " + it->second.name + " have the same name hash");
        at += padded;
    }
    std::vector<uint8_t> index;
    OutputFile fat;
    if (!IndexImage(records, &index, error) || !fat.Open(name + ".fat", error)) return false;
    if (!index.empty()) fat.WriteAt(0, index.data(), index.size());
    // The data is committed first; if that fails, the index is not committed.
    return big.Commit(error) && fat.Commit(error);
}

// Needs only the ".fat"; the ".big" is never opened. Records that neither the index nor the list
// names are shown with a blank name.
bool ListArchive(const std::string& name, const ArchiveOptions& options, std::string* text,
                 std::string* error) {
    std::map<uint64_t, std::string> names;
    std::vector<Record> records;
    if (!ReadNameList(options.namesPath, &names, error) || !ReadIndex(name, names, false, &records, error))
        return false;
    *text = "hash              offset        padded size   decompressed  name\n";
    for (const Record& r : records) {
        // The fixed columns take at most 84 characters, even with three 20-digit numbers. The name
        // has no such limit and is therefore appended as a string.
        char line[128];
        std::snprintf(line, sizeof(line), "%016" PRIX64 "  %12" PRIu64 "  %12" PRIu64 "  %12" PRIu64 "  ",
                      r.hash, r.offset, r.paddedSize, r.decompressedSize);
        *text += line + r.name + "\n";
    }
    return true;
}

// Works in two passes: the first checks every record and plans its output, the second reads and
// writes. The options must say whether the archive is compressed, because the index does not
// record it.
bool ExtractArchive(const std::string& name, const std::string& outFolder, const ArchiveOptions& options,
                    std::string* error) {
    auto codec = options.compressed ? MakeCodec(options.compression.codec) : nullptr;
    if (options.compressed && !codec)
        return Fail(error, "unknown codec \"" + options.compression.codec + "\"");
    std::map<uint64_t, std::string> names;
    std::vector<Record> records;
    if (!ReadNameList(options.namesPath, &names, error) || !ReadIndex(name, names, true, &records, error))
        return false;
    const std::string bigPath = name + ".big";
    PosixResourceFile big;
    // An archive without records needs no ".big"; both loops below then have nothing to do.
    if (!records.empty() && !big.Open(bigPath.c_str(), PosixResourceFile::Mode::kRead))
        return Fail(error, "cannot open " + bigPath + ": " + std::strerror(errno));
    const uint64_t bigSize = big.Size();

    // Every file is checked against the data before anything is written.
    struct Planned {
        // Points into the records vector, which must not change while the plan is in use.
        const Record* record;
        std::string outName;
        uint64_t size;  // the file's own size
    };
    std::vector<Planned> plan;
    for (const Record& r : records) {
        std::string label = r.name.empty() ? HashText(r.hash) : r.name;
        if (!r.name.empty() && !SafeRelative(r.name))
            return Fail(error, "refusing to extract \"" + r.name + "\"");
        // Written as a subtraction so that a huge offset or size from the index cannot wrap
        // around. With 4096 bytes of data, offset 2048 and padded size 4096 fail, as only 2048
        // bytes remain.
        if (r.offset > bigSize || r.paddedSize > bigSize - r.offset)
            return Fail(error, label + " lies past the end of " + bigPath + ": offset " + Number(r.offset) +
                                   " + padded size " + Number(r.paddedSize) + " > " + Number(bigSize) +
                                   " bytes");
        uint64_t size = r.decompressedSize;
        if (!options.compressed) {
            // A file stored as it is cannot be larger than the space it occupies, so a larger size
            // means the contents are compressed.
            if (r.decompressedSize > r.paddedSize)
                return Fail(error, label + " is stored compressed: extract with --compressed");
        } else {
            // The window ends with the record's padded size, so reading the header cannot run on
            // into the next file.
            FileWindow window(big, r.offset, r.paddedSize);
            oxCompressedFileHeader header;
            if (!oxFileCompressedFileFormat::ReadHeader(window, 0, &header))
                return Fail(error, label +
                                       " is not a compressed file (bad header, version or layout): extract "
                                       "without --compressed?");
            // The index gives the exact size or the size padded to whole blocks.
            if (header.uncompressedSize > r.decompressedSize)
                return Fail(error, label + " decompresses to " + Number(header.uncompressedSize) +
                                       " bytes, more than its index's " + Number(r.decompressedSize));
            size = header.uncompressedSize;
        }
        plan.push_back({&r, r.name.empty() ? HashText(r.hash) : r.name, size});
    }

    // Each output is committed on its own, so a failure here leaves the files already extracted in
    // place.
    for (const Planned& p : plan) {
        const Record& r = *p.record;
        OutputFile out;
        if (!out.Open(outFolder + "/" + p.outName, error)) return false;
        bool read;
        if (options.compressed) {
            // Block by block into the output: nothing as large as the file is held.
            FileWindow window(big, r.offset, r.paddedSize);
            read = codec->DecompressEach(
                window, 0, kCompressedPieceSize,
                [](void* file, const uint8_t* bytes, size_t size) {
                    auto* o = static_cast<OutputFile*>(file);
                    // Appends at the current end of the output, which relies on the pieces
                    // arriving in file order.
                    return o->WriteAt(o->Size(), bytes, size);
                },
                &out);
        } else {
            // Reads the file's own size rather than the padded one, which leaves the trailing
            // zeros out: 3000 bytes of a 4096-byte slot.
            std::vector<uint8_t> data(static_cast<size_t>(p.size));
            read = big.ReadAt(r.offset, data.data(), data.size()) && out.WriteAt(0, data.data(), data.size());
        }
        // A false result can come from the source or from the output. Only a source failure is
        // reported here; a failed output goes on to Commit, which supplies its own message.
        if (!read && !out.Failed())  // the output is left out
            return Fail(error, "cannot read " + p.outName + " from " + bigPath +
                                   (options.compressed ? ": a block does not decompress with the " +
                                                             options.compression.codec + " codec"
                                                       : std::string()));
        if (!out.Commit(error)) return false;  // a failed write says why
    }
    return true;
}
