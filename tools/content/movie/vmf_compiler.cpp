// The movie compiler: source form in vmf_compiler.h.
#include "tools/content/movie/vmf_compiler.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/flash/format/movie_format.h"
#include "engine/render/core/records/hashcode.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/movie/vmf_counts.h"
#include "tools/content/tool_files.h"

namespace zorva::tools {

namespace {

namespace fs = std::filesystem;

// Compiles a parsed JSON movie source into a movie image, texture records, copied sound files and
// a JSON list of entries. The header is read first, then the timeline is walked recursively, with
// the tags appending their records to the timeline being filled. Ids go into one table shared by
// all nesting levels, so a character has to be defined before it is used. Plain bitmaps, font
// atlases and baked gradients share one path that makes the texture and the bitmap tag together.
// Counts, serialisation and the final check follow the walk, and files are written to disk only
// after all of that has succeeded.
constexpr uint32_t kTextureFourCC = 0x54584554;  // "TEXT"
constexpr uint32_t kA8R8G8B8 = 0;                // the engine's format number
constexpr uint32_t kTexture2D = 1;
constexpr uint32_t kManagedPool = 1;
// Second place to look for a font file, used when a relative name is not found from the source's
// folder.
constexpr const char* kSystemFonts = "/usr/share/fonts/truetype/dejavu";

bool VcFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The appenders write the low byte first by shifting, whatever the host's byte order.
void VcAppend16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void VcAppend32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The bits are copied through an integer, since reading a float through a uint32_t pointer would
// break the aliasing rules.
void VcAppendF32(std::vector<uint8_t>& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    VcAppend32(b, bits);
}
// The Put helpers overwrite bytes that must already exist, and they copy the host's byte order,
// which agrees with the appenders on a little-endian machine.
void VcPut16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void VcPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void VcPutF32(std::vector<uint8_t>& b, size_t at, float v) {
    std::memcpy(b.data() + at, &v, 4);
}

// A null pointer or another kind of value simply fails, so a caller can pass the result of Find
// directly. On failure out is untouched and the caller's default survives.
bool VcNumber(const JsonValue* v, double lo, double hi, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    const double d = std::strtod(v->text.c_str(), &end);
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too.
    if (!end || *end || !(d >= lo && d <= hi)) return false;
    *out = d;
    return true;
}

// The array must have exactly count numbers, each within a thousand million of zero. A wrong shape
// or length leaves out as it was, but a bad element leaves it partly filled, so callers give up on
// false.
bool VcNumbers(const JsonValue* v, size_t count, std::vector<float>* out) {
    if (!v || !v->Is(JsonValue::Kind::kArray) || v->items.size() != count) return false;
    out->clear();
    for (const JsonValue& i : v->items) {
        double d;
        if (!VcNumber(&i, -1e9, 1e9, &d)) return false;
        out->push_back(static_cast<float>(d));
    }
    return true;
}

// "#RRGGBB" or "#RRGGBBAA" (or a number) as the u32 holding the bytes red, green, blue, alpha.
bool VcColour(const JsonValue* v, uint32_t* out) {
    double d;
    // A plain number is taken as the finished word with its own alpha: 4278190335 is 0xFF0000FF,
    // the same opaque red as "#FF0000".
    if (VcNumber(v, 0, 4294967295.0, &d)) {
        *out = static_cast<uint32_t>(d);
        return true;
    }
    if (!v || !v->Is(JsonValue::Kind::kString)) return false;
    const std::string& s = v->text;
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    // Alpha starts at 255, so the six-digit form is opaque; the eight-digit form overwrites it.
    uint32_t bytes[4] = {0, 0, 0, 255};
    // Seven characters give three turns and nine give four, one for each pair of hex digits after
    // the "#".
    for (size_t i = 0; i < (s.size() - 1) / 2; ++i) {
        char pair[3] = {s[1 + 2 * i], s[2 + 2 * i], 0};
        char* end = nullptr;
        const unsigned long b = std::strtoul(pair, &end, 16);
        if (!end || *end) return false;
        bytes[i] = static_cast<uint32_t>(b);
    }
    *out = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    return true;
}

// A missing key or a value that is not a boolean counts as false, so "repeat": 1 does not switch
// repeating on.
bool VcFlag(const JsonValue& o, const char* key) {
    const JsonValue* v = o.Find(key);
    return v && v->Is(JsonValue::Kind::kBool) && v->boolean;
}

// UTF-8 text as code points; false on a malformed sequence.
bool VcDecodeUtf8(const std::string& s, std::vector<uint32_t>* out) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is refused before its continuation bytes are
        // read.
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<uint8_t>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A0 starts with 3 from the lead byte, and 3
            // << 6 | 0x20 gives 0xE0, the letter "à".
            cp = cp << 6 | (d & 0x3F);
        }
        out->push_back(cp);
        i += n;
    }
    return true;
}

// A code point as the movie's 8-bit code, the code the player maps a text's character to when it looks it
// up in the font: a font written with CP1250's codes for Latin-1 letters had no "à" (CP1250's 0xE0 is
// "ŕ") and drew "#" for it.
uint16_t VcMovieCode(uint32_t cp) {
    return MovieCodeOf(cp);
}

