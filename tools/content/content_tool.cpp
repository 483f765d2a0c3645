/*
 * Runs one content command from its command line and turns the outcome into an exit code.
 * RunContentTool has CommandLine sort the arguments into words and options, answers requests for
 * help, and passes the rest to Dispatch, which picks a command by its words and their exact count.
 * Most commands are small functions that read the input, hand it to a builder or dumper and write
 * the result. Failures come back as text in one shared error string, printed once at the end;
 * dumps go to the output stream that the caller gave.
 */
#include "tools/content/content_tool.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "tools/content/animation/animgraph_builder.h"
#include "tools/content/animation/cinematic_builder.h"
#include "tools/content/animation/clip_builder.h"
#include "tools/content/animation/facekit_builder.h"
#include "tools/content/animation/track_builder.h"
#include "tools/content/data/archive_builder.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/flow/flow_builder.h"
#include "tools/content/graphics/effect_block.h"
#include "tools/content/graphics/model_import.h"
#include "tools/content/graphics/particle_image.h"
#include "tools/content/graphics/portal_obj.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"
#include "tools/content/movie/swf_convert.h"
#include "tools/content/movie/vmf_compiler.h"
#include "tools/content/movie/vmf_writer.h"
#include "tools/content/pathdata/pathdata_baker.h"
#include "tools/content/physics/liquid_tool.h"
#include "tools/content/physics/physics_tool.h"
#include "tools/content/tool_files.h"

