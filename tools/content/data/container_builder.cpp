/*
 * Turns a JSON manifest into a bank container in memory, and lists the entries of an existing
 * container as text. ContainerPlanFromJson reads the base year and default codes, then has Entry
 * fill one plan entry at a time through the builder its source key selects, so the plan ends up
 * holding finished bytes. WriteContainer works from the plan alone: it puts the names in a tree,
 * flattens that to a byte stream, lays out four sections and the data, and fills in checksums
 * last. A package goes through the same two functions inside Entry, and its bytes become the outer
 * entry's data.
 */
#include "tools/content/data/container_builder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/platform/file/container.h"
#include "tools/content/animation/cinematic_builder.h"
#include "tools/content/animation/facekit_builder.h"
#include "tools/content/animation/path_bake.h"
#include "tools/content/animation/track_builder.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/flow/flow_builder.h"
#include "tools/content/graphics/dxt1.h"
#include "tools/content/graphics/effect_block.h"
#include "tools/content/graphics/particle_image.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_writer.h"
#include "tools/content/physics/liquid_tool.h"
#include "tools/content/physics/physics_tool.h"
#include "tools/content/tool_files.h"

namespace {

// A height map's material grid packs six cells into a word, width / 6 words a row: a width that is no
// multiple of 6 would leave the last cells of each row without a word, so such a record is refused.
bool CheckHeightMapWidths(const XmbTree& node, std::string* why) {
    if (node.name == "HeightMap")
        for (const XmbTree& field : node.children) {
            if (field.name != "Items" || !field.isArray) continue;
            for (size_t i = 0; i < field.children.size(); ++i)
                for (const XmbTree& key : field.children[i].children) {
                    // The stored bits are read as a signed 32-bit number before the key is known
                    // to be a width; the test below decides whether it counts. A width of 66
                    // passes as 11 words a row, while 64 leaves a remainder of 4 and is refused.
                    const auto width = static_cast<int32_t>(static_cast<uint32_t>(key.bits));
                    if (key.name == "width" && !key.isArray && key.hasValue && width % 6 != 0) {
                        *why = "HeightMap record " + std::to_string(i) + ": width " + std::to_string(width) +
                               " is not a multiple of 6";
                        return false;
                    }
                }
        }
    // Descends into children of any name, so a height map nested deeper in the tree is found too.
    // The first bad record ends the walk and is the one reported.
    for (const XmbTree& child : node.children)
        if (!CheckHeightMapWidths(child, why)) return false;
    return true;
}

// Bytes 0 to 71 are the header; the first section's size word follows at 72.
constexpr size_t kHeaderEnd = 72;

// Overwrites four bytes in place and never grows the buffer, so the caller must have sized it to
// at least at + 4 first. memcpy lets the offset be unaligned and stores the value in the byte
// order of the machine running the tool.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

// The name tree: folders in tree form (name.ext becomes .ext holding name), files numbered in the order
// in which the stream lists them.
struct TreeNode {
    // A folder made from an extension keeps its dot, as in ".DDS".
    std::string name;
    int32_t entry = -1;  // a file's entry; -1 for a folder
    // Kept in order of insertion, which is also the order in which Emit writes them.
    std::vector<TreeNode> children;
};

// Adds one file below root and creates missing folders on the way. Within a path segment, the part
// from the first dot on goes before the rest: "Textures\WALL.DDS" gives "Textures", ".DDS",
// "WALL", and "A.B.C" gives ".B.C", "A". The last segment is the file and those before it are
// folders, so files with one extension in one folder share a node.
bool Insert(TreeNode* root, const std::string& path, int32_t entry, std::string* error) {
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        size_t stop = path.find('\\', start);
        std::string segment =
            path.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        size_t dot = segment.find('.');
        if (dot != std::string::npos) {
            segments.push_back(segment.substr(dot));
            segment.resize(dot);
        }
        segments.push_back(segment);
        if (stop == std::string::npos) break;
        start = stop + 1;
    }
    TreeNode* at = root;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        TreeNode* next = nullptr;
        for (TreeNode& c : at->children) {
            // Only folders match here, so a file and a folder may bear the same name under one
            // parent.
            if (c.entry < 0 && c.name == segments[i]) next = &c;
        }
        if (!next) {
            at->children.push_back({segments[i], -1, {}});
            // Taken after push_back because growing the vector may move its elements. The pointer
            // "at" stays valid, since it points to the node that owns the vector and not into the
            // vector.
            next = &at->children.back();
        }
        at = next;
    }
    for (const TreeNode& c : at->children) {
        if (c.entry >= 0 && c.name == segments.back()) {
            *error = "two entries are named " + path;
            return false;
        }
    }
    at->children.push_back({segments.back(), entry, {}});
    return true;
}