bool VcReadPng(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* argb,
               std::string* error) {
    // The buffer has to live until the read is finished, because libpng decodes from this memory
    // in both steps.
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    // The simplified libpng interface wants the structure zeroed and its version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return VcFail(error, path + ": not a PNG libpng reads (" + image.message + ")");
    // Set before PNG_IMAGE_SIZE, which works out the buffer from the format: four bytes a texel
    // here.
    image.format = PNG_FORMAT_RGBA;
    // The limits are checked between header and pixels, so an oversized picture is refused before
    // its buffer is allocated. Leaving here skips the final read, which would otherwise release
    // libpng's state, so it is freed by hand.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return VcFail(error, path + ": a bitmap of 1 to 4096 texels a side");
    }
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return VcFail(error, path + ": " + image.message);
    *width = image.width;
    *height = image.height;
    argb->resize(size_t{image.width} * image.height);
    for (size_t i = 0; i < argb->size(); ++i) {
        // Reorders bytes into a word with alpha on top: red 0x10, green 0x20, blue 0x30, alpha
        // 0xFF become 0xFF102030.
        const uint8_t* p = &rgba[4 * i];
        (*argb)[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    return true;
}

// A named 32-bit leaf of a record tree, the value placed directly in the node's bits.
XmbTree VcU32(const char* name, uint32_t value) {
    XmbTree t;
    t.name = name;
    t.type = kXmbUInt32;
    t.bits = value;
    return t;
}

// What an id was defined as, so that a reference can be checked for kind as well as for existence.
enum class VcKind { kShape, kMorph, kBitmap, kFont, kText, kEdit, kButton, kSound, kSprite };

// Serves one compilation. The maps gather what later tags need to know about earlier ones, across
// all nested sprites. The output is filled during the walk, so after a failed Run it may hold some
// textures and sounds and must not be used.
class VmfSourceCompiler {
  public:
    VmfSourceCompiler(std::string sourceDir, VmfCompiled* out) : dir_(std::move(sourceDir)), out_(out) {}

    bool Run(const JsonValue& source, std::string* error) {
        // Stored before anything can fail, since Bad and the file readers report through this
        // pointer.
        error_ = error;
        if (!source.Is(JsonValue::Kind::kObject)) return Bad("a movie source is an object");
        const JsonValue* name = source.Find("name");
        // Eight is the limit because Entries packs the name into a 64-bit id, one byte a
        // character.
        if (!name || !name->Is(JsonValue::Kind::kString) || name->text.empty() || name->text.size() > 8)
            return Bad("\"name\": the movie's name, 1 to 8 characters");
        for (char c : name->text)
            if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))))
                return Bad("\"name\": capital letters and digits");
        // Has to be set before the timeline is walked: the names of textures and sounds begin with
        // it.
        out_->name = name->text;
        VmfMovie movie;
        std::vector<float> stage{640, 480};
        if (source.Find("stage") && !VcNumbers(source.Find("stage"), 2, &stage))
            return Bad("\"stage\": [width, height] in pixels");
        // Pixels become twips, twenty to the pixel: the default stage of 640 by 480 is stored as
        // 12800 by 9600.
        movie.stageWidth = stage[0] * 20.0f;
        movie.stageHeight = stage[1] * 20.0f;
        // Twenty frames a second unless the source says otherwise. A fraction passes the range
        // test but is cut off when stored, so 29.97 becomes 29.
        double rate = 20;
        if (source.Find("frameRate") && !VcNumber(source.Find("frameRate"), 1, 120, &rate))
            return Bad("\"frameRate\": 1 to 120 frames a second");
        movie.frameRate = static_cast<uint16_t>(rate);
        if (const JsonValue* bg = source.Find("background")) {
            uint32_t c;
            if (!VcColour(bg, &c)) return Bad("\"background\": a colour");
            movie.root.SetBG(c);
        }
        const JsonValue* timeline = source.Find("timeline");
        if (!timeline) return Bad("a movie needs its \"timeline\"");
        if (!Timeline(*timeline, &movie.root, 0)) return false;
        // The counts and depth capacities from the timelines' places, a sprite's larger capacity kept.
        std::string why;
        if (!ComputeVmfCounts(movie.root, &movie.displayEntries, &movie.spriteInstances,
                              &movie.rootDepthCapacity, &why))
            return Bad(why);
        // Read after the walk, when the ids of nested sprites, font atlases and gradient textures
        // have been counted in too.
        movie.highestCharacterId = highest_;
        if (!WriteVmf(movie, &out_->movie, &why)) return Bad(why);
        // What the player's validating loader refuses is never written.
        const flash::MovieCheck check = flash::CheckMovie(out_->movie.data(), out_->movie.size());
        if (!check.ok)
            return Bad(std::string("the movie fails its check: ") + check.reason + " at offset " +
                       std::to_string(check.offset));
        // Comes last because it lists the textures and sounds that the walk has collected.
        out_->entries = Entries();
        return true;
    }

  private:
    // Gives false back, so a failing step is a single return statement and the reason passes
    // unchanged through the callers above it.
    bool Bad(const std::string& why) { return VcFail(error_, why); }

    std::string Where(const char* kind, uint32_t id) {
        return std::string(kind) + " " + std::to_string(id) + ": ";
    }

    // Relative names are resolved from the source's folder and not from the working directory; an
    // absolute name is returned as it was given.
    std::string Path(const std::string& file) const {
        fs::path p(file);
        return p.is_relative() ? (fs::path(dir_) / p).string() : file;
    }

    // Claims an id for the whole movie, sprites included, and keeps track of the highest. Tags
    // call it before they build their body, so the id is already taken while the body is read.
    bool Define(uint32_t id, VcKind kind, const char* what) {
        if (id == 0 || id > 0xFFFF) return Bad(std::string(what) + ": a character id from 1 to 65535");
        if (kinds_.count(id)) return Bad(Where(what, id) + "the id is defined twice");
        kinds_[id] = kind;
        highest_ = std::max<uint32_t>(highest_, id);
        return true;
    }

    // A missing key fails the same way as a bad value, because VcNumber refuses null. The floor
    // test turns away 1.5, which the cast would otherwise make 1.
    bool Id(const JsonValue& tag, const char* key, uint32_t* id) {
        double d;
        if (!VcNumber(tag.Find(key), 1, 0xFFFF, &d) || d != std::floor(d))
            return Bad(std::string("\"") + key + "\": a character id from 1 to 65535");
        *id = static_cast<uint32_t>(d);
        return true;
    }

    // The table holds only what the walk has reached so far, which is how "defined before" is
    // enforced: a reference to a later tag finds nothing.
    bool Uses(uint32_t id, VcKind kind, const std::string& where, const char* what) {
        auto it = kinds_.find(id);
        if (it == kinds_.end() || it->second != kind)
            return Bad(where + "character " + std::to_string(id) + " is not a " + what + " defined before");
        return true;
    }

    // Gives no message of its own; a missing value, a wrong kind and an element that is no string
    // all return false, and the caller words the error.
    bool Lines(const JsonValue* v, std::vector<std::string>* lines) {
        if (!v || !v->Is(JsonValue::Kind::kArray)) return false;
        for (const JsonValue& l : v->items) {
            if (!l.Is(JsonValue::Kind::kString)) return false;
            lines->push_back(l.text);
        }
        return true;
    }

    // Line numbers in the assembler's message count from the start of this one array, so the
    // prefix in where tells which tag it belongs to.
    bool Actions(const JsonValue* v, VmfActions* actions, const std::string& where) {
        std::vector<std::string> lines;
        if (!Lines(v, &lines)) return Bad(where + "\"actions\": an array of lines");
        std::string why;
        if (!AssembleVmfActions(lines, actions, &why)) return Bad(where + why);
        return true;
    }

    // ---- Shapes ----

    bool Contour(const JsonValue& c, std::vector<VmfPoint>* pts, std::vector<int>* steps, bool useSteps,
                 const std::string& where) {
        if (!c.Is(JsonValue::Kind::kArray) || c.items.empty())
            return Bad(where + "a contour is a list of points");
        // Counts curves, not points, since steps has one entry per curve. The pass over a start
        // contour fills steps, and the pass over the matching end contour reads the same entries
        // back in order.
        size_t curve = 0;
        for (const JsonValue& p : c.items) {
            std::vector<float> xy, ctl;
            // The plain pair is tried first. Whatever is not two numbers must be a curve, and a
            // curve needs a point before it to start from.
            if (VcNumbers(&p, 2, &xy)) {
                pts->push_back({xy[0], xy[1]});
                continue;
            }
            if (!p.Is(JsonValue::Kind::kObject) || !VcNumbers(p.Find("curve"), 2, &ctl) ||
                !VcNumbers(p.Find("to"), 2, &xy) || pts->empty())
                return Bad(where + "a point is [x, y] or, after one, {\"curve\": [cx, cy], \"to\": [x, y]}");
            // Flattened into segments of about two pixels, at least two; a morph's end contour takes the
            // start's count so that the two stay point for point.
            const VmfPoint a = pts->back();
            int n;
            if (useSteps) {
                // An end contour may have its curves in other sizes but not in greater number, as
                // there would be no step count to take.
                if (curve >= steps->size())
                    return Bad(where + "an end contour with more curves than its start");
                n = (*steps)[curve];
            } else {
                // The length of the two legs over the control point, which the curve cannot
                // exceed. From (0, 0) over (100, 0) to (100, 100) it is 200 twips, and 200 / 40
                // gives 5 segments.
                const double length =
                    std::hypot(ctl[0] - a.x, ctl[1] - a.y) + std::hypot(xy[0] - ctl[0], xy[1] - ctl[1]);
                n = static_cast<int>(std::clamp(std::ceil(length / 40.0), 2.0, 64.0));
                steps->push_back(n);
            }
            ++curve;
            // Starts at 1 because the starting point is already in the list, and ends with t = 1,
            // exactly on "to". The start was copied out above, as adding points may move the
            // vector's storage.
            for (int k = 1; k <= n; ++k) {
                const float t = static_cast<float>(k) / static_cast<float>(n), u = 1.0f - t;
                pts->push_back({u * u * a.x + 2 * u * t * ctl[0] + t * t * xy[0],
                                u * u * a.y + 2 * u * t * ctl[1] + t * t * xy[1]});
            }
        }
        return true;
    }

    // Rounds to the nearest twip and refuses what a signed 16-bit coordinate cannot hold, instead
    // of letting it wrap to the other side of the stage.
    bool Vertex(float v, int16_t* out, const std::string& where) {
        const long r = std::lround(v);
        if (r < INT16_MIN || r > INT16_MAX)
            return Bad(where + "a point beyond the twips a vertex holds (+-32767)");
        *out = static_cast<int16_t>(r);
        return true;
    }

    // Kind 0 is a solid fill and uses the colours; any other kind uses the bitmap and the
    // matrices. An empty matrix means that none was given, and ShapeRecord fills it in before
    // writing.
    struct Fill {
        uint32_t kind = 0;
        uint32_t colour = 0, endColour = 0;
        uint32_t bitmap = 0;
        std::vector<float> matrix, endMatrix;
    };

    // Paths refer to these fills by their place in the list, counted from 1, so the order is kept.
    // The timeline is passed along because a gradient adds a bitmap tag to it at once.
    bool Fills(const JsonValue* list, bool morph, std::vector<Fill>* fills, VmfTimeline* timeline,
               const std::string& where) {
        // A shape without fills is allowed; it can still have lines.
        if (!list) return true;
        if (!list->Is(JsonValue::Kind::kArray)) return Bad(where + "\"fills\": a list");
        for (const JsonValue& f : list->items) {
            Fill fill;
            if (f.Find("solid")) {
                if (!VcColour(f.Find("solid"), &fill.colour)) return Bad(where + "\"solid\": a colour");
                // The end colour begins as the start colour, so a morph fill without "end" keeps
                // one colour throughout.
                fill.endColour = fill.colour;
                if (morph && f.Find("end") && !VcColour(f.Find("end"), &fill.endColour))
                    return Bad(where + "\"end\": a colour");
            } else if (f.Find("bitmap")) {
                // The bitmap has to exist already, as ShapeRecord needs its size in texels to
                // stretch or tile it.
                if (!Id(f, "bitmap", &fill.bitmap) || !Uses(fill.bitmap, VcKind::kBitmap, where, "bitmap"))
                    return false;
                // The fill kinds of the SWF files the format follows: 0x40 repeats, 0x41 is clipped.
                fill.kind = VcFlag(f, "repeat") ? 0x40 : 0x41;
                if (morph && fill.kind == 0x40)
                    return Bad(where + "a morph's bitmap fill does not repeat (the player draws one copy)");
                if (f.Find("matrix") && !VcNumbers(f.Find("matrix"), 6, &fill.matrix))
                    return Bad(where + "\"matrix\": [sx, sy, r0, r1, tx, ty]");
                if (f.Find("endMatrix") && !VcNumbers(f.Find("endMatrix"), 6, &fill.endMatrix))
                    return Bad(where + "\"endMatrix\": [sx, sy, r0, r1, tx, ty]");
            } else if (f.Find("linear") || f.Find("radial")) {
                if (morph) return Bad(where + "a morph's fill is solid or a bitmap");
                if (!Gradient(f, &fill, timeline, where)) return false;
            } else {
                return Bad(where +
                           "a fill is {\"solid\": colour}, {\"bitmap\": id}, {\"linear\": [...]} or "
                           "{\"radial\": [...]}");
            }
            fills->push_back(fill);
        }
        return true;
    }

    // A gradient fill: baked into a texture, a bitmap of the id the fill names defined just before the shape,
    // and drawn as a clipped bitmap fill of it.
    bool Gradient(const JsonValue& f, Fill* fill, VmfTimeline* timeline, const std::string& where) {
        const bool radial = f.Find("radial") != nullptr;
        // Not null here: Fills comes this way only after finding one of the two keys, and radial
        // wins if both are there.
        const JsonValue* list = f.Find(radial ? "radial" : "linear");
        const std::string form = "a gradient is 1 to 15 [ratio 0-255, colour] pairs";
        if (!list->Is(JsonValue::Kind::kArray) || list->items.empty() || list->items.size() > 15)
            return Bad(where + form);
        std::vector<VmfGradientStop> stops;
        for (const JsonValue& pair : list->items) {
            double ratio;
            VmfGradientStop stop;
            if (!pair.Is(JsonValue::Kind::kArray) || pair.items.size() != 2 ||
                !VcNumber(&pair.items[0], 0, 255, &ratio) || ratio != std::floor(ratio) ||
                !VcColour(&pair.items[1], &stop.colour))
                return Bad(where + form);
            stop.ratio = static_cast<uint8_t>(ratio);
            stops.push_back(stop);
        }
        std::vector<float> m;
        // The matrix is required, since VcNumbers refuses a missing value.
        if (!VcNumbers(f.Find("matrix"), 6, &m))
            return Bad(where +
                       "a gradient's \"matrix\": [sx, sy, r0, r1, tx, ty] from its square "
                       "-16384..16384 to twips");
        uint32_t texture;
        // The baked texture is a character like any other, so its id must be free across the whole
        // movie.
        if (!Id(f, "texture", &texture) || !Define(texture, VcKind::kBitmap, "gradient texture"))
            return false;
        VmfMatrix gm;
        std::copy(m.begin(), m.end(), gm.begin());
        VmfBakedGradient baked;
        std::string why;
        if (!BakeVmfGradient(radial, stops, gm, &baked, &why)) return Bad(where + why);
        if (!BitmapCharacter(texture, baked.width, baked.height, baked.texels, timeline)) return false;
        // From here on the fill is an ordinary clipped bitmap fill. The matrix returned by the
        // baking takes the place of the one in the source.
        fill->kind = 0x41;
        fill->bitmap = texture;
        fill->matrix.assign(baked.matrix.begin(), baked.matrix.end());
        return true;
    }

    // A shape (or a morph, with every vertex and style given twice) as its record body.
    bool ShapeRecord(const JsonValue& t, uint32_t id, bool morph, VmfTimeline* timeline,
                     std::vector<uint8_t>* body) {
        const std::string where = Where(morph ? "morph" : "shape", id);
        std::vector<Fill> fills;
        // Runs first, so that gradient bitmaps enter the timeline ahead of the shape, and so that
        // the number of fills is known when the paths name theirs.
        if (!Fills(t.Find("fills"), morph, &fills, timeline, where)) return false;
        // Word 8 is a list of triangles drawn with a style, word 9 a line that carries its own
        // colour.
        struct Command {
            uint32_t word;
            uint16_t style;
            uint32_t colour = 0, endColour = 0;
            std::vector<int16_t> vertices;  // x, y (and end x, end y for morphs) per vertex
        };
        std::vector<Command> commands;
        // Starts inside out, so the first point sets all four sides. For a morph the box is
        // gathered but not written.
        float box[4] = {INFINITY, -INFINITY, INFINITY, -INFINITY};
        auto widen = [&box](const VmfPoint& p) {
            box[0] = std::min(box[0], p.x);
            box[1] = std::max(box[1], p.x);
            box[2] = std::min(box[2], p.y);
            box[3] = std::max(box[3], p.y);
        };
        std::vector<std::vector<VmfPoint>> pathPoints;  // per path, for the bitmap fits
        std::vector<uint32_t> pathFill;
        if (const JsonValue* paths = t.Find("paths")) {
            if (!paths->Is(JsonValue::Kind::kArray)) return Bad(where + "\"paths\": a list");
            for (const JsonValue& p : paths->items) {
                double fill;
                // Fills are numbered from 1. With an empty list the range is 1 to 0, which no
                // number meets, so a path without fills is refused.
                if (!p.Is(JsonValue::Kind::kObject) ||
                    !VcNumber(p.Find("fill"), 1, static_cast<double>(fills.size()), &fill))
                    return Bad(where + "a path names its \"fill\", from 1 to the number of fills");
                const JsonValue* contours = p.Find("contours");
                if (!contours || !contours->Is(JsonValue::Kind::kArray) || contours->items.empty())
                    return Bad(where + "a path has its \"contours\"");
                std::vector<std::vector<VmfPoint>> loops, endLoops;
                // The contours laid end to end, because the triangulation's indices run through
                // all loops of the path. The end points are joined in the same order, so one index
                // finds both positions of a vertex.
                std::vector<VmfPoint> all, endAll;
                for (const JsonValue& c : contours->items) {
                    loops.emplace_back();
                    std::vector<int> steps;
                    if (!Contour(c, &loops.back(), &steps, false, where)) return false;
                    all.insert(all.end(), loops.back().begin(), loops.back().end());
                    // A contour without curves adds an empty entry as well; this keeps one entry
                    // per contour for the lookup below.
                    stepsOf_.push_back(steps);
                }
                if (morph) {
                    const JsonValue* ends = p.Find("endContours");
                    if (!ends || !ends->Is(JsonValue::Kind::kArray) ||
                        ends->items.size() != contours->items.size())
                        return Bad(where + "a morph path has as many \"endContours\" as contours");
                    for (size_t i = 0; i < ends->items.size(); ++i) {
                        std::vector<VmfPoint> loop;
                        // The newest entries belong to this path: with 5 stored and 2 contours,
                        // its own are at 3 and 4.
                        std::vector<int>& steps = stepsOf_[stepsOf_.size() - contours->items.size() + i];
                        if (!Contour(ends->items[i], &loop, &steps, true, where)) return false;
                        if (loop.size() != loops[i].size())
                            return Bad(where +
                                       "an end contour that does not match its start point for point");
                        endAll.insert(endAll.end(), loop.begin(), loop.end());
                    }
                }
                std::vector<uint32_t> tris;
                std::string why;
                if (!TriangulatePolygon(loops, &tris, &why)) return Bad(where + why);
                // A path that yields no triangles leaves no command behind and does not count
                // towards the bounds of its fill.
                if (tris.empty()) continue;
                // The record stores the number of triangles in 16 bits.
                if (tris.size() / 3 > 0xFFFF) return Bad(where + "a path of more than 65535 triangles");
                Command cmd{8, static_cast<uint16_t>(fill), 0, 0, {}};
                for (uint32_t i : tris) {
                    int16_t x, y;
                    if (!Vertex(all[i].x, &x, where) || !Vertex(all[i].y, &y, where)) return false;
                    // Vertices are written out for each triangle without sharing. In a morph the
                    // end position follows directly, so one vertex takes four numbers instead of
                    // two.
                    cmd.vertices.insert(cmd.vertices.end(), {x, y});
                    if (morph) {
                        if (!Vertex(endAll[i].x, &x, where) || !Vertex(endAll[i].y, &y, where)) return false;
                        cmd.vertices.insert(cmd.vertices.end(), {x, y});
                    }
                    widen(all[i]);
                }
                commands.push_back(std::move(cmd));
                pathPoints.push_back(all);
                pathFill.push_back(static_cast<uint32_t>(fill));
            }
        }
        if (const JsonValue* lines = t.Find("lines")) {
            if (morph) return Bad(where + "a morph of lines is not made by the compiler");
            if (!lines->Is(JsonValue::Kind::kArray)) return Bad(where + "\"lines\": a list");
            for (const JsonValue& l : lines->items) {
                Command cmd{9, 0, 0, 0, {}};
                std::vector<VmfPoint> pts;
                std::vector<int> steps;
                if (!l.Is(JsonValue::Kind::kObject) || !VcColour(l.Find("colour"), &cmd.colour) ||
                    !l.Find("points"))
                    return Bad(where + "a line is {\"colour\": c, \"points\": [...]}");
                // A line takes the same point list as a contour, curves included, but it is not
                // triangulated, and its step counts are not needed afterwards.
                if (!Contour(*l.Find("points"), &pts, &steps, false, where)) return false;
                if (pts.size() < 2 || pts.size() > 0xFFFF) return Bad(where + "a line of 2 to 65535 points");
                for (const VmfPoint& p : pts) {
                    int16_t x, y;
                    if (!Vertex(p.x, &x, where) || !Vertex(p.y, &y, where)) return false;
                    cmd.vertices.insert(cmd.vertices.end(), {x, y});
                    widen(p);
                }
                commands.push_back(std::move(cmd));
            }
        }
        // With nothing drawn the box is still at its infinities, which must not reach the record.
        if (commands.empty()) box[0] = box[1] = box[2] = box[3] = 0.0f;
        // A bitmap fill without a matrix stretches its bitmap over the bounds of the paths it fills.
        for (size_t s = 0; s < fills.size(); ++s) {
            Fill& f = fills[s];
            if (f.kind == 0 || !f.matrix.empty()) continue;
            float b[4] = {INFINITY, -INFINITY, INFINITY, -INFINITY};
            for (size_t p = 0; p < pathPoints.size(); ++p) {
                // pathFill holds the source's numbers from 1, while s counts from 0.
                if (pathFill[p] != s + 1) continue;
                for (const VmfPoint& q : pathPoints[p]) {
                    b[0] = std::min(b[0], q.x);
                    b[1] = std::max(b[1], q.x);
                    b[2] = std::min(b[2], q.y);
                    b[3] = std::max(b[3], q.y);
                }
            }
            // No path uses this fill, so its bounds are still infinite. Zero bounds, with the
            // minimum of one twip below, give a finite scale that is not zero.
            if (!std::isfinite(b[0])) b[0] = b[1] = b[2] = b[3] = 0.0f;
            const auto& size = bitmapSizes_[f.bitmap];
            // Twips per texel, then no rotation, then the corner: bounds 1280 twips wide over a
            // bitmap of 64 texels give a scale of 20. This has to come before the tiling, which
            // starts from the matrix.
            f.matrix = {std::max(1.0f, b[1] - b[0]) / static_cast<float>(size.first),
                        std::max(1.0f, b[3] - b[2]) / static_cast<float>(size.second),
                        0,
                        0,
                        b[0],
                        b[2]};
        }
        // A repeating fill: the player draws one copy of a bitmap, so the fill's triangles are cut along the
        // copies, each copy a style of its own (the first keeps the fill's number).
        const size_t ownFills = fills.size();
        // The bound was taken beforehand because tiling adds styles to the list, and those are
        // single copies that must not be tiled again.
        for (size_t s = 1; s <= ownFills; ++s) {
            // A copy and not a reference: the push_back further down may move the vector's
            // storage.
            const Fill f = fills[s - 1];
            if (f.kind != 0x40) continue;
            std::vector<VmfPoint> triangles;
            std::vector<Command> rest;
            // The commands of this fill are taken out to be replaced by tiled ones, and the others
            // keep their order. The triangles come from vertices already rounded to twips.
            for (Command& c : commands) {
                if (c.word != 8 || c.style != s) {
                    rest.push_back(std::move(c));
                    continue;
                }
                // Two numbers to a vertex is right here, since a morph with a repeating fill was
                // refused in Fills.
                for (size_t k = 0; k + 1 < c.vertices.size(); k += 2)
                    triangles.push_back(
                        {static_cast<float>(c.vertices[k]), static_cast<float>(c.vertices[k + 1])});
            }
            commands = std::move(rest);
            const auto& size = bitmapSizes_[f.bitmap];
            VmfMatrix m;
            std::copy(f.matrix.begin(), f.matrix.end(), m.begin());
            std::vector<VmfTile> tiles;
            std::string why;
            if (!TileVmfBitmapFill(triangles, m, size.first, size.second, 4096, &tiles, &why))
                return Bad(where + why);
            for (size_t k = 0; k < tiles.size(); ++k) {
                size_t style = s;
                // With two fills and three copies of the first, the copies get the styles 1, 3 and
                // 4, so paths that name fill 2 are not disturbed.
                if (k > 0) {
                    fills.push_back(f);
                    style = fills.size();
                    // A command stores its style number in 16 bits.
                    if (style > 0xFFFF) return Bad(where + "more than 65535 fill styles");
                }
                fills[style - 1].matrix.assign(tiles[k].matrix.begin(), tiles[k].matrix.end());
                // A command counts at most 65535 triangles, so a larger copy is split. The step is
                // a multiple of three, which keeps the corners of a triangle together.
                for (size_t first = 0; first < tiles[k].triangles.size(); first += 3 * 0xFFFF) {
                    Command cmd{8, static_cast<uint16_t>(style), 0, 0, {}};
                    const size_t last = std::min(tiles[k].triangles.size(), first + 3 * 0xFFFF);
                    for (size_t v = first; v < last; ++v) {
                        int16_t x, y;
                        if (!Vertex(tiles[k].triangles[v].x, &x, where) ||
                            !Vertex(tiles[k].triangles[v].y, &y, where))
                            return false;
                        cmd.vertices.insert(cmd.vertices.end(), {x, y});
                    }
                    commands.push_back(std::move(cmd));
                }
            }
        }
        // Bitmap styles are written with two matrices even in a plain shape. Doing this after the
        // tiling lets a copy without a given end matrix repeat its own matrix and not that of the
        // whole fill.
        for (Fill& f : fills)
            if (f.kind && f.endMatrix.empty()) f.endMatrix = f.matrix;

        // Layout: fixed fields, the style table, the style records, the commands. Offsets count from 4.
        std::vector<uint8_t> r(morph ? 16 : 32, 0);
        // The first eight bytes are cut off at the end. They are kept while building so that
        // positions and offsets can be written as they count in the full record.
        VcPut32(r, 8, id);
        if (!morph) {
            for (int i = 0; i < 4; ++i)
                VcPutF32(r, 12 + 4 * static_cast<size_t>(i), box[i]);
        }
        const size_t table = r.size();
        // Room for one offset per style. The values follow in the loop below, once the place of
        // each style record is known.
        r.resize(table + 4 * fills.size());
        for (size_t s = 0; s < fills.size(); ++s) {
            // For a shape with one fill the table takes bytes 32 to 35, so the style record begins
            // at 36 and is stored as 32.
            VcPut32(r, table + 4 * s, static_cast<uint32_t>(r.size() - 4));
            const Fill& f = fills[s];
            VcAppend32(r, f.kind);
            if (f.kind) {
                VcAppend32(r, f.bitmap);
                for (float v : f.matrix)
                    VcAppendF32(r, v);
                // The end matrix follows at 32 of the style record.
                for (float v : f.endMatrix)
                    VcAppendF32(r, v);
            } else {
                VcAppend32(r, f.colour);
                if (morph) VcAppend32(r, f.endColour);
            }
        }
        // Where the commands begin, in the last of the fixed fields: at 12 for a morph, which has
        // no box, and at 28 for a shape.
        VcPut32(r, morph ? 12 : 28, static_cast<uint32_t>(r.size() - 4));
        for (const Command& c : commands) {
            VcAppend32(r, c.word);
            const size_t per = morph ? 4 : 2;
            // Triangles for word 8, points for word 9: one morph triangle has 12 numbers, and 12 /
            // 4 / 3 is 1.
            const auto n = static_cast<uint16_t>(c.vertices.size() / per / (c.word == 8 ? 3 : 1));
            VcAppend16(r, n);
            VcAppend16(r, c.word == 8 ? c.style : 0);
            if (c.word == 9) VcAppend32(r, c.colour);
            for (int16_t v : c.vertices)
                VcAppend16(r, static_cast<uint16_t>(v));
        }
        // A zero word in place of 8 or 9 ends the command list.
        VcAppend32(r, 0);
        body->assign(r.begin() + 8, r.end());
        return true;
    }

    // ---- Texts ----

    bool FontFile(const JsonValue& t, std::string* path) {
        const JsonValue* file = t.Find("file");
        // Without a "file", or with one that is no string, this font is used.
        const std::string name = file && file->Is(JsonValue::Kind::kString) ? file->text : "DejaVuSans.ttf";
        *path = Path(name);
        // A file beside the source goes before a system font of the same name. An absolute path is
        // not redirected, and a file missing from both places is left for the font builder to
        // report.
        if (!fs::exists(*path) && fs::path(name).is_relative())
            *path = (fs::path(kSystemFonts) / name).string();
        return true;
    }

    // One tag makes two characters, the font and its atlas bitmap, each with an id from the
    // source.
    bool FontTag(const JsonValue& t, VmfTimeline* timeline) {
        uint32_t id, atlas;
        if (!Id(t, "font", &id) || !Id(t, "atlas", &atlas)) return false;
        const std::string where = Where("font", id);
        if (!Define(id, VcKind::kFont, "font") || !Define(atlas, VcKind::kBitmap, "font atlas")) return false;
        double pixels = 24;
        if (t.Find("pixels") && !VcNumber(t.Find("pixels"), 4, 256, &pixels))
            return Bad(where + "\"pixels\": 4 to 256");
        // Pairs of the code stored in the font and the code point whose glyph is drawn for it. The
        // two can differ for characters outside Latin-1.
        std::vector<std::pair<uint16_t, uint32_t>> codes;
        // A font bank's font keeps each character's own code point: the player looks its glyphs up by it.
        const JsonValue* unicode = t.Find("unicode");
        if (unicode && !unicode->Is(JsonValue::Kind::kBool)) return Bad(where + "\"unicode\": true or false");
        const bool byCodePoint = unicode && unicode->boolean;
        if (byCodePoint && !t.Find("chars")) return Bad(where + "a Unicode font lists its \"chars\"");
        if (const JsonValue* chars = t.Find("chars")) {
            std::vector<uint32_t> cps;
            if (!chars->Is(JsonValue::Kind::kString) || !VcDecodeUtf8(chars->text, &cps))
                return Bad(where + "\"chars\": UTF-8 text");
            // Remembers which character took a code. A character repeated in "chars" is simply
            // skipped, while two different ones with the same code are an error.
            std::map<uint16_t, uint32_t> seen;
            for (uint32_t cp : cps) {
                if (byCodePoint && cp > 0xFFFF)
                    return Bad(where + "U+" + std::to_string(cp) + " is beyond the 16-bit codes of a font");
                const uint16_t code = byCodePoint ? static_cast<uint16_t>(cp) : VcMovieCode(cp);
                // Zero stands for a character without a code, and in a Unicode font it also turns
                // away U+0000.
                if (code == 0)
                    return Bad(where + "U+" + std::to_string(cp) + " has no 8-bit code (Latin-1 or CP1250)");
                const auto [at, added] = seen.emplace(code, cp);
                if (added)
                    codes.emplace_back(code, cp);
                else if (at->second != cp)
                    // The player would draw one for the other.
                    return Bad(where + "U+" + std::to_string(cp) + " and U+" + std::to_string(at->second) +
                               " share the code " + std::to_string(code));
            }
        } else {
            // Every code the player maps a character to: Latin-1's letters, and CP1250's beyond them.
            for (uint32_t b = 0x20; b < 0x100; ++b) {
                // The codes 0x80 to 0x9F are read as CP1250, the rest are their own code points:
                // 0x8A stands for U+0160, the letter "Š".
                const uint32_t cp = b < 0x80 || b >= 0xA0 ? b : Cp1250ToUnicode(static_cast<uint8_t>(b));
                // A code is kept only if the character maps back to it, so the font has no glyph
                // that a lookup by character would never ask for.
                if (b != 0x7F && cp != 0 && VcMovieCode(cp) == b)
                    codes.emplace_back(static_cast<uint16_t>(b), cp);
            }
        }
        std::string path;
        FontFile(t, &path);
        VmfFontBuild font;
        std::string why;
        if (!BuildVmfFont(path, static_cast<uint16_t>(id), atlas, static_cast<uint32_t>(pixels), codes, &font,
                          &why))
            return Bad(why);
        // The atlas goes into the timeline ahead of the font that refers to it by id.
        if (!BitmapCharacter(atlas, font.atlasWidth, font.atlasHeight, font.atlas, timeline)) return false;
        timeline->Raw(flash::kTagCodeFont, font.body);
        // Moved away only after the atlas and the body have been used. Later text tags read its
        // codes and metrics from here.
        fonts_[id] = std::move(font);
        return true;
    }

    // Makes the texture file, the known size and the bitmap tag together, so the three cannot
    // disagree. The caller must have claimed the id with Define.
    bool BitmapCharacter(uint32_t id, uint32_t width, uint32_t height, const std::vector<uint32_t>& texels,
                         VmfTimeline* timeline) {
        VmfCompiled::File f;
        // Bitmap 7 of a movie MENU is named MENU_7.png, though the contents are a texture record
        // and not a PNG. The same name is hashed into the record and listed by Entries.
        f.name = out_->name + "_" + std::to_string(id) + ".png";
        if (!VmfTextureRecord(f.name, width, height, texels, &f.data, error_)) return false;
        out_->textures.push_back(std::move(f));
        bitmapSizes_[id] = {width, height};
        timeline->Bitmap(id, width, height);
        return true;
    }

    bool TextTag(const JsonValue& t, VmfTimeline* timeline) {
        uint32_t id, fontId;
        if (!Id(t, "text", &id) || !Define(id, VcKind::kText, "text")) return false;
        const std::string where = Where("text", id);
        if (!Id(t, "font", &fontId) || !Uses(fontId, VcKind::kFont, where, "font")) return false;
        // The entry is there: Uses has just confirmed a font, and FontTag stores its build before
        // it returns true.
        const VmfFontBuild& font = fonts_[fontId];
        double size = 480;
        uint32_t colour = 0xFFFFFFFFu;
        std::vector<float> at{0, 0};
        const JsonValue* text = t.Find("string");
        std::vector<uint32_t> cps;
        // Optional values are checked only when present and otherwise keep the defaults above; the
        // string alone is required.
        if ((t.Find("size") && !VcNumber(t.Find("size"), 1, 0xFFFF, &size)) ||
            (t.Find("colour") && !VcColour(t.Find("colour"), &colour)) ||
            (t.Find("at") && !VcNumbers(t.Find("at"), 2, &at)) || !text ||
            !text->Is(JsonValue::Kind::kString) || !VcDecodeUtf8(text->text, &cps))
            return Bad(where +
                       "a text has its \"string\" (UTF-8), \"size\" (twips), \"colour\" and \"at\" [x, y]");
        std::vector<uint8_t> s;
        auto record = [&s](std::initializer_list<uint8_t> bytes) { s.insert(s.end(), bytes); };
        const auto sz = static_cast<uint16_t>(size);
        int16_t x, y;
        if (!Vertex(at[0], &x, where) || !Vertex(at[1], &y, where)) return false;
        // Font, size, colour and position are written ahead of the glyphs, and each record opens
        // with its own code byte.
        record({8, 0});
        VcAppend16(s, static_cast<uint16_t>(fontId));
        VcAppend32(s, sz);
        record({16, 0});
        VcAppend16(s, sz);
        VcAppend16(s, sz);
        record({4, 0, 0, 0});
        VcAppend32(s, colour);
        record({1, 0});
        VcAppend16(s, static_cast<uint16_t>(x));
        record({2, 0});
        VcAppend16(s, static_cast<uint16_t>(y));
        double width = 0;
        for (uint32_t cp : cps) {
            const uint16_t code = VcMovieCode(cp);
            // The stream addresses a glyph by its place in the font's list and not by its code, so
            // the code is searched for here.
            const auto it = std::find(font.codes.begin(), font.codes.end(), code);
            if (code == 0 || it == font.codes.end())
                return Bad(where + "U+" + std::to_string(cp) + " has no glyph in font " +
                           std::to_string(fontId));
            const auto index = static_cast<size_t>(it - font.codes.begin());
            // Advances are in 1024ths of the type size: 512 at a size of 480 gives 240 twips. The
            // rounded value goes both into the stream and into the width, so rounding does not
            // make the bounds drift from the glyphs.
            const long advance = std::lround(font.advances[index] * size / 1024.0);
            record({255, static_cast<uint8_t>(index)});
            VcAppend16(s, static_cast<uint16_t>(
                              static_cast<int16_t>(std::clamp<long>(advance, INT16_MIN, INT16_MAX))));
            width += static_cast<double>(advance);
        }
        // Ends the list of records.
        s.push_back(0);
        // The fixed part: the id at 0, four bounds from 4 and six matrix values from 20, which
        // makes 44 bytes before the records begin.
        std::vector<uint8_t> body(44, 0);
        VcPut32(body, 0, id);
        // The given position is the start of the baseline, so the box reaches up from it by the
        // ascent and down by the descent, both scaled like the advances.
        const float bounds[4] = {static_cast<float>(x), static_cast<float>(x + width),
                                 static_cast<float>(y - font.ascent * size / 1024.0),
                                 static_cast<float>(y + font.descent * size / 1024.0)};
        for (int i = 0; i < 4; ++i)
            VcPutF32(body, 4 + 4 * static_cast<size_t>(i), bounds[i]);
        const float matrix[6] = {1, 1, 0, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            VcPutF32(body, 20 + 4 * static_cast<size_t>(i), matrix[i]);
        body.insert(body.end(), s.begin(), s.end());
        timeline->Raw(flash::kTagCodeText, body);
        return true;
    }

    bool EditTag(const JsonValue& t, VmfTimeline* timeline) {
        uint32_t id, fontId;
        if (!Id(t, "edit", &id) || !Define(id, VcKind::kEdit, "edit text")) return false;
        const std::string where = Where("edit text", id);
        if (!Id(t, "font", &fontId) || !Uses(fontId, VcKind::kFont, where, "font")) return false;
        std::vector<float> bounds, margins{0, 0, 0};
        double size = 400, spacing = 0;
        uint32_t colour = 0xFFFFFFFFu;
        // The bounds have no default and must be given; the other values are checked only when the
        // source names them.
        if (!VcNumbers(t.Find("bounds"), 4, &bounds) ||
            (t.Find("size") && !VcNumber(t.Find("size"), 1, 0xFFFF, &size)) ||
            (t.Find("colour") && !VcColour(t.Find("colour"), &colour)) ||
            (t.Find("margins") && !VcNumbers(t.Find("margins"), 3, &margins)) ||
            (t.Find("lineSpacing") && !VcNumber(t.Find("lineSpacing"), 0, 0xFFFF, &spacing)))
            return Bad(where +
                       "an edit text has \"bounds\" [xmin, xmax, ymin, ymax], \"size\", \"colour\", "
                       "\"margins\" [l, r, t], \"lineSpacing\"");
        std::string variable, initial;
        if (const JsonValue* v = t.Find("variable")) {
            // The limit matters because the path is copied without a further length check into the
            // fixed part of the record. A zero byte inside would cut it short for anyone who reads
            // it up to the terminator.
            if (!v->Is(JsonValue::Kind::kString) || v->text.size() > 61 ||
                v->text.find('\0') != std::string::npos)
                return Bad(where + "\"variable\": a path of at most 61 characters");
            variable = v->text;
        }
        if (const JsonValue* v = t.Find("initial")) {
            if (!v->Is(JsonValue::Kind::kString) || v->text.find('\0') != std::string::npos)
                return Bad(where + "\"initial\": a text");
            initial = v->text;
        }
        // The two lowest bits hold the alignment and the bits above them are switches: centred and
        // multiline is 2 | 4, or 6. Without "align" the text is left aligned.
        uint8_t flags = 0;
        if (const JsonValue* a = t.Find("align")) {
            const char* names[] = {"left", "right", "centre", "justify"};
            bool found = false;
            for (uint8_t i = 0; i < 4; ++i)
                if (a->Is(JsonValue::Kind::kString) && a->text == names[i]) {
                    flags = i;
                    found = true;
                }
            if (!found) return Bad(where + "\"align\": left, right, centre or justify");
        }
        if (VcFlag(t, "multiline")) flags |= 0x04;
        if (VcFlag(t, "simple")) flags |= 0x08;
        if (VcFlag(t, "noFocus")) flags |= 0x10;
        if (VcFlag(t, "password")) flags |= 0x20;
        // As with shapes, positions count from the start of a record whose first eight bytes are
        // dropped before it is added, so the id at 8 opens the body.
        std::vector<uint8_t> r(120, 0);
        VcPut32(r, 8, id);
        for (int i = 0; i < 4; ++i)
            VcPutF32(r, 12 + 4 * static_cast<size_t>(i), bounds[i]);
        VcPut16(r, 28, static_cast<uint16_t>(fontId));
        VcPut16(r, 30, static_cast<uint16_t>(size));
        VcPut32(r, 32, colour);
        // Goes through a signed 16-bit value, so a left margin of -20 is stored as 0xFFEC.
        VcPut16(r, 36, static_cast<uint16_t>(static_cast<int16_t>(margins[0])));
        VcPut16(r, 38, static_cast<uint16_t>(margins[1]));
        VcPut16(r, 40, static_cast<uint16_t>(margins[2]));
        VcPut16(r, 42, static_cast<uint16_t>(spacing));
        VcPut16(r, 44, static_cast<uint16_t>(size));
        r[46] = flags;
        std::memcpy(r.data() + flash::layout::kEditVariable, variable.data(), variable.size());
        // The initial text has no fixed room; it follows the 120 bytes and ends with a zero, which
        // is written even when there is no text.
        r.insert(r.end(), initial.begin(), initial.end());
        r.push_back(0);
        timeline->Raw(flash::kTagCodeEdit, std::vector<uint8_t>(r.begin() + 8, r.end()));
        return true;
    }

    // ---- Other definitions ----

    bool ButtonTag(const JsonValue& t, VmfTimeline* timeline) {
        // Zero is not a valid character id, so it can stand for a button without a hit shape.
        uint32_t id, hit = 0;
        if (!Id(t, "button", &id) || !Define(id, VcKind::kButton, "button")) return false;
        const std::string where = Where("button", id);
        if (t.Find("hit") && (!Id(t, "hit", &hit) || !Uses(hit, VcKind::kShape, where, "shape")))
            return false;
        // The identity: scale 1 in both directions, no rotation and no offset.
        std::vector<float> m{1, 1, 0, 0, 0, 0};
        if (t.Find("matrix") && !VcNumbers(t.Find("matrix"), 6, &m))
            return Bad(where + "\"matrix\": six numbers");
        std::vector<std::pair<uint16_t, VmfActions>> conditions;
        if (const JsonValue* list = t.Find("conditions")) {
            if (!list->Is(JsonValue::Kind::kArray)) return Bad(where + "\"conditions\": a list");
            for (const JsonValue& c : list->items) {
                double when = 0, key = 0;
                if (!c.Is(JsonValue::Kind::kObject) ||
                    (c.Find("when") && !VcNumber(c.Find("when"), 0, 0x1FF, &when)) ||
                    (c.Find("key") && !VcNumber(c.Find("key"), 0, 0x7F, &key)))
                    return Bad(where +
                               "a condition is {\"when\": bits 0-8, \"key\": code 0-127, \"actions\"}");
                // A condition without "actions" is kept, with an empty stream.
                VmfActions actions;
                if (c.Find("actions") && !Actions(c.Find("actions"), &actions, where)) return false;
                // Events take bits 0 to 8 and the key bits 9 to 15, so the greatest values just
                // fill 16 bits: "when" 1 with key 13 is 1 + 13 * 512, or 6657.
                conditions.emplace_back(
                    static_cast<uint16_t>(static_cast<uint32_t>(when) | static_cast<uint32_t>(key) << 9),
                    actions);
            }
        }
        timeline->Button(id, VcFlag(t, "menu") ? 1 : 0, static_cast<uint16_t>(hit),
                         {m[0], m[1], m[2], m[3], m[4], m[5]}, conditions);
        return true;
    }

    // The sound's bytes are copied as they are. The movie's own tag holds little more than the id,
    // and the file is listed separately by Entries.
    bool SoundTag(const JsonValue& t, VmfTimeline* timeline) {
        uint32_t id;
        if (!Id(t, "sound", &id) || !Define(id, VcKind::kSound, "sound")) return false;
        const JsonValue* wav = t.Find("wav");
        if (!wav || !wav->Is(JsonValue::Kind::kString))
            return Bad(Where("sound", id) + "\"wav\": a WAVE file");
        VmfCompiled::File f;
        f.name = out_->name + "_" + std::to_string(id) + ".wav";
        if (!ReadWholeFile(Path(wav->text), &f.data, error_)) return false;
        // The length is tested first because the comparisons read as far as byte 12.
        if (f.data.size() < 12 || std::memcmp(f.data.data(), "RIFF", 4) != 0 ||
            std::memcmp(f.data.data() + 8, "WAVE", 4) != 0)
            return Bad(Where("sound", id) + wav->text + " is not a WAVE file");
        out_->sounds.push_back(std::move(f));
        std::vector<uint8_t> body;
        VcAppend32(body, id);
        VcAppend32(body, 0);
        VcAppend32(body, 0);
        timeline->Raw(flash::kTagCodeSound, body);
        return true;
    }

    bool PlaceTag(const JsonValue& place, VmfTimeline* timeline) {
        if (!place.Is(JsonValue::Kind::kObject)) return Bad("\"place\": an object");
        VmfPlace p;
        double d;
        // The highest depth is one below the 16-bit maximum, because a timeline's capacity is its
        // highest depth plus one and has to fit 16 bits too.
        if (!VcNumber(place.Find("depth"), 0, 0xFFFE, &d))
            return Bad("a place needs its \"depth\", 0 to 65534");
        p.depth = static_cast<uint16_t>(d);
        p.move = VcFlag(place, "move");
        if (place.Find("character")) {
            uint32_t id;
            if (!Id(place, "character", &id)) return false;
            if (!kinds_.count(id))
                return Bad("a place of character " + std::to_string(id) + ", not defined before");
            p.characterId = static_cast<uint16_t>(id);
        } else if (!p.move) {
            return Bad("a place without \"move\" names its \"character\"");
        }
        if (const JsonValue* name = place.Find("name")) {
            if (!name->Is(JsonValue::Kind::kString) || name->text.empty() || name->text.size() > 31)
                return Bad("a place's \"name\": 1 to 31 characters");
            p.name = name->text;
        }
        std::vector<float> v;
        // A missing key succeeds and leaves the optional empty, so "not given" stays distinct from
        // a given pair of zeros.
        auto pair = [&](const char* key, std::optional<std::pair<float, float>>* out) {
            if (!place.Find(key)) return true;
            if (!VcNumbers(place.Find(key), 2, &v)) return Bad(std::string("\"") + key + "\": two numbers");
            *out = std::make_pair(v[0], v[1]);
            return true;
        };
        if (!pair("translate", &p.translate) || !pair("scale", &p.scale) ||
            !pair("rotateSkew", &p.rotateSkew))
            return false;
        if (place.Find("colorTransform")) {
            if (!VcNumbers(place.Find("colorTransform"), 8, &v))
                return Bad("\"colorTransform\": eight numbers");
            std::vector<int16_t> ct;
            // Values beyond 16 bits are clamped instead of refused, so 40000 becomes 32767, and
            // fractions are cut off.
            for (float f : v)
                ct.push_back(static_cast<int16_t>(std::clamp(f, -32768.0f, 32767.0f)));
            p.colorTransform = ct;
        }
        if (place.Find("ratio")) {
            if (!VcNumber(place.Find("ratio"), 0, 0xFFFF, &d)) return Bad("\"ratio\": 0 to 65535");
            p.ratio = static_cast<uint16_t>(d);
        }
        if (place.Find("clipDepth")) {
            if (!VcNumber(place.Find("clipDepth"), 0, 0xFFFF, &d)) return Bad("\"clipDepth\": a depth");
            p.clipDepth = static_cast<uint16_t>(d);
        }
        timeline->Place(p);
        return true;
    }

    // A frame label is kept whole: the record ends it with a zero, and a movie's own "gotolabel" names it
    // in an action payload of at most 65535 bytes. The player finds a label by its first 63 characters in
    // any case, so two labels of one timeline must differ there.
    bool Label(const JsonValue& label, std::vector<std::string>* seen) {
        // 65534 characters, which leaves one byte of the 65535 for the closing zero.
        static constexpr size_t kLongest = 0xFFFF - 1;
        if (!label.Is(JsonValue::Kind::kString) || label.text.empty() || label.text.size() > kLongest)
            return Bad("\"label\": 1 to " + std::to_string(kLongest) + " characters");
        if (label.text.find('\0') != std::string::npos) return Bad("\"label\": no zero character");
        // The label as the player compares it, shortened and with A to Z in lower case: "Start"
        // and "START" give the same key and cannot share a timeline.
        std::string key = label.text.substr(0, flash::kLabelCompareChars);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        for (const std::string& other : *seen)
            if (other == key)
                return Bad("\"label\": \"" + label.text +
                           "\" is another label of its timeline to the player (the "
                           "same first " +
                           std::to_string(flash::kLabelCompareChars) + " characters)");
        // The key is stored and not the label, so later labels are compared in the same folded
        // form.
        seen->push_back(key);
        return true;
    }

    // Handles the tags in source order and calls itself for sprites. The first known key found
    // decides what a tag is, so the order of the branches is part of the source format. The
    // nesting limit bounds the recursion.
    bool Timeline(const JsonValue& list, VmfTimeline* timeline, int nesting) {
        if (nesting > 16) return Bad("sprites nested more than 16 deep");
        if (!list.Is(JsonValue::Kind::kArray)) return Bad("\"timeline\": a list of tags");
        std::vector<std::string> labels;  // this timeline's, as the player tells them apart
        for (const JsonValue& t : list.items) {
            if (!t.Is(JsonValue::Kind::kObject)) return Bad("a tag is an object");
            double d;
            uint32_t id;
            if (t.Find("showFrame")) {
                timeline->ShowFrame();
            } else if (t.Find("showFrames")) {
                if (!VcNumber(t.Find("showFrames"), 1, 10000, &d)) return Bad("\"showFrames\": 1 to 10000");
                // The limit is cut to a whole number, so 2.5 adds two frames.
                for (int i = 0; i < static_cast<int>(d); ++i) {
                    timeline->ShowFrame();
                }
            } else if (const JsonValue* label = t.Find("label")) {
                if (!Label(*label, &labels)) return false;
                timeline->FrameLabel(label->text);
            } else if (t.Find("setBG")) {
                uint32_t c;
                if (!VcColour(t.Find("setBG"), &c)) return Bad("\"setBG\": a colour");
                timeline->SetBG(c);
            } else if (t.Find("remove")) {
                if (!VcNumber(t.Find("remove"), 0, 0xFFFF, &d)) return Bad("\"remove\": a depth");
                timeline->Remove(static_cast<uint16_t>(d));
            } else if (const JsonValue* place = t.Find("place")) {
                if (!PlaceTag(*place, timeline)) return false;
            } else if (t.Find("actions")) {
                VmfActions actions;
                // The actions are assembled completely before they are added, so a bad line does
                // not leave a partial tag.
                if (!Actions(t.Find("actions"), &actions, "")) return false;
                timeline->Actions(actions);
            } else if (t.Find("bitmap")) {
                if (!Id(t, "bitmap", &id) || !Define(id, VcKind::kBitmap, "bitmap")) return false;
                const JsonValue* png = t.Find("png");
                if (!png || !png->Is(JsonValue::Kind::kString))
                    return Bad(Where("bitmap", id) + "\"png\": a PNG file");
                uint32_t w = 0, h = 0;
                std::vector<uint32_t> texels;
                // The size and texels come from the picture itself; the source does not repeat
                // them.
                if (!VcReadPng(Path(png->text), &w, &h, &texels, error_)) return false;
                if (!BitmapCharacter(id, w, h, texels, timeline)) return false;
            } else if (t.Find("shape") || t.Find("morph")) {
                const bool morph = t.Find("morph") != nullptr;
                std::vector<uint8_t> body;
                // The three steps rely on their order: the id is read, then claimed, then used.
                // Being claimed already, it cannot be taken by a gradient texture inside the
                // shape's own fills.
                if (!Id(t, morph ? "morph" : "shape", &id) ||
                    !Define(id, morph ? VcKind::kMorph : VcKind::kShape, morph ? "morph" : "shape") ||
                    !ShapeRecord(t, id, morph, timeline, &body))
                    return false;
                timeline->Raw(morph ? flash::kTagCodeMorph : flash::kTagCodeShape, body);
            } else if (t.Find("text")) {
                // Text and edit tags carry a "font" key of their own, so both must be tested
                // before the font branch, which would otherwise take them for font definitions.
                if (!TextTag(t, timeline)) return false;
            } else if (t.Find("edit")) {
                if (!EditTag(t, timeline)) return false;
            } else if (t.Find("font")) {
                if (!FontTag(t, timeline)) return false;
            } else if (t.Find("button")) {
                if (!ButtonTag(t, timeline)) return false;
            } else if (t.Find("sound")) {
                if (!SoundTag(t, timeline)) return false;
            } else if (t.Find("startSound")) {
                if (!Id(t, "startSound", &id) || !Uses(id, VcKind::kSound, "startSound: ", "sound"))
                    return false;
                std::vector<uint8_t> body;
                // The body is the sound's id and nothing more.
                VcAppend32(body, id);
                timeline->Raw(flash::kTagCodeStartSound, body);
            } else if (t.Find("sprite")) {
                if (!Id(t, "sprite", &id) || !Define(id, VcKind::kSprite, "sprite")) return false;
                const JsonValue* tags = t.Find("timeline");
                if (!tags) return Bad(Where("sprite", id) + "a sprite has its \"timeline\"");
                // The child is filled first and added once complete: the timeline's tag list may grow.
                VmfTimeline child;
                // The child shares the id tables, so what it defines can be used after the sprite,
                // and its ids must differ from those outside. Its labels are its own, as the list
                // of labels is local to a call.
                if (!Timeline(*tags, &child, nesting + 1)) return false;
                double capacity = 1;  // raised to the highest depth placed + 1 with the counts
                if (t.Find("depthCapacity") && !VcNumber(t.Find("depthCapacity"), 1, 0xFFFF, &capacity))
                    return Bad(Where("sprite", id) + "\"depthCapacity\": 1 to 65535");
                VmfTimeline& slot = timeline->Sprite(id, static_cast<uint16_t>(capacity));
                slot = std::move(child);
            } else {
                // The tag is quoted back, cut to 40 characters to keep the message short.
                return Bad("unknown tag " + WriteJson(t).substr(0, 40));
            }
        }
        return true;
    }

    std::string Entries() const {
        JsonValue e = JsonValue::Object();
        char id[24];
        // The name's characters from the top byte down, padded with zeros: "AB" gives
        // 0x4142000000000000.
        uint64_t packed = 0;
        for (size_t i = 0; i < 8; ++i)
            packed = packed << 8 | (i < out_->name.size() ? static_cast<uint8_t>(out_->name[i]) : 0);
        std::snprintf(id, sizeof id, "0x%016llX", static_cast<unsigned long long>(packed));
        JsonValue movie = JsonValue::Object();
        movie.Add("name", JsonValue::String("Data/" + out_->name + ".VMF"));
        movie.Add("file", JsonValue::String(out_->name + ".vmf"));
        movie.Add("kind", JsonValue::Number("1678"));
        movie.Add("id", JsonValue::String(id));
        e.Add("movie", movie);
        // Used for both lists, which differ in folder and kind. The buffer for the id is shared
        // with the movie's entry above and overwritten for each file.
        auto files = [&id](const std::vector<VmfCompiled::File>& list, const char* folder, const char* kind) {
            JsonValue a = JsonValue::Array();
            for (const VmfCompiled::File& f : list) {
                JsonValue o = JsonValue::Object();
                o.Add("name", JsonValue::String(std::string(folder) + f.name));
                o.Add("file", JsonValue::String(f.name));
                o.Add("kind", JsonValue::Number(kind));
                // Hashes the bare file name without its folder, as VmfTextureRecord does, so an
                // entry and the record inside the texture file carry the same value.
                std::snprintf(
                    id, sizeof id, "0x%016llX",
                    static_cast<unsigned long long>(oxGfxHashcode::FromString(f.name.c_str()).value));
                o.Add("record", JsonValue::String(id));
                a.items.push_back(o);
            }
            return a;
        };
        e.Add("sounds", files(out_->sounds, "Data/Sound/", "1676"));
        e.Add("textures", files(out_->textures, "Data/Build/Textures/", "1670"));
        return WriteJson(e);
    }

    std::string dir_;
    VmfCompiled* out_;
    // Null until Run sets it, and it may stay null if the caller wants no message.
    std::string* error_ = nullptr;
    uint32_t highest_ = 0;
    // The ids defined so far at all nesting levels, the source of the duplicate and "defined
    // before" checks.
    std::map<uint32_t, VcKind> kinds_;
    // Width and height in texels by bitmap id, font atlases and baked gradients included.
    // ShapeRecord needs them to fit and tile fills.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bitmapSizes_;
    std::map<uint32_t, VmfFontBuild> fonts_;
    // Curve step counts, one entry per start contour. It grows over the whole compilation, and a
    // morph path reads only the entries it has just added.
    std::vector<std::vector<int>> stepsOf_;
};

}  // namespace