namespace {

// IsCommand reads this text too: a command is the first word of a line indented by exactly two
// spaces. A new command has to be listed that way to be recognised by its first word alone, and
// continuation lines need a deeper indent so that they are not taken for commands.
const char kUsage[] =
    "usage: zorva-content COMMAND ...\n"
    "  xmb build IN.json OUT.xmb [--big-endian]     data tree from its JSON form\n"
    "  xmb dump IN.xmb                              JSON form of a data tree, on standard output\n"
    "  container build MANIFEST.json OUT.bnk [--source DIR]\n"
    "                                               bank container from a manifest; files not beside it\n"
    "                                               are looked for in each DIR given\n"
    "  container list IN.bnk                        entries of a bank container\n"
    "  archive build FOLDER NAME [--compressed]     NAME.fat and NAME.big from a folder\n"
    "  archive list NAME [--names LIST]             files of an archive\n"
    "  archive extract NAME FOLDER [--compressed] [--names LIST]\n"
    "                                               files of an archive into a folder; files the index\n"
    "                                               does not name take their name from LIST (one name a\n"
    "                                               line) or their hash\n"
    "  compress IN OUT [--codec lz77|lzo] [--version 1|2]\n"
    "  decompress IN OUT [--codec lz77|lzo]\n"
    "  shader-cache build MANIFEST.json FOLDER      shader cache files from shader assembly\n"
    "  shader-cache dump FOLDER                     list, token files and archive of a shader cache\n"
    "  particles build IN.json OUT.prt              particle effect image from its JSON form\n"
    "  particles dump IN.prt                        JSON form of a particle effect image\n"
    "  effect build IN.json OUT                     effect block (kind 1681) from its JSON form\n"
    "  effect track IN.json OUT                     effect animation track item from its JSON form\n"
    "  effect dump IN                               the records of an effect block, one a line\n"
    "  wav build SPEC.json OUT.wav                  16-bit PCM WAVE with cue points and labels\n"
    "  vmf write IN.json OUT.vmf                    movie resource from its record-level JSON form\n"
    "  vmf build SRC.json OUTDIR                    movie, its textures and sounds from its source text\n"
    "  vmf from-swf IN.swf OUTDIR                   movie converted from a SWF 4 file, with its textures and "
    "sounds\n"
    "  vmf dump IN.vmf                              tags, frames, labels and strings of a movie as JSON\n"
    "  physics build IN.json OUT                    physics data block from its JSON description\n"
    "  physics dump IN                              JSON description of a physics data block\n"
    "  liquid build IN.json OUT                     liquid surface object (LIQS) from its JSON description\n"
    "  liquid dump IN                               JSON description of a liquid surface object\n"
    "  flow build IN.json OUT                       smoke volume flow file, solved until steady, from JSON\n"
    "  portals obj IN.xmb                           portal cells and portals of a data tree as OBJ text\n"
    "  clip build IN.json OUT                       animation clip item (\"ANM!\", \"DATA\") from JSON\n"
    "  clip dump IN                                 JSON form of a clip item, keys as the game decodes them\n"
    "  animgraph build IN.json OUT                  animation graph item (\"TNDB\", \"DATA\", \"EOF!\") from "
    "JSON\n"
    "  animgraph dump IN                            JSON form of a graph item's nodes, links followed\n"
    "  cinematic build IN.json OUT                  cinematic (\"CIN!\") or scene (\"SCE!\") file from JSON\n"
    "  cinematic dump IN                            JSON form of a cinematic or scene file\n"
    "  animtrack build IN.json OUT                  animation track file (\"EVT!\", \"DATA\", \"REFS\", "
    "\"EOF!\") "
    "from JSON\n"
    "  animtrack dump IN                            JSON form of a track file's keys and links\n"
    "  facekit build IN.json OUT                    face actor (kind 1686) or animation set (kind 1687) from "
    "JSON\n"
    "  model import IN OUTDIR [--name NAME] [--scale S] [--up y|z] [--clips] [--bone-map MAP.json]\n"
    "                                               graphics records, skeleton and clips of a model file\n"
    "                                               (glTF, FBX, Collada, X, OBJ, MD5, SMD, IQM, ...) as a\n"
    "                                               manifest OUTDIR/NAME.json with its pictures; a file it\n"
    "                                               cannot import is refused with exit code 2\n"
    "  model dump IN                                what the importer sees in a model file, as JSON\n"
    "  pathdata bake PHYSICS.json BANK.json OUTDIR --name NAME [--family FAMILY]\n"
    "                                               walkable mesh (.DMS), graph (.HPD), bank blocks and "
    "their\n"
    "                                               manifest fragment of a family (EPDFHUMAN) from the "
    "static\n"
    "                                               bodies and the bank's height map (its graphics manifest\n"
    "                                               BANK__gfx.json beside it)\n"
    "  pathdata dump IN                             header, entries, sizes and checks of a .HPD, .DMS or "
    "block\n"
    "compression options: --codec (lzo), --version (2), --block-size (65536), --group-limit (262144)\n";

// A model file the importer refuses also ends with 2: the model commands' callers (the content build)
// tell a refusal from a success by it alone.
enum : int { kOk = 0, kBadInput = 1, kBadCommandLine = 2, kModelRefused = 2 };

// The command line: words, and options with their values.
struct CommandLine {
    // The arguments that are not options, in order. Two-word commands have their paths from
    // words[2] on; "compress" and "decompress" have theirs at words[1] and words[2].
    std::vector<std::string> words;
    bool bigEndian = false;
    bool compressed = false;
    std::string names;
    // --source may be given several times; the folders keep the order of the command line.
    std::vector<std::string> sources;
    CompressionOptions compression;
    zorva::tools::ModelImportOptions model;
    // Set by --name, --scale, --up, --bone-map and --clips, so that Dispatch can turn them down
    // for commands that do not take them.
    bool modelOption = false;
    std::string family = "EPDFHUMAN";
    // Needed beside the name because "family" has a default: giving that default explicitly still
    // counts as using the option.
    bool familyOption = false;
    bool help = false;  // --help or -h

