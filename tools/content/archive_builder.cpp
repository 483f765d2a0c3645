/*
 * Packs a folder into one data file plus an index keyed by name hash, and reads such a pair back
 * as a listing or as files. BuildArchive writes the bytes to NAME.big first and collects one
 * Record per hash; only then does IndexImage turn the ordered map into the tree saved as NAME.fat.
 * ListArchive needs the index alone. ExtractArchive takes names and sizes from the index but finds
 * the data through CBigFileManager, by hash, and switches a global game setting while it runs.
 */
#include "tools/content/archive_builder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/platform/name_hash.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/resources/archive.h"
#include "tools/content/tool_files.h"
#include "tools/content/xmb_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSector = 2048;

// Upper-cases a to z and turns "\" into "/" before hashing, so "data\bank.bnk" and "DATA/BANK.BNK"
// get the same hash. Other bytes go in unchanged.
uint64_t HashOfName(const std::string& name) {
    std::string normal = name;
    for (char& c : normal)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '\\' ? '/' : c;
    return HashNameCrc64(normal.data(), static_cast<int32_t>(normal.size()), false);
}

// decompressedSize is the file's size before any compression, paddedSize the stored bytes rounded
// up to whole sectors, and offset the start of the data in the .big file.
struct Record {
    std::string name;
    uint64_t decompressedSize = 0, paddedSize = 0, offset = 0;
};

// The index image of an archive; a record of the root's "Files" for each hash, in hash order.
bool IndexImage(const std::map<uint64_t, Record>& records, std::vector<uint8_t>* image, std::string* error) {
    XmbTree hashes = XmbTree::Array("Hashcodes", kXmbUInt64);
    XmbTree files = XmbTree::Array("Files", kXmbObject, "BigFileRecord");
    // Both arrays grow in the same pass, so item i of "Hashcodes" belongs to item i of "Files".
    // ListArchive pairs them by that index.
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

// The folder part of an archive's name (with its separator) and the name itself.
std::pair<std::string, std::string> SplitName(const std::string& name) {
    // "pack/main" gives "pack/" and "main"; a bare "main" gives an empty folder and "main".
    fs::path p(name);
    std::string folder = p.parent_path().string();
    return {folder.empty() ? std::string() : folder + "/", p.filename().string()};
}

// Judges the text of the path alone, part by part: "a/../b" is refused although it would stay
// inside, while "a..b" passes because no whole part equals "..".
bool SafeRelative(const std::string& name) {
    fs::path p(name);
    if (name.empty() || p.is_absolute()) return false;
    return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

}  // namespace

bool BuildArchive(const std::string& folder, const std::string& name, const ArchiveOptions& options,
                  std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Fail(error, folder + " is not a folder");
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // generic_string writes "/" between the parts on any platform, so the stored names do not
        // depend on where the archive is built.
        if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), folder).generic_string());
    }
    // An error in increment ends the loop just as the last entry does; this check tells the two
    // apart.
    if (ec) return Fail(error, "cannot list " + folder + ": " + ec.message());
    // Directory iteration has no set order. Sorting gives the same files the same offsets on each
    // build.
    std::sort(paths.begin(), paths.end());

    PosixResourceFile big;
    std::string bigPath = name + ".big";
    if (!big.Open(bigPath.c_str(), PosixResourceFile::Mode::kWrite))
        return Fail(error, "cannot write " + bigPath);
    std::map<uint64_t, Record> records;
    uint64_t at = 0;
    for (const std::string& path : paths) {
        std::vector<uint8_t> data, stored;
        if (!ReadWholeFile(folder + "/" + path, &data, error)) return false;
        if (options.compressed && !CompressBytes(data, options.compression, &stored, error)) return false;
        const std::vector<uint8_t>& bytes = options.compressed ? stored : data;
        // Rounds up to whole sectors: 5000 bytes take 7047 / 2048 = 3 sectors, 6144 bytes, of
        // which 1144 are zeros. A size that is already a multiple gets no padding, and an empty
        // file takes no room, so the next file has the same offset.
        uint64_t padded = (bytes.size() + kSector - 1) / kSector * kSector;
        std::vector<uint8_t> zeros(static_cast<size_t>(padded - bytes.size()), 0);
        if (!big.WriteAt(at, bytes.data(), bytes.size()) ||
            !big.WriteAt(at + bytes.size(), zeros.data(), zeros.size()))
            return Fail(error, "cannot write " + bigPath);
        // try_emplace leaves an existing record alone, so on a clash "it" still points to the
        // earlier file and the message can name both. Paths that differ only in ASCII case clash
        // here.
        auto [it, added] = records.try_emplace(HashOfName(path), Record{path, data.size(), padded, at});
        if (!added) return Fail(error, path + " and " + it->second.name + " have the same name hash");
        at += padded;
    }
    std::vector<uint8_t> index;
    return IndexImage(records, &index, error) &&
           WriteWholeFile(name + ".fat", index.data(), index.size(), error);
}

