// The SWF converter's parts as its files share them: the checked byte and bit readers, the SWF records
// they read, and the converter itself, whose shapes, fonts and actions live in files of their own.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "tools/content/movie/vmf_compiler.h"

namespace zorva::tools::swf {

inline constexpr uint32_t kMaxSwfBytes = 64u << 20;

bool SwfFail(std::string* error, const std::string& why);

std::string Hex2(uint32_t v);

const char* SwfTagName(uint32_t code);

std::string TagLabel(uint32_t code);

const char* SwfActionName(uint32_t code);

// The actions the player runs without a payload.
bool PlayerRunsPlain(uint32_t code);

// Little-endian fields over [p, end), every read checked; a failed read leaves `ok` false.
struct Bytes {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    size_t Left() const { return static_cast<size_t>(end - p); }
    bool Need(size_t n) {
        if (!ok || Left() < n) ok = false;
        return ok;
    }
    uint8_t U8() { return Need(1) ? *p++ : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        const uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t U32() {
        if (!Need(4)) return 0;
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        return v;
    }
    std::string String() {
        if (!ok) return {};
        const void* zero = std::memchr(p, 0, Left());
        if (!zero) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(zero) - p);
        p = static_cast<const uint8_t*>(zero) + 1;
        return s;
    }
};

// Bit fields, most significant bit first, over the same bytes.
struct Bits {
    Bytes& b;
    uint32_t bit = 8;  // bits used of the current byte
    uint8_t byte = 0;

    explicit Bits(Bytes& bytes) : b(bytes) {}
    uint32_t UB(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (bit == 8) {
                byte = b.U8();
                bit = 0;
                if (!b.ok) return 0;
            }
            v = v << 1 | ((byte >> (7 - bit)) & 1u);
            ++bit;
        }
        return v;
    }
    int32_t SB(uint32_t n) {
        const uint32_t v = UB(n);
        if (n == 0 || n > 32) return 0;
        return n == 32 ? static_cast<int32_t>(v) : static_cast<int32_t>(v << (32 - n)) >> (32 - n);
    }
    float FB(uint32_t n) { return static_cast<float>(SB(n)) / 65536.0f; }
};

// SWF's own ADPCM (not the WAVE format's): a 2-bit code size (2 to 5 bits a code), then packets of 4096
// frames: per channel a 16-bit initial sample and a 6-bit step index, then 4095 frames of codes, the
// channels interleaved. A code's top bit is the sign, the rest scale the step as in IMA ADPCM. The frame
// count from the tag bounds the output, so a last byte's padding bits never decode as samples.
bool DecodeSwfAdpcm(Bytes& t, uint32_t channels, uint32_t frames, std::vector<int16_t>* out);

struct SwfMatrix {
    std::optional<std::pair<float, float>> scale, rotateSkew;
    std::pair<float, float> translate{0.0f, 0.0f};
};

bool ReadMatrix(Bytes& b, SwfMatrix* m);

// CXFORM (alpha false) or CXFORMWITHALPHA: the eight s16 of a colour transform.
bool ReadColorTransform(Bytes& b, bool alpha, std::vector<int16_t>* ct);

class SwfConverter {
  public:
    SwfConverter(std::string name, VmfCompiled* out, std::string* error)
        : name_(std::move(name)), out_(out), error_(error) {}

    bool Run(const std::vector<uint8_t>& swf);

  private:
    bool Bad(const std::string& why) { return SwfFail(error_, why); }

    bool Inflate(const std::vector<uint8_t>& swf, uint32_t expected);

    bool Define(uint32_t id, const std::string& where);

    // One timeline's tags up to its End.
    bool Timeline(Bytes& b, VmfTimeline* timeline, int nesting);

    bool Tag(uint32_t code, Bytes& t, VmfTimeline* timeline, int nesting, const std::string& where);

    // ---- Shapes ----

    struct Style {
        uint32_t kind = 0;  // 0 solid, 0x40 repeating bitmap, 0x41 clipped bitmap
        uint32_t colour = 0;
        uint32_t bitmap = 0;
        std::array<float, 6> matrix{};
        int gradient = -1;  // a baked gradient's index: its texture's id is given once the file is read
    };
    struct LineStyle {
        uint16_t width = 0;
        uint32_t colour = 0;
    };
    struct Edge {
        VmfPoint a, b;
        uint32_t fill0, fill1, line;
    };