    // Options and words may be mixed in any order. An option with a value takes the next argument
    // whatever it looks like, even one that starts with "-", and a repeated single-valued option
    // keeps its last value. Parsing stops at the first error. Whether an option suits the command
    // is not decided here, since the command may come later on the line.
    bool Parse(const std::vector<std::string>& args, std::string* error) {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--help" || a == "-h") {
                help = true;
            } else if (a == "--big-endian") {
                bigEndian = true;
            } else if (a == "--compressed") {
                compressed = true;
            } else if (a == "--source") {
                if (i + 1 == args.size()) return Fail(error, a + " needs a value");
                sources.push_back(args[++i]);
            } else if (a == "--codec" || a == "--version" || a == "--block-size" || a == "--group-limit" ||
                       a == "--names") {
                if (i + 1 == args.size()) return Fail(error, a + " needs a value");
                const std::string& v = args[++i];
                // These two take free text; the remaining options of this branch go on to the
                // number parser below. A codec name is not checked until a command asks for the
                // codec.
                if (a == "--codec" || a == "--names") {
                    (a == "--codec" ? compression.codec : names) = v;
                    continue;
                }
                char* end = nullptr;
                // Base 0 accepts "65536" and "0x10000" alike, and reads a leading zero as octal,
                // so "010" is 8.
                unsigned long long n = std::strtoull(v.c_str(), &end, 0);
                // An empty value has to be tested by itself, because there the parser stops at the
                // terminator as it does after a good number. Trailing text such as "64k" leaves
                // *end set. A value too large for strtoull comes back as its maximum, and "-1"
                // wraps to the same number, so the range test catches both.
                if (v.empty() || *end || n > UINT32_MAX)
                    return Fail(error, a + " needs a number, not \"" + v + "\"");
                uint32_t* field = a == "--version"      ? &compression.version
                                  : a == "--block-size" ? &compression.blockSize
                                                        : &compression.groupLimit;
                *field = static_cast<uint32_t>(n);
            } else if (a == "--family") {
                if (i + 1 == args.size()) return Fail(error, a + " needs a value");
                family = args[++i];
                familyOption = true;
            } else if (a == "--clips") {
                model.clips = modelOption = true;
            } else if (a == "--name" || a == "--scale" || a == "--up" || a == "--bone-map") {
                if (i + 1 == args.size()) return Fail(error, a + " needs a value");
                const std::string& v = args[++i];
                modelOption = true;
                if (a == "--name") {
                    // An empty name is how Dispatch recognises that pathdata bake was given no
                    // --name, so it may not be passed as a value.
                    if (v.empty()) return Fail(error, "--name needs a name");
                    model.name = v;
                } else if (a == "--bone-map") {
                    model.boneMapPath = v;
                } else if (a == "--up") {
                    if (v != "y" && v != "z") return Fail(error, "--up is y or z, not \"" + v + "\"");
                    model.zUp = v == "z";
                } else {
                    char* end = nullptr;
                    const double scale = std::strtod(v.c_str(), &end);
                    // strtod also parses "inf" and "nan", which is why the finite test is there.
                    // Zero, negative values and anything above 1e6 are refused as well; "1e-2" is
                    // accepted.
                    if (v.empty() || *end || !std::isfinite(scale) || scale <= 0 || scale > 1e6)
                        return Fail(error, "--scale needs a positive number, not \"" + v + "\"");
                    model.scale = static_cast<float>(scale);
                }
            } else if (a.size() > 1 && a[0] == '-') {
                return Fail(error, "unknown option " + a);
            } else {
                // A lone "-" and an empty argument end up here too, since an option needs a dash
                // and at least one more character.
                words.push_back(a);
            }
        }
        return true;
    }
};

// The pattern of most build commands below. Dispatch has already checked the number of words, so
// words[2] and words[3] exist. The file helpers fill "error" themselves, while a converter's
// message goes to "why" and gets the input's name put in front.
bool XmbBuild(const CommandLine& c, std::string* error) {
    JsonValue json;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string why;
    if (!ReadJsonFile(c.words[2], &json, error)) return false;
    // The one place where --big-endian has an effect.
    if (!XmbTreeFromJson(json, &tree, &why) || !WriteXmbImage(tree, c.bigEndian, &image, &why))
        return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], image.data(), image.size(), error);
}

// The tree is converted completely before anything is printed, so a dump that fails leaves nothing
// on the output.
bool XmbDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(c.words[2], &image, error)) return false;
    JsonValue json;
    std::string why;
    oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    if (!DumpXmbTree(root, image.size(), &json, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(json).c_str(), out);
    return true;
}

bool ContainerBuild(const CommandLine& c, std::string* error) {
    JsonValue manifest;
    ContainerPlan plan;
    std::vector<uint8_t> bytes;
    std::string why;
    // Files named by the manifest are looked for relative to the manifest's own folder, not the
    // current one. For a bare "bank.json" this is empty.
    std::string baseDir = std::filesystem::path(c.words[2]).parent_path().string();
    if (!ReadJsonFile(c.words[2], &manifest, error)) return false;
    // The --source folders go along as further places to look. The plan comes first because
    // WriteContainer works only from it, and the short-circuit keeps it from running on a plan
    // that failed.
    if (!ContainerPlanFromJson(manifest, baseDir, &plan, &why, c.sources) ||
        !WriteContainer(plan, &bytes, &why))
        return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], bytes.data(), bytes.size(), error);
}