// Writes a node and what lies below it, depth first. The sign of the first byte tells the kinds
// apart: zero or positive is a file's name length, negative a folder's, and a folder adds its
// child count before its name and children. File k of the stream belongs to entry
// (*nameToEntry)[k], so entries must be pushed in the order the files are written. On failure both
// outputs are left partly filled.
bool Emit(const TreeNode& node, std::string* stream, std::vector<uint32_t>* nameToEntry, bool topLevel,
          std::string* error) {
    size_t n = node.name.size();
    if (node.entry >= 0) {
        // An empty file name can be stored inside a folder: the path ".DDS" becomes folder ".DDS"
        // holding "". At the top level its length byte 0 would read as the end mark that
        // WriteContainer appends.
        if (n > 254 || (topLevel && n == 0)) {
            *error = "the file name \"" + node.name + "\" cannot be stored (1 to 254 characters)";
            return false;
        }
        // Long names take two length bytes, 127 and the remainder: 126 is written as 126, 127 as
        // 127 0, and 200 as 127 73. The remainder may not pass 127 either, hence the limit of 254.
        if (n >= 127) {
            *stream += static_cast<char>(127);
            *stream += static_cast<char>(static_cast<int>(n) - 127);
        } else {
            *stream += static_cast<char>(n);
        }
        *stream += node.name;
        nameToEntry->push_back(static_cast<uint32_t>(node.entry));
        return true;
    }
    // Zero has no negative, so an empty folder name would look like a file. A path with two
    // backslashes in a row produces such a name and is refused here.
    if (n == 0 || n > 255) {
        *error = "the folder name \"" + node.name + "\" cannot be stored (1 to 255 characters)";
        return false;
    }
    // -128 announces a second length byte: 127 is written as -127, 128 as -128 0, and 200 as -128
    // 72.
    if (n >= 128) {
        *stream += static_cast<char>(-128);
        *stream += static_cast<char>(static_cast<int>(n) - 128);
    } else {
        *stream += static_cast<char>(-static_cast<int>(n));
    }
    size_t children = node.children.size();
    // The child count goes out seven bits at a time, lowest first, with the top bit set while more
    // follow: 300 becomes 0xAC 0x02.
    do {
        uint8_t b = children & 0x7F;
        children >>= 7;
        *stream += static_cast<char>(children ? b | 0x80 : b);
    } while (children);
    *stream += node.name;
    for (const TreeNode& c : node.children) {
        if (!Emit(c, stream, nameToEntry, false, error)) return false;
    }
    return true;
}

// A missing array is no error and leaves both values as the caller set them. A bad second number
// is found after the first has been stored, so the outputs count only when this returns true.
bool Codes(const JsonValue* codes, uint16_t* first, uint16_t* second) {
    if (!codes) return true;
    if (!codes->Is(JsonValue::Kind::kArray) || codes->items.size() != 2) return false;
    uint16_t* out[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const JsonValue& v = codes->items[static_cast<size_t>(i)];
        char* end = nullptr;
        // A value that is no number leaves end null and fails the next test. So does text that
        // strtoul does not read to its end, which refuses 1.5 and 1e3; 70000 is read whole but is
        // over the limit.
        unsigned long value =
            v.Is(JsonValue::Kind::kNumber) ? std::strtoul(v.text.c_str(), &end, 10) : 0x10000;
        if (!end || *end || value > 0xFFFF) return false;
        *out[i] = static_cast<uint16_t>(value);
    }
    return true;
}