    uint32_t Rgb(Bytes& t, bool alpha);

    static std::array<float, 6> FillMatrix(const SwfMatrix& m);

    bool FillStyles(Bytes& t, uint32_t code, std::vector<Style>* styles, const std::string& where);

    bool LineStyles(Bytes& t, uint32_t code, std::vector<LineStyle>* styles, const std::string& where);

    static void Flatten(const VmfPoint& a, const VmfPoint& c, const VmfPoint& b, std::vector<VmfPoint>* out);

    // Edges into closed loops per fill, loops into outlines with their holes (by containment), each
    // triangulated; lines up to a pixel wide as polylines, wider ones as strips of quads.
    bool DefineShape(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where);

    bool ShapeRecord(uint16_t id, const std::array<float, 4>& bounds, std::vector<Style> fills,
                     const std::vector<LineStyle>& lines, const std::vector<Edge>& edges,
                     VmfTimeline* timeline, const std::string& where);

    // ---- Fonts and texts ----

    struct SwfFont {
        std::vector<std::vector<std::vector<std::pair<VmfPoint, std::optional<VmfPoint>>>>>
            glyphs;  // contours
        std::vector<uint16_t> codes;
        std::vector<int32_t> advances;  // 1/1024 em
        int16_t ascent = 0, descent = 0, leading = 0;
        VmfTimeline* timeline = nullptr;
        size_t tagIndex = 0;  // where its Font tag stands in that timeline
        uint32_t atlasId = 0;
    };

    // A glyph's shape records (fill style 1 only) as contours of points, each with the control point of
    // the quadratic curve that ends at it.
    bool GlyphShape(Bytes& g,
                    std::vector<std::vector<std::pair<VmfPoint, std::optional<VmfPoint>>>>* contours,
                    const std::string& where);

    bool DefineFont(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where);

    bool DefineFontInfo(Bytes& t, const std::string& where);

    bool DefineText(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where);

    // Each baked gradient a bitmap of an id after every character of the file, defined at the start of the
    // main timeline (a bitmap is in the dictionary from the movie's load on); the shapes that fill with it
    // get its id.
    bool FinishGradients();

    // Each font's glyph outlines rasterised by FreeType's outline renderer into its atlas, a bitmap of an
    // id after every character of the file, placed just before the font.
    bool FinishFonts();

    // ---- Buttons ----

    bool DefineButton(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where);

    // ---- Bitmaps, sounds, edit texts ----

    bool DefineBitsLossless(Bytes& t, VmfTimeline* timeline, const std::string& where);

    bool DefineSound(Bytes& t, VmfTimeline* timeline, const std::string& where);

    static std::vector<uint8_t> Wave(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels);

    bool DefineEditText(Bytes& t, VmfTimeline* timeline, const std::string& where);

    bool CharacterKnown(uint32_t id, const std::string& where);

    bool PlaceObject(Bytes& t, VmfTimeline* timeline, const std::string& where);

    bool PlaceObject2(Bytes& t, VmfTimeline* timeline, const std::string& where);

    // SWF actions re-encoded: payload lengths made even, branches recomputed in the new stream units,
    // WaitForFrame dropped, WaitForFrame2 resuming at the next action, GotoFrame2 keeping its play bit.
    bool Actions(Bytes& t, VmfActions* out, const std::string& where);

    bool CheckPayload(uint8_t code, const std::vector<uint8_t>& p, const std::string& where);

    std::string name_;
    VmfCompiled* out_;
    std::string* error_;
    uint8_t version_ = 0;
    std::vector<uint8_t> body_;
    VmfMovie movie_;
    std::set<uint32_t> defined_;
    std::set<uint32_t> sprites_;
    std::set<uint32_t> shapes_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bitmaps_;  // width and height in texels
    // Gradient textures, and where the shapes name them (the bitmap id of a style record in a tag's body).
    struct Gradient {
        uint32_t width, height;
        std::vector<uint32_t> texels;
        uint32_t id;
    };
    struct GradientUse {
        VmfTimeline* timeline;
        size_t tagIndex;
        size_t at;
        int gradient;
    };
    static constexpr size_t kMaxGradientTextures = 256;
    static constexpr size_t kMaxTiles = 4096;
    std::vector<Gradient> gradients_;
    std::vector<GradientUse> gradientUses_;
    std::map<uint32_t, SwfFont> fonts_;
    uint16_t highest_ = 0;
};

}  // namespace zorva::tools::swf