bool ListArchive(const std::string& name, std::string* text, std::string* error) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(name + ".fat", &image, error)) return false;
    oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    oxXMBNode hashes = root.GetChildByName("Hashcodes"), files = root.GetChildByName("Files");
    if (!hashes.IsArray() || !files.IsArray()) return Fail(error, name + ".fat is not an archive index");
    *text = "hash              offset        padded size   decompressed  name\n";
    for (int32_t i = 0; i < hashes.GetArraySize(); ++i) {
        oxXMBNode record = files.GetArrayItem(i);
        const char* fileName = reinterpret_cast<const char*>(record.GetChildData("Name", nullptr));
        char line[1200];
        std::snprintf(line, sizeof(line), "%016" PRIX64 "  %12" PRIu64 "  %12" PRIu64 "  %12" PRIu64 "  %s\n",
                      hashes.GetArrayItem(i).GetUInt64(), ReadPropertyU64(record, "Offset"),
                      ReadPropertyU64(record, "PaddedSize"), ReadPropertyU64(record, "DecompressionSize"),
                      fileName ? fileName : "");
        *text += line;
    }
    return true;
}

bool ExtractArchive(const std::string& name, const std::string& outFolder, const ArchiveOptions& options,
                    std::string* error) {
    auto codec = options.compressed ? MakeCodec(options.compression.codec) : nullptr;
    if (options.compressed && !codec)
        return Fail(error, "unknown codec \"" + options.compression.codec + "\"");
    auto [folder, base] = SplitName(name);
    CBigFileManager manager;
    const char* names[] = {base.c_str()};
    manager.Init(folder.c_str(), names, 1);
    manager.SetBankCodec(codec.get());
    CBigFile* archive = manager.Head();
    // A missing index shows up here as no hashes and no root. An archive built from an empty
    // folder still has its root and passes.
    if (archive->HashCount() == 0 && !archive->Root().HasValue())
        return Fail(error, "cannot read " + name + ".fat");

    // The flag is global, so the loop ends through "ok" or "break" and not by returning, which
    // would skip the line that puts the old value back.
    const bool wasCompressed = g_GameConfig.Banks.CompressedBanks;
    g_GameConfig.Banks.CompressedBanks = options.compressed;
    oxXMBNode files = archive->Root().GetChildByName("Files");
    bool ok = true;
    for (int32_t i = 0; ok && i < files.GetArraySize(); ++i) {
        oxXMBNode record = files.GetArrayItem(i);
        const char* fileName = reinterpret_cast<const char*>(record.GetChildData("Name", nullptr));
        CBigFileEntry entry;
        if (!fileName || !SafeRelative(fileName)) {
            ok = Fail(error, std::string("refusing to extract \"") + (fileName ? fileName : "") + "\"");
        } else if (!manager.FindFile(fileName, &entry)) {
            ok = Fail(error, std::string(fileName) + " is not found through its hash");
        } else {
            // A plain file is read with its padding; the file itself is its decompressed size.
            uint64_t size = ReadPropertyU64(record, "DecompressionSize");
            if (!options.compressed && entry.size < size) {
                ok = Fail(error, std::string(fileName) + " is stored compressed: extract with --compressed");
                break;
            }
            // Sized for the larger of the two: a plain file of 5000 bytes is read as 6144 with its
            // padding, and only the first 5000 are written out.
            std::vector<uint8_t> data(static_cast<size_t>(std::max(entry.size, size)));
            ok = entry.archive->Read(data.data(), entry.offset, entry.size)
                     ? WriteWholeFile(outFolder + "/" + fileName, data.data(), static_cast<size_t>(size),
                                      error)
                     : Fail(error,
                            std::string("cannot read ") + fileName + " from " + name + ".big" +
                                (options.compressed ? " (is the archive compressed with this codec?)" : ""));
        }
    }
    g_GameConfig.Banks.CompressedBanks = wasCompressed;
    return ok;
}