// The JSON description a path-valued entry ("particles", "wave", "physics") names, read from beside the
// manifest. On failure `why` holds what went wrong, after the file's path when it got that far.
bool ReadEntryDescription(const JsonValue& value, const char* key, const std::string& baseDir,
                          JsonValue* description, std::string* why) {
    if (!value.Is(JsonValue::Kind::kString)) {
        *why = std::string("\"") + key + "\" must be a path";
        return false;
    }
    std::filesystem::path path(value.text);
    if (path.is_relative()) path = std::filesystem::path(baseDir) / path;
    std::vector<uint8_t> text;
    std::string reason;
    // Parsing runs only if the read worked, and both report through the same reason, so the
    // message below tells of the step that failed.
    if (ReadWholeFile(path.string(), &text, &reason) &&
        ParseJson(std::string(text.begin(), text.end()), description, &reason))
        return true;
    *why = path.string() + ": " + reason;
    return false;
}

// Fills one plan entry: first the optional name, codes and date, then the data from its one source
// key. "tree", "texture", "movie", "clip" and "animgraph" hold their description in the manifest
// itself, the other source keys hold a path. On failure the entry may be partly filled.
bool Entry(const JsonValue& e, size_t index, const std::string& baseDir,
           const std::vector<std::string>& extraDirs, uint32_t baseYear, ContainerEntry* out,
           std::string* error) {
    std::string where = "entry " + std::to_string(index) + ": ";
    if (!e.Is(JsonValue::Kind::kObject)) return Fail(error, where + "must be an object");
    if (const JsonValue* name = e.Find("name")) {
        if (!name->Is(JsonValue::Kind::kString) || name->text.empty())
            return Fail(error, where + "\"name\" must be a path");
        out->name = name->text;
        // Insert splits at backslashes only, so slashes have to be converted before the name
        // reaches it.
        for (char& c : out->name)
            c = c == '/' ? '\\' : c;
    }
    // Without "codes" both stay 0; the manifest's default codes go into the container header and
    // are not copied into entries.
    if (!Codes(e.Find("codes"), &out->firstCode, &out->secondCode)) {
        return Fail(error, where + "\"codes\" must be [first, second], each 0 to 65535");
    }
    if (const JsonValue* date = e.Find("date")) {
        if (!date->Is(JsonValue::Kind::kString) || !PackBankDate(date->text, baseYear, &out->packedDate)) {
            return Fail(error,
                        where + "\"date\" must read DD/MM/YYYY hh:mm:ss, 0 to 63 years after the base year");
        }
    }
    const JsonValue* file = e.Find("file");
    const JsonValue* tree = e.Find("tree");
    const JsonValue* particles = e.Find("particles");
    const JsonValue* movie = e.Find("movie");
    const JsonValue* wave = e.Find("wave");
    const JsonValue* physics = e.Find("physics");
    const JsonValue* liquid = e.Find("liquid");
    const JsonValue* flow = e.Find("flow");
    const JsonValue* clip = e.Find("clip");
    const JsonValue* effect = e.Find("effect");
    const JsonValue* animGraph = e.Find("animgraph");
    const JsonValue* cinematic = e.Find("cinematic");
    const JsonValue* track = e.Find("animtrack");
    const JsonValue* faceKit = e.Find("facekit");
    const JsonValue* texture = e.Find("texture");
    const JsonValue* container = e.Find("container");
    // Counts the source keys present; exactly one must be. The branches below depend on this:
    // whatever passes them by is taken to be a tree, and that pointer is used without another
    // test.
    if (int{!!container} + int{!!file} + int{!!tree} + int{!!movie} + int{!!wave} + int{!!particles} +
            int{!!physics} + int{!!liquid} + int{!!flow} + int{!!clip} + int{!!effect} + int{!!animGraph} +
            int{!!cinematic} + int{!!texture} + int{!!track} + int{!!faceKit} !=
        1)
        return Fail(
            error,
            where +
                "give one of \"file\", \"tree\", \"movie\", \"wave\", \"particles\", "
                "\"physics\", \"liquid\", \"flow\", \"clip\", \"effect\", \"animgraph\", \"cinematic\", "
                "\"animtrack\", \"facekit\", \"texture\" or \"container\"");
    if (container) {
        // A container of named files inside this one (a package), built from its own manifest, whose
        // paths are relative to it.
        if (!container->Is(JsonValue::Kind::kString))
            return Fail(error, where + "\"container\" must be a path");
        std::filesystem::path path(container->text);
        if (path.is_relative()) {
            // Beside the manifest first, then in the folders of generated files.
            std::filesystem::path found = std::filesystem::path(baseDir) / path;
            for (const std::string& dir : extraDirs)
                if (!std::filesystem::exists(found)) found = std::filesystem::path(dir) / path;
            path = std::filesystem::exists(found) ? found : std::filesystem::path(baseDir) / path;
        }
        JsonValue source;
        std::string why;
        if (!ReadEntryDescription(JsonValue::String(path.string()), "container", baseDir, &source, &why))
            return Fail(error, where + why);
        // The nested manifest resolves its paths against its own folder; the extra folders are not
        // handed on to it.
        ContainerPlan inner;
        if (!ContainerPlanFromJson(source, path.parent_path().string(), &inner, &why) ||
            !WriteContainer(inner, &out->data, &why))
            return Fail(error, where + container->text + ": " + why);
        return true;
    }
    if (texture) {
        // A DXT1 colour map with its mip chain, compressed from a picture.
        XmbTree record;
        std::string why;
        if (!zorva::tools::BuildDxt1Texture(*texture, baseDir, &record, &why) ||
            !WriteXmbImage(record, false, &out->data, &why))
            return Fail(error, where + "texture: " + why);
        return true;
    }
    if (cinematic) {
        // A cinematic or scene file, built from its JSON form.
        JsonValue source;
        std::string why;
        if (!ReadEntryDescription(*cinematic, "cinematic", baseDir, &source, &why))
            return Fail(error, where + why);
        // The || reaches Fail only when the builder returns false, and puts the entry's index and
        // the path as the manifest gives it before the reason. Later branches use the same form.
        return BuildCinematicFile(source, &out->data, &why) ||
               Fail(error, where + cinematic->text + ": " + why);
    }
    if (track) {
        // An animation track file, built from its JSON form.
        JsonValue source;
        std::string why;
        if (!ReadEntryDescription(*track, "animtrack", baseDir, &source, &why))
            return Fail(error, where + why);
        return BuildAnimTrackFile(source, &out->data, &why) || Fail(error, where + track->text + ": " + why);
    }
    if (faceKit) {
        // A face actor or animation set of the facial-animation kit, built from its JSON form.
        JsonValue source;
        std::string why;
        if (!ReadEntryDescription(*faceKit, "facekit", baseDir, &source, &why))
            return Fail(error, where + why);
        return BuildFaceKitObject(source, &out->data, &why) ||
               Fail(error, where + faceKit->text + ": " + why);
    }
    if (effect) {
        // An effect block, built from its JSON form.
        JsonValue source;
        std::string why;
        if (!ReadEntryDescription(*effect, "effect", baseDir, &source, &why)) return Fail(error, where + why);
        return BuildEffectBlock(source, &out->data, &why) || Fail(error, where + effect->text + ": " + why);
    }
    if (animGraph) {
        std::string why;
        return BuildAnimGraph(*animGraph, &out->data, &why) || Fail(error, where + "animgraph: " + why);
    }
    if (particles) {
        // A particle effect image, built from its JSON form.
        JsonValue source;
        std::string why;
        if (!ReadEntryDescription(*particles, "particles", baseDir, &source, &why))
            return Fail(error, where + why);
        return BuildParticleImage(source, &out->data, &why) ||
               Fail(error, where + particles->text + ": " + why);
    }
    if (clip) {
        std::string why;
        return BuildClip(*clip, &out->data, &why) || Fail(error, where + "clip: " + why);
    }
    if (movie) {
        zorva::tools::VmfMovie vmf;
        std::string why;
        if (!zorva::tools::VmfMovieFromJson(*movie, &vmf, &why) ||
            !zorva::tools::WriteVmf(vmf, &out->data, &why))
            return Fail(error, where + "movie " + why);
        return true;
    }
    if (wave) {
        // A WAVE file written from its description (wav_writer.h).
        JsonValue description;
        WaveSpec spec;
        std::string why;
        if (!ReadEntryDescription(*wave, "wave", baseDir, &description, &why))
            return Fail(error, where + why);
        // WriteWave reports no failure, so the description has to be checked in full before it is
        // called.
        if (!WaveSpecFromJson(description, &spec, &why)) return Fail(error, where + wave->text + ": " + why);
        out->data = WriteWave(spec);
        return true;
    }
    if (physics) {
        // A physics data block written from its JSON description.
        JsonValue description;
        std::string why;
        if (!ReadEntryDescription(*physics, "physics", baseDir, &description, &why))
            return Fail(error, where + why);
        return BuildPhysicsBlock(description, &out->data, &why) ||
               Fail(error, where + physics->text + ": " + why);
    }
    if (liquid) {
        // A liquid surface object written from its JSON description.
        JsonValue description;
        std::string why;
        if (!ReadEntryDescription(*liquid, "liquid", baseDir, &description, &why))
            return Fail(error, where + why);
        return BuildLiquidObject(description, &out->data, &why) ||
               Fail(error, where + liquid->text + ": " + why);
    }
    if (flow) {
        // A smoke volume's flow file, solved from its JSON description.
        JsonValue description;
        std::string why;
        if (!ReadEntryDescription(*flow, "flow", baseDir, &description, &why))
            return Fail(error, where + why);
        return BuildFlowFile(description, &out->data, &why) || Fail(error, where + flow->text + ": " + why);
    }
    if (file) {
        if (!file->Is(JsonValue::Kind::kString)) return Fail(error, where + "\"file\" must be a path");
        std::filesystem::path path(file->text);
        if (path.is_relative()) {
            // Beside the manifest first, then in the folders of generated files.
            std::filesystem::path found = std::filesystem::path(baseDir) / path;
            // Moves on only while the current candidate does not exist, so the manifest's folder
            // wins over the extra ones, and an earlier extra folder over a later one.
            for (const std::string& dir : extraDirs)
                if (!std::filesystem::exists(found)) found = std::filesystem::path(dir) / path;
            // If no candidate exists, the path returns to the one beside the manifest, so that the
            // read error names that place and not the last folder tried.
            path = std::filesystem::exists(found) ? found : std::filesystem::path(baseDir) / path;
        }
        std::string why;
        return ReadWholeFile(path.string(), &out->data, &why) || Fail(error, where + why);
    }
    XmbTree root;
    std::string why;
    // The steps run in this order and stop at the first failure. The tree is checked and baked
    // before WriteXmbImage turns it into bytes, since a later change to it would not reach the
    // entry's data.
    if (!XmbTreeFromJson(*tree, &root, &why) || !CheckHeightMapWidths(root, &why) ||
        !BakePathDistances(root, &why) || !WriteXmbImage(root, false, &out->data, &why)) {
        return Fail(error, where + "tree " + why);
    }
    return true;
}

}  // namespace