// The output is written only after the whole item has been built, so a form that is refused leaves
// an existing output file as it was. The other one-file builders here work in the same order.
bool ClipBuild(const CommandLine& c, std::string* error) {
    JsonValue form;
    std::vector<uint8_t> item;
    std::string why;
    if (!ReadJsonFile(c.words[2], &form, error)) return false;
    if (!BuildClip(form, &item, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], item.data(), item.size(), error);
}

// The reverse direction: the item is read whole, decoded into a JSON form and printed, with "why"
// again carrying the decoder's reason.
bool ClipDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> item;
    JsonValue form;
    std::string why;
    if (!ReadWholeFile(c.words[2], &item, error)) return false;
    if (!DumpClip(item, &form, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(form).c_str(), out);
    return true;
}

bool AnimGraphBuild(const CommandLine& c, std::string* error) {
    JsonValue form;
    std::vector<uint8_t> item;
    std::string why;
    if (!ReadJsonFile(c.words[2], &form, error)) return false;
    if (!BuildAnimGraph(form, &item, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], item.data(), item.size(), error);
}

bool AnimGraphDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> item;
    JsonValue form;
    std::string why;
    if (!ReadWholeFile(c.words[2], &item, error)) return false;
    if (!DumpAnimGraph(item, &form, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(form).c_str(), out);
    return true;
}

// The command does not say whether the form is a cinematic or a scene; BuildCinematicFile gets the
// same call for both and has to tell from the form.
bool CinematicBuild(const CommandLine& c, std::string* error) {
    JsonValue form;
    std::vector<uint8_t> file;
    std::string why;
    if (!ReadJsonFile(c.words[2], &form, error)) return false;
    if (!BuildCinematicFile(form, &file, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], file.data(), file.size(), error);
}

bool CinematicDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> file;
    JsonValue form;
    std::string why;
    if (!ReadWholeFile(c.words[2], &file, error)) return false;
    if (!DumpCinematicFile(file, &form, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(form).c_str(), out);
    return true;
}

// The form goes to the builder as it was parsed; no check on chunks or key order is made at this
// level, so a refusal can come only from BuildAnimTrackFile.
bool AnimTrackBuild(const CommandLine& c, std::string* error) {
    JsonValue form;
    std::vector<uint8_t> file;
    std::string why;
    if (!ReadJsonFile(c.words[2], &form, error)) return false;
    if (!BuildAnimTrackFile(form, &file, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], file.data(), file.size(), error);
}

// Reads the bytes and parses them in two steps, so a syntax error passes through "why" and gets
// the file's name here. The particle, effect and wave builders do the same.
bool FaceKitBuild(const CommandLine& c, std::string* error) {
    std::vector<uint8_t> text, image;
    JsonValue form;
    std::string why;
    if (!ReadWholeFile(c.words[2], &text, error)) return false;
    if (!ParseJson(std::string(text.begin(), text.end()), &form, &why))
        return Fail(error, c.words[2] + ": " + why);
    if (!BuildFaceKitObject(form, &image, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], image.data(), image.size(), error);
}

// Checks on the blocks and links belong to DumpAnimTrackFile; when it fails, none of the form is
// printed, not even the chunks read so far.
bool AnimTrackDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> file;
    JsonValue form;
    std::string why;
    if (!ReadWholeFile(c.words[2], &file, error)) return false;
    if (!DumpAnimTrackFile(file, &form, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(form).c_str(), out);
    return true;
}