// The render library's texture record of one A8R8G8B8 level.
bool VmfTextureRecord(const std::string& name, uint32_t width, uint32_t height,
                      const std::vector<uint32_t>& texels, std::vector<uint8_t>* image, std::string* error) {
    XmbTree r = XmbTree::Object("Record", "oxGfxTexture");
    r.Add(VcU32("FourCC", kTextureFourCC));
    // The record is identified by the hash of its file name; the name itself is not stored.
    r.Add(XmbTree::UInt64("Name", oxGfxHashcode::FromString(name.c_str()).value));
    r.Add(VcU32("Width", width));
    r.Add(VcU32("Height", height));
    r.Add(VcU32("Depth", 0));
    r.Add(VcU32("Levels", 1));
    r.Add(VcU32("Format", kA8R8G8B8));
    r.Add(VcU32("Type", kTexture2D));
    r.Add(VcU32("Pool", kManagedPool));
    r.Add(VcU32("Usage", 0));
    r.Add(VcU32("Factor", 0));
    XmbTree data = XmbTree::Array("Data", kXmbObject, "oxGfxTexture::Level");
    XmbTree level = XmbTree::Object("", "oxGfxTexture::Level");
    // The 16-bit array is present but empty, as the texels of this format go into the 32-bit one.
    level.Add(XmbTree::Array("Data16", kXmbUInt16));
    XmbTree units = XmbTree::Array("Data32", kXmbUInt32);
    // One tree node is made per texel, up to about 16.8 million for a picture of 4096 by 4096, so
    // the room is reserved in one go.
    units.children.reserve(texels.size());
    for (uint32_t t : texels) {
        // Array elements have no name, so the node is filled here and not through VcU32.
        XmbTree u;
        u.type = kXmbUInt32;
        u.bits = t;
        units.children.push_back(std::move(u));
    }
    level.Add(std::move(units));
    data.Add(std::move(level));
    r.Add(std::move(data));
    std::string why;
    if (!WriteXmbImage(r, false, image, &why)) return VcFail(error, name + ": " + why);
    return true;
}