// From the top bit down the fields are year offset (6 bits), month (4), day (5), hour (5), minute
// (6) and second (6). With base year 2000, "05/03/2010 14:30:15" packs to 0x28CAE78F. Dates packed
// this way compare in time order as plain numbers.
bool PackBankDate(const std::string& text, uint32_t baseYear, uint32_t* packed) {
    unsigned day, month, year, hour, minute, second;
    char tail;
    // The extra %c catches trailing text: it would raise the count to 7, so exactly 6 means that
    // nothing follows the seconds. The limits are those of the bit fields, not of the calendar.
    // The year is compared with the base year first because the unsigned subtraction would wrap
    // below it.
    if (std::sscanf(text.c_str(), "%2u/%2u/%4u %2u:%2u:%2u%c", &day, &month, &year, &hour, &minute, &second,
                    &tail) != 6 ||
        day > 31 || month > 15 || hour > 31 || minute > 63 || second > 63 || year < baseYear ||
        year - baseYear > 63)
        return false;
    *packed = (year - baseYear) << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 | second;
    return true;
}

// Clears the plan before reading, so nothing of an earlier one survives. A failure stops at the
// first bad entry and leaves the plan partly filled; only a plan returned with true is fit for
// WriteContainer.
bool ContainerPlanFromJson(const JsonValue& manifest, const std::string& baseDir, ContainerPlan* plan,
                           std::string* error, const std::vector<std::string>& extraDirs) {
    *plan = ContainerPlan();
    if (!manifest.Is(JsonValue::Kind::kObject)) return Fail(error, "the manifest must be a JSON object");
    // Read before the entries because their dates are packed against it.
    if (const JsonValue* year = manifest.Find("baseYear")) {
        if (!year->Is(JsonValue::Kind::kNumber)) return Fail(error, "\"baseYear\" must be a number");
        plan->baseYear = static_cast<uint32_t>(std::strtoul(year->text.c_str(), nullptr, 10));
    }
    if (!Codes(manifest.Find("defaultCodes"), &plan->defaultFirstCode, &plan->defaultSecondCode)) {
        return Fail(error, "\"defaultCodes\" must be [first, second], each 0 to 65535");
    }
    const JsonValue* entries = manifest.Find("entries");
    if (!entries || !entries->Is(JsonValue::Kind::kArray))
        return Fail(error, "the manifest needs an \"entries\" array");
    for (size_t i = 0; i < entries->items.size(); ++i) {
        // The entry is added first and filled in place, which spares a copy of its data. The
        // pointer to it holds because nothing else is added to this plan until Entry returns; a
        // nested container fills a plan of its own.
        plan->entries.emplace_back();
        if (!Entry(entries->items[i], i, baseDir, extraDirs, plan->baseYear, &plan->entries.back(), error))
            return false;
    }
    return true;
}