// ListContainer returns finished text, so unlike the JSON dumps there is no WriteJson step.
bool ContainerList(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string text, why;
    if (!ReadWholeFile(c.words[2], &bytes, error)) return false;
    if (!ListContainer(bytes, &text, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(text.c_str(), out);
    return true;
}

// The paths sit one place earlier than in the two-word commands. Input and packed result are both
// held in memory, and && stops at the first step that fails, so nothing is written unless the
// packing succeeded.
bool Compress(const CommandLine& c, std::string* error) {
    std::vector<uint8_t> data, packed;
    return ReadWholeFile(c.words[1], &data, error) && CompressBytes(data, c.compression, &packed, error) &&
           WriteWholeFile(c.words[2], packed.data(), packed.size(), error);
}

// Block by block into the output: however large a header says the file is, nothing that size is held,
// and a block that does not decode ends the command with the output left out.
bool Decompress(const CommandLine& c, std::string* error) {
    // The codec is looked up before any file is opened, so a mistyped name creates no output.
    auto codec = MakeCodec(c.compression.codec);
    if (!codec) return Fail(error, "unknown codec \"" + c.compression.codec + "\" (lz77 or lzo)");
    PosixResourceFile file;
    oxCompressedFileHeader header;
    // errno is read straight after the failed open; a call put in between could change it.
    if (!file.Open(c.words[1].c_str(), PosixResourceFile::Mode::kRead))
        return Fail(error, "cannot open " + c.words[1] + ": " + std::strerror(errno));
    // Read here to tell a file of another kind apart from one whose blocks fail to decode. The
    // header's fields are not used afterwards, as DecompressEach starts again from offset 0.
    if (!oxFileCompressedFileFormat::ReadHeader(file, 0, &header))
        return Fail(error, c.words[1] + ": not a compressed file (bad header, version or layout)");
    OutputFile out;
    // Opened only once the input has passed the header check.
    if (!out.Open(c.words[2], error)) return false;
    // The lambda captures nothing and reaches the output through the pointer passed last. Each
    // piece is written at the current size, which appends it: pieces of 100 and 50 bytes go to
    // offsets 0 and 100. The pieces must therefore arrive in file order.
    bool decoded = codec->DecompressEach(
        file, 0, kCompressedPieceSize,
        [](void* output, const uint8_t* bytes, size_t size) {
            auto* o = static_cast<OutputFile*>(output);
            return o->WriteAt(o->Size(), bytes, size);
        },
        &out);
    // Decoding also stops when the output cannot be written. In that case the codec is not to
    // blame, so the code goes on to Commit, which then gives the result and the message.
    if (!decoded && !out.Failed())
        return Fail(error,
                    c.words[1] + ": a block does not decompress with the " + c.compression.codec + " codec");
    // Commit is what keeps the output; the returns above leave without it.
    return out.Commit(error);
}

bool ParticlesBuild(const CommandLine& c, std::string* error) {
    std::vector<uint8_t> text, image;
    JsonValue source;
    std::string why;
    if (!ReadWholeFile(c.words[2], &text, error)) return false;
    if (!ParseJson(std::string(text.begin(), text.end()), &source, &why))
        return Fail(error, c.words[2] + ": " + why);
    if (!BuildParticleImage(source, &image, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], image.data(), image.size(), error);
}

bool ParticlesDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> image;
    JsonValue json;
    std::string why;
    if (!ReadWholeFile(c.words[2], &image, error)) return false;
    if (!DumpParticleImage(image, &json, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(json).c_str(), out);
    // Adds a line break of its own; the other JSON dumps here print just what WriteJson returns.
    std::fputs("\n", out);
    return true;
}

// Serves both "effect build" and "effect track": "track" picks the builder, and reading, parsing,
// error text and writing are shared.
bool EffectBuild(const CommandLine& c, bool track, std::string* error) {
    std::vector<uint8_t> text, bytes;
    JsonValue source;
    std::string why;
    if (!ReadWholeFile(c.words[2], &text, error)) return false;
    if (!ParseJson(std::string(text.begin(), text.end()), &source, &why))
        return Fail(error, c.words[2] + ": " + why);
    if (!(track ? BuildEffectTrack(source, &bytes, &why) : BuildEffectBlock(source, &bytes, &why)))
        return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], bytes.data(), bytes.size(), error);
}