bool CompileVmf(const JsonValue& source, const std::string& sourceDir, VmfCompiled* out, std::string* error) {
    *out = VmfCompiled();
    // The result was cleared just before, since the compiler appends to its lists and a reused
    // object would keep textures and sounds of an earlier movie.
    return VmfSourceCompiler(sourceDir, out).Run(source, error);
}

// Compiles completely in memory before it touches the output folder, so a faulty source writes
// nothing. A write that fails halfway leaves the files written before it.
bool CompileVmfFile(const std::string& sourcePath, const std::string& outDir, std::string* error) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(sourcePath, &text, error)) return false;
    JsonValue source;
    std::string why;
    if (!ParseJson(std::string(text.begin(), text.end()), &source, &why))
        return VcFail(error, sourcePath + ": " + why);
    VmfCompiled compiled;
    // The folder of the source is passed along, so that its pictures, sounds and fonts are found
    // whatever the working directory is.
    if (!CompileVmf(source, fs::path(sourcePath).parent_path().string(), &compiled, &why))
        return VcFail(error, sourcePath + ": " + why);
    // Passing an error code keeps create_directories from throwing. Its result is not looked at
    // here; the writes below report their own failures.
    std::error_code ec;
    fs::create_directories(outDir, ec);
    const fs::path dir(outDir);
    if (!WriteWholeFile((dir / (compiled.name + ".vmf")).string(), compiled.movie.data(),
                        compiled.movie.size(), error))
        return false;
    for (const auto* list : {&compiled.textures, &compiled.sounds})
        for (const VmfCompiled::File& f : *list)
            if (!WriteWholeFile((dir / f.name).string(), f.data.data(), f.data.size(), error)) return false;
    // The list of entries is written last, after all the files it names.
    return WriteWholeFile((dir / (compiled.name + ".entries.json")).string(), compiled.entries.data(),
                          compiled.entries.size(), error);
}

}  // namespace zorva::tools