// Builds the whole file in a local buffer and moves it to out at the end, so a failure leaves out
// as it was.
bool WriteContainer(const ContainerPlan& plan, std::vector<uint8_t>* out, std::string* error) {
    const size_t n = plan.entries.size();
    TreeNode root;
    for (size_t i = 0; i < n; ++i) {
        // An unnamed entry gets no place in the name tree, but it still has its records in the
        // entry and code tables under its index.
        if (!plan.entries[i].name.empty() &&
            !Insert(&root, plan.entries[i].name, static_cast<int32_t>(i), error))
            return false;
    }
    std::string tree;
    std::vector<uint32_t> nameToEntry;
    for (const TreeNode& c : root.children) {
        if (!Emit(c, &tree, &nameToEntry, true, error)) return false;
    }
    // The zero byte ends the list of top-level nodes. Without named entries the tree stays empty,
    // and its section is then left out altogether.
    if (!nameToEntry.empty()) tree += '\0';

    // The width follows the number of entries, not of names: 255 entries use one byte per index,
    // 256 already use two. The copy below takes the first bytes of a 32-bit value, which are its
    // low ones on a little-endian machine.
    const size_t width = n < 256 ? 1 : n < 65536 ? 2 : 4;
    // The entry table has one record more than there are entries; it marks where the data ends.
    // Bytes that are not set later stay zero.
    std::vector<uint8_t> entryTable(20 * (n + 1)), codeTable(4 * n), names(nameToEntry.size() * width);
    for (size_t i = 0; i < nameToEntry.size(); ++i)
        std::memcpy(&names[i * width], &nameToEntry[i], width);
    for (size_t i = 0; i < n; ++i) {
        Put16(codeTable, 4 * i, plan.entries[i].secondCode);
        Put16(codeTable, 4 * i + 2, plan.entries[i].firstCode);
    }
    std::vector<uint8_t> treeBytes(tree.begin(), tree.end());

    // Header, then each section behind its size and checksum, then the entries' data on 16-byte
    // boundaries. Section offsets count from file offset 8 and name the section's data.
    std::vector<uint8_t> file(kHeaderEnd, 0);
    const struct {
        size_t field;
        const std::vector<uint8_t>* data;
    } sections[] = {{48, &entryTable}, {52, &codeTable}, {56, &treeBytes}, {60, &names}};
    std::vector<size_t> at;
    // Only reserves room, as the entry table is not filled until the data is laid out. With one
    // unnamed entry, the 40-byte entry table has its size word at 72 and its data at 80, and the
    // code table starts at 120. The header field gets 72, which is 80 counted from offset 8. An
    // empty section takes no room and keeps 0 in its field.
    for (const auto& s : sections) {
        at.push_back(file.size() + 8);
        if (!s.data->empty()) Put32(file, s.field, static_cast<uint32_t>(file.size()));
        file.resize(file.size() + (s.data->empty() ? 0 : 8 + s.data->size()));
    }
    // Runs once more than there are entries, to pad the end and write the closing record. If the
    // sections end at 132, the first entry starts at 144; with 5 bytes of data it ends at 149, and
    // the closing record gets 160. Unlike section offsets, these count from the start of the file.
    for (size_t i = 0; i <= n; ++i) {
        file.resize((file.size() + 15) & ~size_t{15});
        // Tested again on the last pass, when the file has its final length. As the file only
        // grows, that also covers the 32-bit sizes and offsets stored before.
        if (file.size() > UINT32_MAX) return Fail(error, "the container would pass 4 GiB");
        Put32(entryTable, 20 * i, static_cast<uint32_t>(file.size()));
        if (i == n) break;
        const ContainerEntry& e = plan.entries[i];
        Put32(entryTable, 20 * i + 4, static_cast<uint32_t>(e.data.size()));
        Put32(entryTable, 20 * i + 8, e.packedDate);
        file.insert(file.end(), e.data.begin(), e.data.end());
    }
    // Comes after the loop above because the checksum must cover the finished entry table.
    for (size_t k = 0; k < 4; ++k) {
        const std::vector<uint8_t>& data = *sections[k].data;
        // Nothing was reserved for an empty section, so writing its size and checksum would hit
        // the bytes that come after it.
        if (data.empty()) continue;
        Put32(file, at[k] - 8, static_cast<uint32_t>(data.size()));
        Put32(file, at[k] - 4, BankChecksum(data.data(), data.size()));
        std::memcpy(&file[at[k]], data.data(), data.size());
    }
    std::memcpy(&file[8], "KNAB", 4);
    Put16(file, 20, plan.defaultSecondCode);
    Put16(file, 22, plan.defaultFirstCode);
    Put32(file, 40, static_cast<uint32_t>(n));
    Put32(file, 44, plan.baseYear);
    Put32(file, 68, static_cast<uint32_t>(file.size()));
    Put32(file, 0, static_cast<uint32_t>(file.size() - 8));
    // Must stay the last write: the checksum covers everything from byte 8 on, header fields and
    // section checksums included. Bytes 0 to 7 hold the size and this checksum and are left out of
    // it.
    Put32(file, 4, BankChecksum(file.data() + 8, file.size() - 8));
    *out = std::move(file);
    return true;
}