// Prints the dumper's text as it is; the result is lines of records, not JSON that "effect build"
// could read.
bool EffectDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> block;
    std::string text, why;
    if (!ReadWholeFile(c.words[2], &block, error)) return false;
    if (!DumpEffectBlock(block, &text, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(text.c_str(), out);
    return true;
}

bool WavBuild(const CommandLine& c, std::string* error) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(c.words[2], &text, error)) return false;
    JsonValue json;
    WaveSpec spec;
    std::string why;
    if (!ParseJson(std::string(text.begin(), text.end()), &json, &why) ||
        !WaveSpecFromJson(json, &spec, &why))
        return Fail(error, c.words[2] + ": " + why);
    // WriteWave returns its bytes with no way to report a failure, so a bad specification has to
    // be stopped by WaveSpecFromJson above.
    const std::vector<uint8_t> bytes = WriteWave(spec);
    return WriteWholeFile(c.words[3], bytes.data(), bytes.size(), error);
}

// Takes a movie already described record by record and writes one file. VmfBuild starts from
// source text instead and may write several.
bool VmfWrite(const CommandLine& c, std::string* error) {
    JsonValue json;
    zorva::tools::VmfMovie movie;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadJsonFile(c.words[2], &json, error)) return false;
    if (!zorva::tools::VmfMovieFromJson(json, &movie, &why) || !zorva::tools::WriteVmf(movie, &bytes, &why))
        return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], bytes.data(), bytes.size(), error);
}

// words[3] is a folder here, not a file. Reading, writing and the wording of errors are all left
// to CompileVmfFile, so no input name is added.
bool VmfBuild(const CommandLine& c, std::string* error) {
    return zorva::tools::CompileVmfFile(c.words[2], c.words[3], error);
}