bool ListContainer(const std::vector<uint8_t>& bytes, std::string* text, std::string* error) {
    static const char* const kErrors[] = {"",
                                          "no container open",
                                          "sizes or offsets lie outside the file",
                                          "bad tag or checksum",
                                          "a container of the other byte order",
                                          "unsupported header"};
    oxBankDocument doc;
    // The return value picks the message from the table, so it is checked against the table's six
    // places first.
    if (int32_t r = BankOpen(&doc, bytes.data(), bytes.size()); r != kBankOk) {
        *error = std::string("not a bank container: ") + (r >= 0 && r < 6 ? kErrors[r] : "unknown error");
        return false;
    }
    text->clear();
    for (uint32_t i = 0; i < BankEntryCount(doc); ++i) {
        oxBankEntryInfo info;
        EntryInfoInitWithNames(&info);
        // Stops at the first entry that cannot be read; the text then still holds the lines of the
        // entries before it.
        if (BankGetEntryInfo(doc, static_cast<int32_t>(i), &info) != kBankOk) {
            *error = "entry " + std::to_string(i) + " lies outside the file";
            return false;
        }
        // The 96 bytes beyond the path length are for the numbers, spaces and date; snprintf cuts
        // a line that would not fit.
        char line[kBankPathLength + 96];
        std::snprintf(line, sizeof(line), "%5u  %5u %5u  %10u  %s  %s\n", i, info.firstCode, info.secondCode,
                      info.size, info.dateText, info.name);
        *text += line;
    }
    return true;
}