// DumpVmf hands back JSON already in text form, which is why no JsonValue appears here.
bool VmfDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string text, why;
    if (!ReadWholeFile(c.words[2], &bytes, error)) return false;
    if (!zorva::tools::DumpVmf(bytes, &text, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(text.c_str(), out);
    return true;
}

// A description that BuildPhysicsBlock turns down is reported under the JSON file's name, with the
// builder's reason after it.
bool PhysicsBuild(const CommandLine& c, std::string* error) {
    JsonValue description;
    std::vector<uint8_t> block;
    std::string why;
    if (!ReadJsonFile(c.words[2], &description, error)) return false;
    if (!BuildPhysicsBlock(description, &block, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], block.data(), block.size(), error);
}

bool PhysicsDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> block;
    JsonValue description;
    std::string why;
    if (!ReadWholeFile(c.words[2], &block, error)) return false;
    if (!DumpPhysicsBlock(block, &description, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(description).c_str(), out);
    return true;
}

bool LiquidBuild(const CommandLine& c, std::string* error) {
    JsonValue description;
    std::vector<uint8_t> object;
    std::string why;
    if (!ReadJsonFile(c.words[2], &description, error)) return false;
    if (!BuildLiquidObject(description, &object, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], object.data(), object.size(), error);
}

// The solving happens inside BuildFlowFile, so this call can take far longer than its neighbours;
// the output file is not touched until it returns.
bool FlowBuild(const CommandLine& c, std::string* error) {
    JsonValue description;
    std::vector<uint8_t> file;
    std::string why;
    if (!ReadJsonFile(c.words[2], &description, error)) return false;
    if (!BuildFlowFile(description, &file, &why)) return Fail(error, c.words[2] + ": " + why);
    return WriteWholeFile(c.words[3], file.data(), file.size(), error);
}

bool LiquidDump(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> object;
    JsonValue description;
    std::string why;
    if (!ReadWholeFile(c.words[2], &object, error)) return false;
    if (!DumpLiquidObject(object, &description, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(WriteJson(description).c_str(), out);
    return true;
}

bool PortalsObj(const CommandLine& c, std::FILE* out, std::string* error) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(c.words[2], &image, error)) return false;
    // InitFromBuffer returns a node and no status, so a tree without usable portal data has to be
    // refused by DumpPortalObj.
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    std::string text, why;
    if (!DumpPortalObj(root, &text, &why)) return Fail(error, c.words[2] + ": " + why);
    std::fputs(text.c_str(), out);
    return true;
}

// Runs the command; -1 when the words do not name one.
int Dispatch(const CommandLine& c, std::FILE* out, std::FILE* err, std::string* error) {
    const auto& w = c.words;
    // Handled ahead of the option checks below, which would refuse it: --name counts as a model
    // option and --family is turned down for the other commands. It is also the only command of
    // five words.
    const bool bake = w.size() == 5 && w[0] == "pathdata" && w[1] == "bake";
    if (bake) {
        // The bake takes --name (the bank's name part) and --family only.
        if (c.model.name.empty() || c.model.clips || !c.model.boneMapPath.empty() || c.model.zUp ||
            c.model.scale != 1.0f)
            return -1;
        // Both --name and --family reach the bake as plain strings; without --family the default
        // from CommandLine is used.
        return zorva::tools::RunPathDataBake(w[2], w[3], w[4], c.model.name, c.family, error) ? kOk
                                                                                              : kBadInput;
    }
    // The bake has returned by now, so --family fits none of the commands that are left.
    if (c.familyOption) return -1;
    // A misplaced option gets the same answer as an unknown command: "model dump IN --name X" ends
    // with the usage and exit code 2.
    if (c.modelOption && !(c.words.size() == 4 && c.words[0] == "model" && c.words[1] == "import")) return -1;
    // The count covers all the words, command included, so "xmb build IN.json" has three and does
    // not match the four that "xmb build" needs. It is tested first, which keeps w[0] and w[1]
    // within range. A null b marks a one-word command such as "compress", whose second word is
    // already a path.
    auto is = [&](const char* a, const char* b, size_t count) {
        return w.size() == count && w[0] == a && (!b || w[1] == b);
    };
    // Has no starting value: a branch must either set it or return.
    bool ok;
    if (is("xmb", "build", 4)) {
        ok = XmbBuild(c, error);
    } else if (is("xmb", "dump", 3)) {
        ok = XmbDump(c, out, error);
    } else if (is("container", "build", 4)) {
        ok = ContainerBuild(c, error);
    } else if (is("container", "list", 3)) {
        ok = ContainerList(c, out, error);
    } else if (is("archive", "build", 4)) {
        ok = BuildArchive(w[2], w[3], {c.compressed, c.compression, c.names}, error);
    } else if (is("archive", "list", 3)) {
        std::string text;
        ok = ListArchive(w[2], {c.compressed, c.compression, c.names}, &text, error);
        // The listing is printed only when it is complete; on failure the text gathered so far is
        // dropped.
        if (ok) std::fputs(text.c_str(), out);
    } else if (is("archive", "extract", 4)) {
        ok = ExtractArchive(w[2], w[3], {c.compressed, c.compression, c.names}, error);
    } else if (is("compress", nullptr, 3)) {
        ok = Compress(c, error);
    } else if (is("decompress", nullptr, 3)) {
        ok = Decompress(c, error);
    } else if (is("particles", "build", 4)) {
        ok = ParticlesBuild(c, error);
    } else if (is("particles", "dump", 3)) {
        ok = ParticlesDump(c, out, error);
    } else if (is("effect", "build", 4)) {
        ok = EffectBuild(c, false, error);
    } else if (is("effect", "track", 4)) {
        ok = EffectBuild(c, true, error);
    } else if (is("effect", "dump", 3)) {
        ok = EffectDump(c, out, error);
    } else if (is("physics", "build", 4)) {
        ok = PhysicsBuild(c, error);
    } else if (is("physics", "dump", 3)) {
        ok = PhysicsDump(c, out, error);
    } else if (is("liquid", "build", 4)) {
        ok = LiquidBuild(c, error);
    } else if (is("flow", "build", 4)) {
        ok = FlowBuild(c, error);
    } else if (is("liquid", "dump", 3)) {
        ok = LiquidDump(c, out, error);
    } else if (is("portals", "obj", 3)) {
        ok = PortalsObj(c, out, error);
    } else if (is("cinematic", "build", 4)) {
        ok = CinematicBuild(c, error);
    } else if (is("cinematic", "dump", 3)) {
        ok = CinematicDump(c, out, error);
    } else if (is("animtrack", "build", 4)) {
        ok = AnimTrackBuild(c, error);
    } else if (is("facekit", "build", 4)) {
        ok = FaceKitBuild(c, error);
    } else if (is("animtrack", "dump", 3)) {
        ok = AnimTrackDump(c, out, error);
    } else if (is("clip", "build", 4)) {
        ok = ClipBuild(c, error);
    } else if (is("clip", "dump", 3)) {
        ok = ClipDump(c, out, error);
    } else if (is("animgraph", "build", 4)) {
        ok = AnimGraphBuild(c, error);
    } else if (is("animgraph", "dump", 3)) {
        ok = AnimGraphDump(c, out, error);
    } else if (is("shader-cache", "build", 4)) {
        ok = RunShaderCacheBuild(w[2], w[3], error);
    } else if (is("wav", "build", 4)) {
        ok = WavBuild(c, error);
    } else if (is("shader-cache", "dump", 3)) {
        // Receives the output stream itself, so unlike the dump functions above it does its own
        // printing.
        ok = RunShaderCacheDump(w[2], out, error);
    } else if (is("vmf", "write", 4)) {
        ok = VmfWrite(c, error);
    } else if (is("vmf", "build", 4)) {
        ok = VmfBuild(c, error);
    } else if (is("vmf", "from-swf", 4)) {
        ok = zorva::tools::ConvertSwfFile(w[2], w[3], error);
    } else if (is("vmf", "dump", 3)) {
        ok = VmfDump(c, out, error);
    } else if (is("model", "import", 4)) {
        // Returns directly so that a failure becomes kModelRefused and not kBadInput. The importer
        // also gets the error stream, besides the error string that is printed at the end.
        return zorva::tools::RunModelImport(w[2], w[3], c.model, err, error) ? kOk : kModelRefused;
    } else if (is("pathdata", "dump", 3)) {
        ok = zorva::tools::RunPathDataDump(w[2], out, error);
    } else if (is("model", "dump", 3)) {
        return zorva::tools::RunModelDump(w[2], out, error) ? kOk : kModelRefused;
    } else {
        // Reached for an unknown command and also for a known one with too few or too many words.
        // The caller tells it from the exit codes by its sign.
        return -1;
    }
    return ok ? kOk : kBadInput;
}

// A command's first word, as the usage lists it.
bool IsCommand(const std::string& word) {
    // Searching again from line + 1 steps past the line break just found; without that the loop
    // would find the same place for ever.
    for (const char* line = std::strstr(kUsage, "\n  "); line; line = std::strstr(line + 1, "\n  ")) {
        // 3 is the length of the pattern, a line break and two spaces, so this points at the first
        // character after the indent.
        const char* start = line + 3;
        // On a continuation line that character is another space, which gives length 0 and matches
        // no real word. For "  xmb build" the length is 3.
        const size_t length = std::strcspn(start, " \n");
        // Comparing lengths first keeps a mere beginning from matching: "xm" is not taken for
        // "xmb".
        if (length == word.size() && word.compare(0, length, start, length) == 0) return true;
    }
    return false;
}

}  // namespace

// Returns the process's exit code: 0 for success or requested help, 1 for input that failed, 2 for
// a bad command line or a refused model file. The streams come from the caller, and neither is
// closed here.
int RunContentTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    CommandLine c;
    std::string error;
    // Parsing goes on after --help, so "--help --bogus" still ends here as an error and not as a
    // request for help.
    if (!c.Parse(args, &error)) {
        std::fprintf(err, "zorva-content: %s\n%s", error.c_str(), kUsage);
        return kBadCommandLine;
    }
    // Asked for: the usage on standard output, as any answer the tool was asked for.
    if (c.help || (c.words.size() == 1 && IsCommand(c.words[0]))) {
        // "xmb" alone prints this and succeeds. An unknown word alone goes on to Dispatch, gets
        // -1, and ends with the usage on the error stream and exit code 2.
        std::fputs(kUsage, out);
        return kOk;
    }
    int result;
    try {
        // The file system calls in the commands can throw as well, and their exceptions derive
        // from std::exception, so they become an ordinary error message here.
        result = Dispatch(c, out, err, &error);
    } catch (const std::exception& e) {  // sizes read from a damaged file can ask for too much memory
        error = std::string("cannot go on: ") + e.what();
        result = kBadInput;
    }
    // Dispatch gives -1 without filling in an error, so the usage is the whole answer.
    if (result < 0) {
        std::fputs(kUsage, err);
        return kBadCommandLine;
    }
    // Covers refused models too, whose code is 2. The usage is left out here, because the command
    // itself was understood.
    if (result != kOk) std::fprintf(err, "zorva-content: %s\n", error.c_str());
    return result;
}
