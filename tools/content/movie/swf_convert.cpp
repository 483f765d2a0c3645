// The SWF converter: reader, tag mapping and action re-encoding (see swf_convert.h).
#include "tools/content/movie/swf_convert.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "engine/flash/format/movie_format.h"
#include "tools/content/movie/vmf_counts.h"
#include "tools/content/tool_files.h"

namespace zorva::tools {

namespace {

constexpr uint32_t kMaxSwfBytes = 64u << 20;

bool SwfFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string Hex2(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

const char* SwfTagName(uint32_t code) {
    static const std::map<uint32_t, const char*> names = {
        {0, "End"},
        {1, "ShowFrame"},
        {2, "DefineShape"},
        {3, "FreeCharacter"},
        {4, "PlaceObject"},
        {5, "RemoveObject"},
        {6, "DefineBits"},
        {7, "DefineButton"},
        {8, "JPEGTables"},
        {9, "SetBackgroundColor"},
        {10, "DefineFont"},
        {11, "DefineText"},
        {12, "DoAction"},
        {13, "DefineFontInfo"},
        {14, "DefineSound"},
        {15, "StartSound"},
        {17, "DefineButtonSound"},
        {18, "SoundStreamHead"},
        {19, "SoundStreamBlock"},
        {20, "DefineBitsLossless"},
        {21, "DefineBitsJPEG2"},
        {22, "DefineShape2"},
        {23, "DefineButtonCxform"},
        {24, "Protect"},
        {26, "PlaceObject2"},
        {28, "RemoveObject2"},
        {32, "DefineShape3"},
        {33, "DefineText2"},
        {34, "DefineButton2"},
        {35, "DefineBitsJPEG3"},
        {36, "DefineBitsLossless2"},
        {37, "DefineEditText"},
        {39, "DefineSprite"},
        {43, "FrameLabel"},
        {45, "SoundStreamHead2"},
        {46, "DefineMorphShape"},
        {48, "DefineFont2"},
        {56, "ExportAssets"},
        {57, "ImportAssets"},
        {58, "EnableDebugger"},
        {59, "DoInitAction"},
        {60, "DefineVideoStream"},
        {61, "VideoFrame"},
        {62, "DefineFontInfo2"},
        {64, "EnableDebugger2"},
        {65, "ScriptLimits"},
        {66, "SetTabIndex"},
        {69, "FileAttributes"},
        {70, "PlaceObject3"},
        {71, "ImportAssets2"},
        {73, "DefineFontAlignZones"},
        {74, "CSMTextSettings"},
        {75, "DefineFont3"},
        {76, "SymbolClass"},
        {77, "Metadata"},
        {78, "DefineScalingGrid"},
        {82, "DoABC"},
        {83, "DefineShape4"},
        {84, "DefineMorphShape2"},
        {86, "DefineSceneAndFrameLabelData"},
        {87, "DefineBinaryData"},
        {88, "DefineFontName"},
        {89, "StartSound2"},
        {90, "DefineBitsJPEG4"},
        {91, "DefineFont4"},
    };
    auto it = names.find(code);
    return it == names.end() ? "" : it->second;
}

std::string TagLabel(uint32_t code) {
    const char* name = SwfTagName(code);
    return "tag " + std::to_string(code) + (*name ? std::string(" ") + name : std::string());
}

const char* SwfActionName(uint32_t code) {
    static const std::map<uint32_t, const char*> names = {
        {0x04, "NextFrame"},
        {0x05, "PreviousFrame"},
        {0x06, "Play"},
        {0x07, "Stop"},
        {0x08, "ToggleQuality"},
        {0x09, "StopSounds"},
        {0x0A, "Add"},
        {0x0B, "Subtract"},
        {0x0C, "Multiply"},
        {0x0D, "Divide"},
        {0x0E, "Equals"},
        {0x0F, "Less"},
        {0x10, "And"},
        {0x11, "Or"},
        {0x12, "Not"},
        {0x13, "StringEquals"},
        {0x14, "StringLength"},
        {0x15, "StringExtract"},
        {0x17, "Pop"},
        {0x18, "ToInteger"},
        {0x1C, "GetVariable"},
        {0x1D, "SetVariable"},
        {0x20, "SetTarget2"},
        {0x21, "StringAdd"},
        {0x22, "GetProperty"},
        {0x23, "SetProperty"},
        {0x24, "CloneSprite"},
        {0x25, "RemoveSprite"},
        {0x26, "Trace"},
        {0x27, "StartDrag"},
        {0x28, "EndDrag"},
        {0x29, "StringLess"},
        {0x2A, "Throw"},
        {0x2B, "CastOp"},
        {0x2C, "ImplementsOp"},
        {0x30, "RandomNumber"},
        {0x31, "MBStringLength"},
        {0x32, "CharToAscii"},
        {0x33, "AsciiToChar"},
        {0x34, "GetTime"},
        {0x35, "MBStringExtract"},
        {0x36, "MBCharToAscii"},
        {0x37, "MBAsciiToChar"},
        {0x3A, "Delete"},
        {0x3B, "Delete2"},
        {0x3C, "DefineLocal"},
        {0x3D, "CallFunction"},
        {0x3E, "Return"},
        {0x3F, "Modulo"},
        {0x40, "NewObject"},
        {0x41, "DefineLocal2"},
        {0x42, "InitArray"},
        {0x43, "InitObject"},
        {0x44, "TypeOf"},
        {0x45, "TargetPath"},
        {0x46, "Enumerate"},
        {0x47, "Add2"},
        {0x48, "Less2"},
        {0x49, "Equals2"},
        {0x4A, "ToNumber"},
        {0x4B, "ToString"},
        {0x4C, "PushDuplicate"},
        {0x4D, "StackSwap"},
        {0x4E, "GetMember"},
        {0x4F, "SetMember"},
        {0x50, "Increment"},
        {0x51, "Decrement"},
        {0x52, "CallMethod"},
        {0x53, "NewMethod"},
        {0x54, "InstanceOf"},
        {0x55, "Enumerate2"},
        {0x60, "BitAnd"},
        {0x61, "BitOr"},
        {0x62, "BitXor"},
        {0x63, "BitLShift"},
        {0x64, "BitRShift"},
        {0x65, "BitURShift"},
        {0x66, "StrictEquals"},
        {0x67, "Greater"},
        {0x68, "StringGreater"},
        {0x69, "Extends"},
        {0x81, "GotoFrame"},
        {0x83, "GetURL"},
        {0x87, "StoreRegister"},
        {0x88, "ConstantPool"},
        {0x8A, "WaitForFrame"},
        {0x8B, "SetTarget"},
        {0x8C, "GoToLabel"},
        {0x8D, "WaitForFrame2"},
        {0x8E, "DefineFunction2"},
        {0x8F, "Try"},
        {0x94, "With"},
        {0x96, "Push"},
        {0x99, "Jump"},
        {0x9A, "GetURL2"},
        {0x9B, "DefineFunction"},
        {0x9D, "If"},
        {0x9E, "Call"},
        {0x9F, "GotoFrame2"},
    };
    auto it = names.find(code);
    return it == names.end() ? "" : it->second;
}

// The actions the player runs without a payload.
bool PlayerRunsPlain(uint32_t code) {
    static const std::set<uint32_t> runs = {0x04, 0x05, 0x06, 0x07, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                            0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x18, 0x1C, 0x1D, 0x20, 0x21,
                                            0x22, 0x23, 0x24, 0x25, 0x26, 0x29, 0x30, 0x32, 0x33, 0x34};
    return runs.count(code) != 0;
}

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
bool DecodeSwfAdpcm(Bytes& t, uint32_t channels, uint32_t frames, std::vector<int16_t>* out) {
    static const int16_t kSteps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int8_t kIndex2[] = {-1, 2};
    static const int8_t kIndex3[] = {-1, -1, 2, 4};
    static const int8_t kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
    static const int8_t kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
    static const int8_t* const kIndex[] = {kIndex2, kIndex3, kIndex4, kIndex5};
    Bits bits(t);
    const uint32_t codeBits = bits.UB(2) + 2;
    if (!t.ok) return false;
    const int8_t* indexStep = kIndex[codeBits - 2];
    const uint32_t sign = 1u << (codeBits - 1);
    // What the bytes can hold bounds the reserve: a frame takes at least codeBits per channel.
    const uint64_t available = static_cast<uint64_t>(t.Left()) * 8 / (codeBits * channels) + 1;
    out->clear();
    out->reserve(static_cast<size_t>(std::min<uint64_t>(frames, available)) * channels);
    int32_t predicted[2] = {0, 0}, index[2] = {0, 0};
    for (uint32_t frame = 0; frame < frames; ++frame) {
        for (uint32_t c = 0; c < channels; ++c) {
            if (frame % 4096 == 0) {
                predicted[c] = bits.SB(16);
                index[c] = static_cast<int32_t>(bits.UB(6));
            } else {
                const uint32_t code = bits.UB(codeBits);
                int32_t step = kSteps[index[c]];
                int32_t delta = 0;
                for (uint32_t mask = sign >> 1; mask; mask >>= 1, step >>= 1)
                    if (code & mask) delta += step;
                delta += step;
                predicted[c] = std::clamp(predicted[c] + (code & sign ? -delta : delta), -32768, 32767);
                index[c] = std::clamp(index[c] + indexStep[code & (sign - 1)], 0, 88);
            }
            if (!t.ok) return false;
            out->push_back(static_cast<int16_t>(predicted[c]));
        }
    }
    return true;
}

struct SwfMatrix {
    std::optional<std::pair<float, float>> scale, rotateSkew;
    std::pair<float, float> translate{0.0f, 0.0f};
};

bool ReadMatrix(Bytes& b, SwfMatrix* m) {
    Bits bits(b);
    if (bits.UB(1)) {
        const uint32_t n = bits.UB(5);
        const float sx = bits.FB(n), sy = bits.FB(n);
        m->scale = std::make_pair(sx, sy);
    }
    if (bits.UB(1)) {
        const uint32_t n = bits.UB(5);
        const float r0 = bits.FB(n), r1 = bits.FB(n);
        m->rotateSkew = std::make_pair(r0, r1);
    }
    const uint32_t n = bits.UB(5);
    const float tx = static_cast<float>(bits.SB(n)), ty = static_cast<float>(bits.SB(n));
    m->translate = {tx, ty};
    return b.ok;
}

// CXFORM (alpha false) or CXFORMWITHALPHA: the eight s16 of a colour transform.
bool ReadColorTransform(Bytes& b, bool alpha, std::vector<int16_t>* ct) {
    Bits bits(b);
    const bool add = bits.UB(1) != 0, mult = bits.UB(1) != 0;
    const uint32_t n = bits.UB(4);
    *ct = {256, 256, 256, 256, 0, 0, 0, 0};
    const int channels = alpha ? 4 : 3;
    if (mult)
        for (int i = 0; i < channels; ++i)
            (*ct)[static_cast<size_t>(i)] = static_cast<int16_t>(bits.SB(n));
    if (add)
        for (int i = 0; i < channels; ++i)
            (*ct)[static_cast<size_t>(4 + i)] = static_cast<int16_t>(bits.SB(n));
    return b.ok;
}

class SwfConverter {
  public:
    SwfConverter(std::string name, VmfCompiled* out, std::string* error)
        : name_(std::move(name)), out_(out), error_(error) {}

    bool Run(const std::vector<uint8_t>& swf) {
        if (swf.size() < 8) return Bad("a file shorter than the SWF header");
        const std::string signature(swf.begin(), swf.begin() + 3);
        if (signature == "ZWS") return Bad("ZWS (LZMA-compressed) movies are refused");
        if (signature != "FWS" && signature != "CWS") return Bad("not a SWF file (no FWS or CWS signature)");
        version_ = swf[3];
        const uint32_t length = swf[4] | swf[5] << 8 | swf[6] << 16 | static_cast<uint32_t>(swf[7]) << 24;
        if (length < 8 || length > kMaxSwfBytes)
            return Bad("a file length of " + std::to_string(length) + " bytes");
        if (signature == "FWS") {
            if (length > swf.size())
                return Bad("a file length of " + std::to_string(length) + " past the file's " +
                           std::to_string(swf.size()) + " bytes");
            body_.assign(swf.begin() + 8, swf.begin() + length);
        } else if (!Inflate(swf, length - 8)) {
            return false;
        }
        Bytes b{body_.data(), body_.data() + body_.size()};
        {
            Bits bits(b);
            const uint32_t n = bits.UB(5);
            const int32_t xmin = bits.SB(n), xmax = bits.SB(n), ymin = bits.SB(n), ymax = bits.SB(n);
            movie_.stageWidth = static_cast<float>(xmax) - static_cast<float>(xmin);
            movie_.stageHeight = static_cast<float>(ymax) - static_cast<float>(ymin);
        }
        const uint16_t rate = b.U16();
        b.U16();  // the frame count: the ShowFrame tags are counted instead
        if (!b.ok) return Bad("a header cut short");
        movie_.frameRate = static_cast<uint16_t>(std::max(1L, std::lround(rate / 256.0)));
        if (!Timeline(b, &movie_.root, 0) || !FinishGradients() || !FinishFonts()) return false;
        std::string why;
        if (!ComputeVmfCounts(movie_.root, &movie_.displayEntries, &movie_.spriteInstances,
                              &movie_.rootDepthCapacity, &why))
            return Bad(why);
        movie_.highestCharacterId = highest_;
        if (!WriteVmf(movie_, &out_->movie, &why)) return Bad(why);
        const flash::MovieCheck check = flash::CheckMovie(out_->movie.data(), out_->movie.size());
        if (!check.ok)
            return Bad(std::string("the converted movie fails its check: ") + check.reason + " at offset " +
                       std::to_string(check.offset));
        out_->name = name_;
        return true;
    }

  private:
    bool Bad(const std::string& why) { return SwfFail(error_, why); }

    bool Inflate(const std::vector<uint8_t>& swf, uint32_t expected) {
        body_.assign(expected, 0);
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return Bad("zlib does not start");
        z.next_in = const_cast<Bytef*>(swf.data() + 8);
        z.avail_in = static_cast<uInt>(swf.size() - 8);
        z.next_out = body_.data();
        z.avail_out = expected;
        const int r = inflate(&z, Z_FINISH);
        const uint32_t got = expected - z.avail_out;
        inflateEnd(&z);
        if (r != Z_STREAM_END && !(r == Z_BUF_ERROR && z.avail_out == 0) && !(r == Z_OK && z.avail_out == 0))
            return Bad("a CWS stream that does not inflate (" + std::to_string(got) + " of " +
                       std::to_string(expected) + " bytes)");
        if (got < expected)
            return Bad("a CWS stream that inflates short: " + std::to_string(got) + " of " +
                       std::to_string(expected) + " bytes");
        return true;
    }

    bool Define(uint32_t id, const std::string& where) {
        if (id == 0) return Bad(where + ": character id 0");
        if (!defined_.insert(id).second)
            return Bad(where + ": character " + std::to_string(id) + " defined twice");
        highest_ = std::max<uint16_t>(highest_, static_cast<uint16_t>(id));
        return true;
    }

    // One timeline's tags up to its End.
    bool Timeline(Bytes& b, VmfTimeline* timeline, int nesting) {
        for (;;) {
            const size_t at = static_cast<size_t>(b.p - body_.data()) + 8;
            if (b.Left() == 0)
                return Bad(nesting ? "a sprite without its End tag" : "the main timeline has no End tag");
            const uint16_t header = b.U16();
            if (!b.ok) return Bad("a truncated tag header at offset " + std::to_string(at));
            const uint32_t code = header >> 6;
            uint32_t length = header & 0x3F;
            if (length == 0x3F) {
                length = b.U32();
                if (!b.ok) return Bad("a truncated tag header at offset " + std::to_string(at));
            }
            const std::string where = TagLabel(code) + " at offset " + std::to_string(at);
            if (length > b.Left())
                return Bad(where + ": its length of " + std::to_string(length) + " bytes runs past the end");
            Bytes tag{b.p, b.p + length};
            b.p += length;
            if (code == 0) return true;
            if (!Tag(code, tag, timeline, nesting, where)) return false;
            if (!tag.ok) return Bad(where + ": the tag is truncated");
        }
    }

    bool Tag(uint32_t code, Bytes& t, VmfTimeline* timeline, int nesting, const std::string& where) {
        static const std::set<uint32_t> inSprites = {1, 4, 5, 12, 15, 26, 28, 43};
        if (nesting && !inSprites.count(code)) return Bad(where + ": not allowed inside a sprite");
        switch (code) {
            case 1:
                timeline->ShowFrame();
                return true;
            case 9: {
                const uint8_t r = t.U8(), g = t.U8(), bl = t.U8();
                timeline->SetBG(r | g << 8 | bl << 16 | 0xFFu << 24);
                return true;
            }
            case 12: {
                VmfActions actions;
                if (!Actions(t, &actions, where)) return false;
                timeline->Actions(actions);
                return true;
            }
            case 43: {
                const std::string label = t.String();
                if (!t.ok) return Bad(where + ": an unterminated label");
                timeline->FrameLabel(label);
                return true;
            }
            case 28:
                timeline->Remove(t.U16());
                return true;
            case 5:
                t.U16();
                timeline->Remove(t.U16());
                return true;
            case 4:
                return PlaceObject(t, timeline, where);
            case 26:
                return PlaceObject2(t, timeline, where);
            case 39: {
                const uint16_t id = t.U16();
                t.U16();
                if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
                sprites_.insert(id);
                VmfTimeline child;
                if (!Timeline(t, &child, nesting + 1)) return false;
                VmfTimeline& slot = timeline->Sprite(id, 1);
                slot = std::move(child);
                return true;
            }
            case 2:
            case 22:
            case 32:
                return DefineShape(code, t, timeline, where);
            case 7:
            case 34:
                return DefineButton(code, t, timeline, where);
            case 20:
                return DefineBitsLossless(t, timeline, where);
            case 14:
                return DefineSound(t, timeline, where);
            case 15: {
                const uint16_t id = t.U16();
                if (!t.ok || !CharacterKnown(id, where))
                    return t.ok ? false : Bad(where + ": the tag is truncated");
                std::vector<uint8_t> body(4, 0);
                std::memcpy(body.data(), &id, 2);
                timeline->Raw(flash::kTagCodeStartSound, body);
                return true;
            }
            case 37:
                return DefineEditText(t, timeline, where);
            case 10:
            case 48:
                return DefineFont(code, t, timeline, where);
            case 13:
                return DefineFontInfo(t, where);
            case 11:
            case 33:
                return DefineText(code, t, timeline, where);
            default:
                return Bad("unsupported " + TagLabel(code));
        }
    }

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

    uint32_t Rgb(Bytes& t, bool alpha) {
        const uint32_t r = t.U8(), g = t.U8(), b = t.U8();
        const uint32_t a = alpha ? t.U8() : 255;
        return r | g << 8 | b << 16 | a << 24;
    }

    static std::array<float, 6> FillMatrix(const SwfMatrix& m) {
        return {m.scale ? m.scale->first : 1.0f,
                m.scale ? m.scale->second : 1.0f,
                m.rotateSkew ? m.rotateSkew->first : 0.0f,
                m.rotateSkew ? m.rotateSkew->second : 0.0f,
                m.translate.first,
                m.translate.second};
    }

    bool FillStyles(Bytes& t, uint32_t code, std::vector<Style>* styles, const std::string& where) {
        uint32_t count = t.U8();
        if (count == 0xFF && code != 2) count = t.U16();
        for (uint32_t i = 0; i < count && t.ok; ++i) {
            Style st;
            const uint8_t type = t.U8();
            if (type == 0x00) {
                st.colour = Rgb(t, code == 32);
            } else if (type == 0x10 || type == 0x12) {
                SwfMatrix m;
                if (!ReadMatrix(t, &m)) return Bad(where + ": a gradient matrix cut short");
                const uint8_t spec = t.U8();
                if (!t.ok) return Bad(where + ": a gradient cut short");
                // The upper bits (spread and interpolation modes) belong to later versions' gradients.
                if (spec & 0xF0)
                    return Bad(where + ": a gradient with spread or interpolation mode " + Hex2(spec >> 4));
                std::vector<VmfGradientStop> stops(spec & 0x0F);
                for (VmfGradientStop& g : stops) {
                    g.ratio = t.U8();
                    g.colour = Rgb(t, code == 32);
                }
                if (!t.ok) return Bad(where + ": a gradient cut short");
                VmfBakedGradient baked;
                std::string why;
                if (!BakeVmfGradient(type == 0x12, stops, FillMatrix(m), &baked, &why))
                    return Bad(where + ": " + why);
                // One texture for every gradient of the same texels; only the matrices differ.
                int index = -1;
                for (size_t g = 0; g < gradients_.size() && index < 0; ++g)
                    if (gradients_[g].width == baked.width && gradients_[g].texels == baked.texels)
                        index = static_cast<int>(g);
                if (index < 0) {
                    if (gradients_.size() >= kMaxGradientTextures)
                        return Bad(where + ": more than " + std::to_string(kMaxGradientTextures) +
                                   " gradients of different colours");
                    gradients_.push_back({baked.width, baked.height, std::move(baked.texels), 0});
                    index = static_cast<int>(gradients_.size() - 1);
                }
                // A gradient pads past its ends: a clipped fill, whose lookups clamp to the edge texels.
                st.kind = 0x41;
                st.gradient = index;
                st.matrix = baked.matrix;
            } else if (type >= 0x40 && type <= 0x43) {
                // Smoothed and unsmoothed fills are one kind here; a repeating fill is cut into copies of its
                // bitmap when the shape is written, since the player draws one copy.
                st.kind = type == 0x41 || type == 0x43 ? 0x41 : 0x40;
                st.bitmap = t.U16();
                SwfMatrix m;
                if (!ReadMatrix(t, &m)) return Bad(where + ": a fill matrix cut short");
                st.matrix = FillMatrix(m);
                if (st.bitmap != 0xFFFF && !bitmaps_.count(st.bitmap))
                    return Bad(where + ": a fill of bitmap " + std::to_string(st.bitmap) +
                               ", not defined before");
            } else {
                return Bad(where + ": unsupported fill type " + Hex2(type));
            }
            styles->push_back(st);
        }
        return t.ok || Bad(where + ": fill styles cut short");
    }

    bool LineStyles(Bytes& t, uint32_t code, std::vector<LineStyle>* styles, const std::string& where) {
        uint32_t count = t.U8();
        if (count == 0xFF && code != 2) count = t.U16();
        for (uint32_t i = 0; i < count && t.ok; ++i) {
            LineStyle ls;
            ls.width = t.U16();
            ls.colour = Rgb(t, code == 32);
            styles->push_back(ls);
        }
        return t.ok || Bad(where + ": line styles cut short");
    }

    static void Flatten(const VmfPoint& a, const VmfPoint& c, const VmfPoint& b, std::vector<VmfPoint>* out) {
        const double length = std::hypot(c.x - a.x, c.y - a.y) + std::hypot(b.x - c.x, b.y - c.y);
        const int n = static_cast<int>(std::clamp(std::ceil(length / 40.0), 2.0, 64.0));
        for (int k = 1; k <= n; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(n), v = 1.0f - u;
            out->push_back(
                {v * v * a.x + 2 * v * u * c.x + u * u * b.x, v * v * a.y + 2 * v * u * c.y + u * u * b.y});
        }
    }

    // Edges into closed loops per fill, loops into outlines with their holes (by containment), each
    // triangulated; lines up to a pixel wide as polylines, wider ones as strips of quads.
    bool DefineShape(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        Bytes& b = t;
        std::array<float, 4> bounds{};  // the declared bounds, strokes included: what the player measures
        {
            Bits bits(b);
            const uint32_t n = bits.UB(5);
            for (float& v : bounds)
                v = static_cast<float>(bits.SB(n));
        }
        std::vector<Style> fills;
        std::vector<LineStyle> lines;
        if (!FillStyles(b, code, &fills, where) || !LineStyles(b, code, &lines, where)) return false;
        std::vector<Edge> edges;
        uint32_t fillBase = 0, lineBase = 0;
        {
            Bits bits(b);
            uint32_t fillBits = bits.UB(4), lineBits = bits.UB(4);
            VmfPoint at{0, 0};
            uint32_t f0 = 0, f1 = 0, ln = 0;
            for (int guard = 0; b.ok; ++guard) {
                if (guard > 1000000) return Bad(where + ": more than a million shape records");
                if (bits.UB(1) == 0) {
                    const uint32_t flags = bits.UB(5);
                    if (flags == 0) break;
                    if (flags & 0x01) {
                        const uint32_t n = bits.UB(5);
                        at.x = static_cast<float>(bits.SB(n));
                        at.y = static_cast<float>(bits.SB(n));
                    }
                    if (flags & 0x02) f0 = bits.UB(fillBits);
                    if (flags & 0x04) f1 = bits.UB(fillBits);
                    if (flags & 0x08) ln = bits.UB(lineBits);
                    if (flags & 0x10) {
                        if (code == 2) return Bad(where + ": new styles in a DefineShape");
                        // New style tables continue the numbering of the one table written here.
                        fillBase = static_cast<uint32_t>(fills.size());
                        lineBase = static_cast<uint32_t>(lines.size());
                        Bytes& inner = b;
                        bits.bit = 8;
                        if (!FillStyles(inner, code, &fills, where) ||
                            !LineStyles(inner, code, &lines, where))
                            return false;
                        fillBits = bits.UB(4);
                        lineBits = bits.UB(4);
                        f0 = f1 = ln = 0;
                    }
                    if (f0 > fills.size() - fillBase || f1 > fills.size() - fillBase ||
                        ln > lines.size() - lineBase)
                        return Bad(where + ": a style index past its table");
                    continue;
                }
                auto add = [&](const VmfPoint& p, const VmfPoint& q) {
                    edges.push_back(
                        {p, q, f0 ? f0 + fillBase : 0, f1 ? f1 + fillBase : 0, ln ? ln + lineBase : 0});
                };
                if (bits.UB(1)) {  // straight
                    const uint32_t n = bits.UB(4) + 2;
                    float dx = 0, dy = 0;
                    if (bits.UB(1)) {
                        dx = static_cast<float>(bits.SB(n));
                        dy = static_cast<float>(bits.SB(n));
                    } else if (bits.UB(1)) {
                        dy = static_cast<float>(bits.SB(n));
                    } else {
                        dx = static_cast<float>(bits.SB(n));
                    }
                    const VmfPoint to{at.x + dx, at.y + dy};
                    add(at, to);
                    at = to;
                } else {
                    const uint32_t n = bits.UB(4) + 2;
                    const VmfPoint c{at.x + static_cast<float>(bits.SB(n)),
                                     at.y + static_cast<float>(bits.SB(n))};
                    const VmfPoint to{c.x + static_cast<float>(bits.SB(n)),
                                      c.y + static_cast<float>(bits.SB(n))};
                    std::vector<VmfPoint> pts;
                    Flatten(at, c, to, &pts);
                    VmfPoint from = at;
                    for (const VmfPoint& p : pts) {
                        add(from, p);
                        from = p;
                    }
                    at = to;
                }
            }
        }
        if (!b.ok) return Bad(where + ": shape records cut short");
        return ShapeRecord(id, bounds, fills, lines, edges, timeline, where);
    }

    bool ShapeRecord(uint16_t id, const std::array<float, 4>& bounds, std::vector<Style> fills,
                     const std::vector<LineStyle>& lines, const std::vector<Edge>& edges,
                     VmfTimeline* timeline, const std::string& where) {
        struct Command {
            uint32_t word;
            uint16_t style;
            uint32_t colour;
            std::vector<VmfPoint> vertices;
        };
        std::vector<Command> commands;
        auto same = [](const VmfPoint& p, const VmfPoint& q) { return p.x == q.x && p.y == q.y; };
        for (uint32_t s = 1; s <= fills.size(); ++s) {
            // The fill's edges, each directed with the fill on one side.
            std::vector<std::pair<VmfPoint, VmfPoint>> directed;
            for (const Edge& e : edges) {
                if (e.fill1 == s) directed.emplace_back(e.a, e.b);
                if (e.fill0 == s) directed.emplace_back(e.b, e.a);
            }
            if (directed.empty()) continue;
            std::vector<bool> used(directed.size(), false);
            std::vector<std::vector<VmfPoint>> loops;
            for (size_t i = 0; i < directed.size(); ++i) {
                if (used[i]) continue;
                std::vector<VmfPoint> loop{directed[i].first};
                used[i] = true;
                VmfPoint end = directed[i].second;
                while (!same(end, loop.front())) {
                    size_t next = directed.size();
                    for (size_t j = 0; j < directed.size(); ++j)
                        if (!used[j] && same(directed[j].first, end)) {
                            next = j;
                            break;
                        }
                    if (next == directed.size())
                        return Bad(where + ": the edges of fill " + std::to_string(s) + " do not close");
                    used[next] = true;
                    loop.push_back(end);
                    end = directed[next].second;
                }
                if (loop.size() >= 3) loops.push_back(std::move(loop));
            }
            // Even containment depth: an outline; odd: a hole of the innermost outline holding it.
            auto inside = [](const VmfPoint& p, const std::vector<VmfPoint>& poly) {
                bool in = false;
                for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
                    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
                        p.x <
                            (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
                        in = !in;
                return in;
            };
            std::vector<int> depth(loops.size(), 0);
            for (size_t i = 0; i < loops.size(); ++i)
                for (size_t j = 0; j < loops.size(); ++j)
                    if (i != j && inside(loops[i][0], loops[j])) ++depth[i];
            for (size_t i = 0; i < loops.size(); ++i) {
                if (depth[i] % 2) continue;
                std::vector<std::vector<VmfPoint>> polygon{loops[i]};
                for (size_t j = 0; j < loops.size(); ++j)
                    if (depth[j] == depth[i] + 1 && inside(loops[j][0], loops[i]))
                        polygon.push_back(loops[j]);
                std::vector<uint32_t> tris;
                std::string why;
                if (!TriangulatePolygon(polygon, &tris, &why))
                    return Bad(where + ": fill " + std::to_string(s) + ": " + why);
                std::vector<VmfPoint> all;
                for (const auto& l : polygon)
                    all.insert(all.end(), l.begin(), l.end());
                Command c{8, static_cast<uint16_t>(s), 0, {}};
                for (uint32_t k : tris)
                    c.vertices.push_back(all[k]);
                if (!c.vertices.empty()) commands.push_back(std::move(c));
            }
        }
        // Lines: runs of edges that continue one another in one style.
        for (size_t i = 0; i < edges.size();) {
            const uint32_t l = edges[i].line;
            if (l == 0) {
                ++i;
                continue;
            }
            std::vector<VmfPoint> run{edges[i].a, edges[i].b};
            size_t j = i + 1;
            while (j < edges.size() && edges[j].line == l && same(edges[j].a, run.back()))
                run.push_back(edges[j++].b);
            i = j;
            const LineStyle& ls = lines[l - 1];
            if (ls.width <= 20) {
                commands.push_back({9, 0, ls.colour, run});
                continue;
            }
            // A wider line: each segment a quad, drawn as a strip in a solid style of the line's colour.
            Style st;
            st.colour = ls.colour;
            fills.push_back(st);
            const auto style = static_cast<uint16_t>(fills.size());
            for (size_t k = 0; k + 1 < run.size(); ++k) {
                const VmfPoint p = run[k], q = run[k + 1];
                const float len = std::hypot(q.x - p.x, q.y - p.y);
                if (len == 0) continue;
                const float nx = -(q.y - p.y) / len * ls.width / 2, ny = (q.x - p.x) / len * ls.width / 2;
                commands.push_back({0x108,
                                    style,
                                    0,
                                    {{p.x + nx, p.y + ny},
                                     {p.x - nx, p.y - ny},
                                     {q.x + nx, q.y + ny},
                                     {q.x - nx, q.y - ny}}});
            }
        }
        // Repeating bitmap fills: every triangle of the fill cut along the copies of its bitmap, each copy
        // a style of its own (the first keeps the fill's number).
        const size_t ownStyles = fills.size();
        for (uint32_t s = 1; s <= ownStyles; ++s) {
            const Style st = fills[s - 1];
            const auto size = bitmaps_.find(st.bitmap);
            if (st.kind != 0x40 || size == bitmaps_.end()) continue;
            std::vector<VmfPoint> triangles;
            std::vector<Command> rest;
            for (Command& c : commands) {
                if (c.word == 8 && c.style == s)
                    triangles.insert(triangles.end(), c.vertices.begin(), c.vertices.end());
                else
                    rest.push_back(std::move(c));
            }
            commands = std::move(rest);
            std::vector<VmfTile> tiles;
            std::string why;
            if (!TileVmfBitmapFill(triangles, st.matrix, size->second.first, size->second.second, kMaxTiles,
                                   &tiles, &why))
                return Bad(where + ": fill " + std::to_string(s) + ": " + why);
            for (size_t k = 0; k < tiles.size(); ++k) {
                uint16_t style = static_cast<uint16_t>(s);
                if (k == 0) {
                    fills[s - 1].matrix = tiles[k].matrix;
                } else {
                    if (fills.size() >= 0xFFFF) return Bad(where + ": more than 65535 fill styles");
                    fills.push_back(st);
                    fills.back().matrix = tiles[k].matrix;
                    style = static_cast<uint16_t>(fills.size());
                }
                commands.push_back({8, style, 0, std::move(tiles[k].triangles)});
            }
        }
        // The record: id, bounds, first command, style table, styles, commands (offsets from 4).
        std::vector<uint8_t> r(32, 0);
        auto put32 = [&r](size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
        auto add32 = [&r](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                r.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        auto addF = [&add32](float v) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            add32(bits);
        };
        put32(8, id);
        std::memcpy(r.data() + 12, bounds.data(), 16);
        r.resize(32 + 4 * fills.size());
        for (size_t k = 0; k < fills.size(); ++k) {
            put32(32 + 4 * k, static_cast<uint32_t>(r.size() - 4));
            add32(fills[k].kind);
            if (fills[k].gradient >= 0)
                gradientUses_.push_back({timeline, timeline->tags.size(), r.size() - 8, fills[k].gradient});
            if (fills[k].kind) {
                add32(fills[k].bitmap);
                for (int twice = 0; twice < 2; ++twice)
                    for (float v : fills[k].matrix)
                        addF(v);
            } else {
                add32(fills[k].colour);
            }
        }
        put32(28, static_cast<uint32_t>(r.size() - 4));
        for (const Command& c : commands) {
            const size_t n = c.word == 8 ? c.vertices.size() / 3 : c.vertices.size();
            if (n > 0xFFFF) return Bad(where + ": a fill or line of more than 65535 parts");
            add32(c.word);
            r.push_back(static_cast<uint8_t>(n));
            r.push_back(static_cast<uint8_t>(n >> 8));
            r.push_back(static_cast<uint8_t>(c.style));
            r.push_back(static_cast<uint8_t>(c.style >> 8));
            if (c.word == 9) add32(c.colour);
            for (const VmfPoint& p : c.vertices) {
                const long x = std::lround(p.x), y = std::lround(p.y);
                if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX)
                    return Bad(where + ": a point beyond the twips a vertex holds");
                add32(static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
            }
        }
        add32(0);
        shapes_.insert(id);
        timeline->Raw(flash::kTagCodeShape, std::vector<uint8_t>(r.begin() + 8, r.end()));
        return true;
    }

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
                    const std::string& where) {
        Bits bits(g);
        const uint32_t fillBits = bits.UB(4), lineBits = bits.UB(4);
        VmfPoint at{0, 0};
        for (int guard = 0; g.ok; ++guard) {
            if (guard > 100000) return Bad(where + ": a glyph of more than 100000 records");
            if (bits.UB(1) == 0) {
                const uint32_t flags = bits.UB(5);
                if (flags == 0) return true;
                if (flags & 0x10) return Bad(where + ": new styles in a glyph");
                if (flags & 0x01) {
                    const uint32_t n = bits.UB(5);
                    at.x = static_cast<float>(bits.SB(n));
                    at.y = static_cast<float>(bits.SB(n));
                    contours->push_back({{at, std::nullopt}});
                }
                if (flags & 0x02) bits.UB(fillBits);
                if (flags & 0x04) bits.UB(fillBits);
                if (flags & 0x08) bits.UB(lineBits);
                continue;
            }
            if (contours->empty()) contours->push_back({{at, std::nullopt}});
            const bool straight = bits.UB(1) != 0;
            const uint32_t n = bits.UB(4) + 2;
            if (straight) {
                float dx = 0, dy = 0;
                if (bits.UB(1)) {
                    dx = static_cast<float>(bits.SB(n));
                    dy = static_cast<float>(bits.SB(n));
                } else if (bits.UB(1)) {
                    dy = static_cast<float>(bits.SB(n));
                } else {
                    dx = static_cast<float>(bits.SB(n));
                }
                at = {at.x + dx, at.y + dy};
                contours->back().push_back({at, std::nullopt});
            } else {
                const VmfPoint c{at.x + static_cast<float>(bits.SB(n)),
                                 at.y + static_cast<float>(bits.SB(n))};
                at = {c.x + static_cast<float>(bits.SB(n)), c.y + static_cast<float>(bits.SB(n))};
                contours->back().push_back({at, c});
            }
        }
        return Bad(where + ": a glyph cut short");
    }

    bool DefineFont(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        SwfFont font;
        uint32_t count = 0;
        bool wideOffsets = false, wideCodes = false, layout = false;
        if (code == 48) {
            const uint8_t flags = t.U8();
            layout = flags & 0x80;
            wideOffsets = flags & 0x08;
            wideCodes = flags & 0x04;
            t.U8();  // language
            const uint8_t nameLength = t.U8();
            if (!t.Need(nameLength)) return Bad(where + ": the tag is truncated");
            t.p += nameLength;
            count = t.U16();
        }
        const uint8_t* table = t.p;
        if (code == 10) {
            const uint16_t first = t.U16();
            count = first / 2;
            t.p = table;
        }
        if (count > 256)
            return Bad(where + ": " + std::to_string(count) +
                       " glyphs; the 257th is refused (a text's glyph index is one byte)");
        std::vector<uint32_t> offsets(count);
        for (uint32_t& o : offsets)
            o = wideOffsets ? t.U32() : t.U16();
        uint32_t codeTable = 0;
        if (code == 48) codeTable = wideOffsets ? t.U32() : t.U16();
        if (!t.ok) return Bad(where + ": the tag is truncated");
        const size_t size = static_cast<size_t>(t.end - table);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t end = i + 1 < count ? offsets[i + 1]
                                 : code == 48  ? codeTable
                                               : static_cast<uint32_t>(size);
            if (offsets[i] > end || end > size) return Bad(where + ": a glyph offset past the tag");
            Bytes g{table + offsets[i], table + end};
            font.glyphs.emplace_back();
            if (!GlyphShape(g, &font.glyphs.back(), where)) return false;
        }
        font.codes.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            font.codes[i] = static_cast<uint16_t>(i);
        font.advances.assign(count, 0);
        for (uint32_t i = 0; i < count; ++i) {
            float right = 0;
            for (const auto& c : font.glyphs[i])
                for (const auto& p : c)
                    right = std::max(right, p.first.x);
            font.advances[i] = static_cast<int32_t>(right) + 64;  // without a layout: the glyph's extent
        }
        font.ascent = 800;
        font.descent = 224;
        if (code == 48) {
            if (codeTable > size) return Bad(where + ": a code table past the tag");
            Bytes c{table + codeTable, t.end};
            for (uint32_t i = 0; i < count; ++i)
                font.codes[i] = wideCodes ? c.U16() : c.U8();
            if (layout) {
                font.ascent = static_cast<int16_t>(c.U16());
                font.descent = static_cast<int16_t>(c.U16());
                font.leading = static_cast<int16_t>(c.U16());
                for (uint32_t i = 0; i < count; ++i)
                    font.advances[i] = static_cast<int16_t>(c.U16());
            }
            if (!c.ok) return Bad(where + ": a code table or layout cut short");
        }
        t.p = t.end;
        // The atlas takes the next free id after every character of the file: found at the end.
        font.timeline = timeline;
        font.tagIndex = timeline->tags.size();
        timeline->Raw(flash::kTagCodeFont, {});
        fonts_[id] = std::move(font);
        return true;
    }

    bool DefineFontInfo(Bytes& t, const std::string& where) {
        const uint16_t id = t.U16();
        const uint8_t nameLength = t.U8();
        if (!t.Need(nameLength)) return Bad(where + ": the tag is truncated");
        t.p += nameLength;
        const bool wide = t.U8() & 0x01;
        auto it = fonts_.find(id);
        if (!t.ok || it == fonts_.end())
            return t.ok ? Bad(where + ": font " + std::to_string(id) + " is not defined before")
                        : Bad(where + ": the tag is truncated");
        for (uint16_t& c : it->second.codes)
            c = wide ? t.U16() : t.U8();
        if (!t.ok) return Bad(where + ": a code table cut short");
        return true;
    }

    bool DefineText(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        std::array<float, 4> bounds{};
        {
            Bits bits(t);
            const uint32_t n = bits.UB(5);
            for (float& v : bounds)
                v = static_cast<float>(bits.SB(n));
        }
        SwfMatrix m;
        if (!ReadMatrix(t, &m)) return Bad(where + ": a matrix cut short");
        const uint8_t glyphBits = t.U8(), advanceBits = t.U8();
        if (!t.ok || glyphBits > 32 || advanceBits > 32) return Bad(where + ": the tag is truncated");
        std::vector<uint8_t> s;
        auto add16 = [&s](uint16_t v) {
            s.push_back(static_cast<uint8_t>(v));
            s.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto add32 = [&s](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                s.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        uint16_t font = 0;
        for (int guard = 0;; ++guard) {
            if (guard > 100000) return Bad(where + ": more than 100000 text records");
            const uint8_t flags = t.U8();
            if (!t.ok) return Bad(where + ": text records cut short");
            if (flags == 0) break;
            if (flags & 0x08) {
                font = t.U16();
                if (t.ok && !fonts_.count(font))
                    return Bad(where + ": font " + std::to_string(font) + " is not defined before");
            }
            uint32_t colour = 0;
            if (flags & 0x04) colour = Rgb(t, code == 33);
            const int16_t x = (flags & 0x01) ? static_cast<int16_t>(t.U16()) : 0;
            const int16_t y = (flags & 0x02) ? static_cast<int16_t>(t.U16()) : 0;
            uint16_t height = 0;
            if (flags & 0x08) height = t.U16();
            const uint8_t glyphs = t.U8();
            if (!t.ok) return Bad(where + ": text records cut short");
            if (flags & 0x08) {
                s.insert(s.end(), {8, 0});
                add16(font);
                add32(std::max<uint32_t>(1, height));
                s.insert(s.end(), {16, 0});
                add16(height);
                add16(height);
            }
            if (flags & 0x04) {
                s.insert(s.end(), {4, 0, 0, 0});
                add32(colour);
            }
            if (flags & 0x01) {
                s.insert(s.end(), {1, 0});
                add16(static_cast<uint16_t>(x));
            }
            if (flags & 0x02) {
                s.insert(s.end(), {2, 0});
                add16(static_cast<uint16_t>(y));
            }
            Bits bits(t);
            for (uint32_t i = 0; i < glyphs; ++i) {
                const uint32_t index = bits.UB(glyphBits);
                const int32_t advance = bits.SB(advanceBits);
                if (!t.ok) return Bad(where + ": glyph entries cut short");
                if (!font || index >= fonts_[font].glyphs.size())
                    return Bad(where + ": glyph " + std::to_string(index) + " past its font");
                s.insert(s.end(), {255, static_cast<uint8_t>(index)});
                add16(static_cast<uint16_t>(std::clamp(advance, -32768, 32767)));
            }
        }
        s.push_back(0);
        std::vector<uint8_t> body(44, 0);
        const uint32_t id32 = id;
        std::memcpy(body.data(), &id32, 4);
        std::memcpy(body.data() + 4, bounds.data(), 16);
        const float matrix[6] = {m.scale ? m.scale->first : 1.0f,
                                 m.scale ? m.scale->second : 1.0f,
                                 m.rotateSkew ? m.rotateSkew->first : 0.0f,
                                 m.rotateSkew ? m.rotateSkew->second : 0.0f,
                                 m.translate.first,
                                 m.translate.second};
        std::memcpy(body.data() + 20, matrix, 24);
        body.insert(body.end(), s.begin(), s.end());
        timeline->Raw(flash::kTagCodeText, body);
        return true;
    }

    // Each baked gradient a bitmap of an id after every character of the file, defined at the start of the
    // main timeline (a bitmap is in the dictionary from the movie's load on); the shapes that fill with it
    // get its id.
    bool FinishGradients() {
        uint32_t next = highest_;
        VmfTimeline defined;
        for (Gradient& g : gradients_) {
            if (next >= 0xFFFF) return Bad("no character id left for a gradient's texture");
            g.id = ++next;
            VmfCompiled::File f;
            f.name = name_ + "_" + std::to_string(g.id) + ".png";
            if (!VmfTextureRecord(f.name, g.width, g.height, g.texels, &f.data, error_)) return false;
            out_->textures.push_back(std::move(f));
            defined.Bitmap(g.id, g.width, g.height);
            std::vector<uint32_t>().swap(g.texels);
        }
        for (const GradientUse& u : gradientUses_) {
            const uint32_t id = gradients_[static_cast<size_t>(u.gradient)].id;
            std::memcpy(u.timeline->tags[u.tagIndex].body.data() + u.at, &id, 4);
        }
        movie_.root.tags.insert(movie_.root.tags.begin(), defined.tags.begin(), defined.tags.end());
        for (auto& [id, font] : fonts_)
            if (font.timeline == &movie_.root) font.tagIndex += defined.tags.size();
        highest_ = static_cast<uint16_t>(next);
        return true;
    }

    // Each font's glyph outlines rasterised by FreeType's outline renderer into its atlas, a bitmap of an
    // id after every character of the file, placed just before the font.
    bool FinishFonts() {
        uint32_t next = highest_;
        for (auto& [id, font] : fonts_) {
            if (next >= 0xFFFF)
                return Bad("no character id left for font " + std::to_string(id) + "'s atlas");
            font.atlasId = ++next;
            VmfFontBuild build;
            std::string why;
            if (!RasteriseSwfFont(font.glyphs, font.codes, font.advances, font.ascent, font.descent,
                                  font.leading, id, font.atlasId, &build, &why))
                return Bad("font " + std::to_string(id) + ": " + why);
            VmfCompiled::File f;
            f.name = name_ + "_" + std::to_string(font.atlasId) + ".png";
            if (!VmfTextureRecord(f.name, build.atlasWidth, build.atlasHeight, build.atlas, &f.data, error_))
                return false;
            out_->textures.push_back(std::move(f));
            font.timeline->tags[font.tagIndex].body = build.body;
            VmfTimeline atlas;
            atlas.Bitmap(font.atlasId, build.atlasWidth, build.atlasHeight);
            font.timeline->tags.insert(font.timeline->tags.begin() + static_cast<long>(font.tagIndex),
                                       atlas.tags[0]);
            // Later fonts of the same timeline moved one place on.
            for (auto& [other, f2] : fonts_)
                if (f2.timeline == font.timeline && f2.tagIndex > font.tagIndex) ++f2.tagIndex;
        }
        highest_ = static_cast<uint16_t>(next);
        return true;
    }

    // ---- Buttons ----

    bool DefineButton(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        uint8_t flags = 0;
        const uint8_t* actionsAt = nullptr;
        if (code == 34) {
            flags = t.U8() & 1;
            const uint8_t* here = t.p;
            const uint16_t offset = t.U16();
            if (offset) {
                if (offset > static_cast<size_t>(t.end - here))
                    return Bad(where + ": an action offset past the tag");
                actionsAt = here + offset;
            }
        }
        uint16_t hit = 0;
        std::array<float, 6> matrix{1, 1, 0, 0, 0, 0};
        for (;;) {
            const uint8_t state = t.U8();
            if (!t.ok) return Bad(where + ": button records cut short");
            if (state == 0) break;
            const uint16_t character = t.U16();
            t.U16();  // depth
            SwfMatrix m;
            if (!ReadMatrix(t, &m)) return Bad(where + ": a record matrix cut short");
            if (code == 34) {
                std::vector<int16_t> ct;
                if (!ReadColorTransform(t, true, &ct))
                    return Bad(where + ": a record colour transform cut short");
            }
            if (!CharacterKnown(character, where)) return false;
            if ((state & 0x08) && hit == 0 && shapes_.count(character)) {
                hit = character;
                matrix = {m.scale ? m.scale->first : 1.0f,
                          m.scale ? m.scale->second : 1.0f,
                          m.rotateSkew ? m.rotateSkew->first : 0.0f,
                          m.rotateSkew ? m.rotateSkew->second : 0.0f,
                          m.translate.first,
                          m.translate.second};
            }
        }
        std::vector<std::pair<uint16_t, VmfActions>> conditions;
        if (code == 7) {
            // A DefineButton's actions run on release: the condition word of OverDownToOverUp.
            VmfActions actions;
            if (!Actions(t, &actions, where)) return false;
            conditions.emplace_back(0x8, actions);
        } else if (actionsAt) {
            t.p = actionsAt;
            for (;;) {
                const uint8_t* entry = t.p;
                const uint16_t size = t.U16();
                const uint16_t word = t.U16();  // state bits and key code, copied as they are
                if (!t.ok) return Bad(where + ": a condition entry cut short");
                const uint8_t* stop = t.end;
                if (size) {
                    if (size < 4 || size > static_cast<size_t>(t.end - entry))
                        return Bad(where + ": a condition entry size past the tag");
                    stop = entry + size;
                }
                Bytes stream{t.p, stop};
                VmfActions actions;
                if (!Actions(stream, &actions, where)) return false;
                conditions.emplace_back(word, actions);
                if (!size) break;
                t.p = stop;
            }
        }
        timeline->Button(id, flags, hit, matrix, conditions);
        return true;
    }

    // ---- Bitmaps, sounds, edit texts ----

    bool DefineBitsLossless(Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        const uint8_t format = t.U8();
        const uint16_t width = t.U16(), height = t.U16();
        uint32_t colours = 0;
        if (format == 3) colours = t.U8() + 1u;
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        if (format != 3 && format != 5)
            return Bad(where + ": unsupported bitmap format " + std::to_string(format));
        if (width == 0 || height == 0 || width > 4096 || height > 4096)
            return Bad(where + ": a bitmap of 1 to 4096 texels a side");
        const size_t rowBytes = format == 3 ? (width + 3u) & ~3u : 4u * width;
        const size_t expected = 3u * colours + rowBytes * height;
        std::vector<uint8_t> raw(expected);
        uLongf got = static_cast<uLongf>(expected);
        if (uncompress(raw.data(), &got, t.p, static_cast<uLong>(t.Left())) != Z_OK || got != expected)
            return Bad(where + ": the bitmap data does not inflate to its " + std::to_string(expected) +
                       " bytes");
        t.p = t.end;
        std::vector<uint32_t> texels(size_t{width} * height);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                uint32_t argb;
                if (format == 3) {
                    const uint32_t index = raw[3u * colours + y * rowBytes + x];
                    if (index >= colours) return Bad(where + ": a texel past its colour table");
                    const uint8_t* c = &raw[3u * index];
                    argb = 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
                } else {
                    const uint8_t* c = &raw[y * rowBytes + 4 * x];  // X, R, G, B: opaque in this tag
                    argb = 0xFF000000u | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
                }
                texels[y * width + x] = argb;
            }
        VmfCompiled::File f;
        f.name = name_ + "_" + std::to_string(id) + ".png";
        if (!VmfTextureRecord(f.name, width, height, texels, &f.data, error_)) return false;
        out_->textures.push_back(std::move(f));
        bitmaps_[id] = {width, height};
        timeline->Bitmap(id, width, height);
        return true;
    }

    bool DefineSound(Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        const uint8_t flags = t.U8();
        const uint32_t sampleCount = t.U32();
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        const uint32_t format = flags >> 4;
        static const uint32_t kRates[] = {5512, 11025, 22050, 44100};
        const uint32_t rate = kRates[(flags >> 2) & 3];
        const bool sixteen = flags & 2, stereo = flags & 1;
        VmfCompiled::File f;
        if (format == 0 || format == 3) {
            // Uncompressed PCM (little-endian) as a 16-bit WAVE.
            std::vector<int16_t> samples;
            if (sixteen) {
                for (size_t i = 0; i + 1 < t.Left(); i += 2)
                    samples.push_back(static_cast<int16_t>(t.p[i] | t.p[i + 1] << 8));
            } else {
                for (size_t i = 0; i < t.Left(); ++i)
                    samples.push_back(static_cast<int16_t>((t.p[i] - 128) << 8));
            }
            f.name = name_ + "_" + std::to_string(id) + ".wav";
            f.data = Wave(samples, rate, stereo ? 2 : 1);
        } else if (format == 2) {
            // MP3: the frames as they are, after the two-byte seek count.
            if (t.Left() < 2) return Bad(where + ": MP3 data cut short");
            f.name = name_ + "_" + std::to_string(id) + ".mp3";
            f.data.assign(t.p + 2, t.end);
        } else if (format == 1) {
            std::vector<int16_t> samples;
            if (!DecodeSwfAdpcm(t, stereo ? 2 : 1, sampleCount, &samples))
                return Bad(where + ": ADPCM data cut short");
            f.name = name_ + "_" + std::to_string(id) + ".wav";
            f.data = Wave(samples, rate, stereo ? 2 : 1);
        } else {
            return Bad(where + ": unsupported sound format " + std::to_string(format));
        }
        t.p = t.end;
        out_->sounds.push_back(std::move(f));
        std::vector<uint8_t> body(12, 0);
        std::memcpy(body.data(), &id, 2);
        timeline->Raw(flash::kTagCodeSound, body);
        return true;
    }

    static std::vector<uint8_t> Wave(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels) {
        std::vector<uint8_t> w;
        auto u32 = [&w](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                w.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        auto u16 = [&w](uint16_t v) {
            w.push_back(static_cast<uint8_t>(v));
            w.push_back(static_cast<uint8_t>(v >> 8));
        };
        const auto bytes = static_cast<uint32_t>(samples.size() * 2);
        w.insert(w.end(), {'R', 'I', 'F', 'F'});
        u32(36 + bytes);
        w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        u32(16);
        u16(1);
        u16(channels);
        u32(rate);
        u32(rate * channels * 2);
        u16(static_cast<uint16_t>(channels * 2));
        u16(16);
        w.insert(w.end(), {'d', 'a', 't', 'a'});
        u32(bytes);
        for (int16_t s : samples)
            u16(static_cast<uint16_t>(s));
        return w;
    }

    bool DefineEditText(Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint16_t id = t.U16();
        if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        int32_t rect[4];
        {
            Bits bits(t);
            const uint32_t n = bits.UB(5);
            for (int32_t& v : rect)
                v = bits.SB(n);
        }
        const uint8_t f1 = t.U8(), f2 = t.U8();
        uint16_t font = 0, height = 240, maxLength = 0;
        uint32_t colour = 0xFF000000u;
        uint8_t align = 0;
        uint16_t left = 0, right = 0, leading = 0;
        if (f1 & 0x01) {
            font = t.U16();
            height = t.U16();
        }
        if (f1 & 0x04) colour = Rgb(t, true);
        if (f1 & 0x02) maxLength = t.U16();
        (void)maxLength;
        if (f2 & 0x20) {
            align = t.U8();
            left = t.U16();
            right = t.U16();
            t.U16();  // indent
            leading = t.U16();
        }
        const std::string variable = t.String();
        const std::string initial = (f1 & 0x80) ? t.String() : std::string();
        if (!t.ok) return Bad(where + ": the tag is truncated");
        if (variable.size() > 61) return Bad(where + ": a variable path longer than 61 characters");
        std::vector<uint8_t> r(120, 0);
        auto put16 = [&r](size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); };
        const uint32_t id32 = id;
        std::memcpy(r.data() + 8, &id32, 4);
        // Bounds in the order x minimum, x maximum, y minimum, y maximum.
        const float bounds[4] = {static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                 static_cast<float>(rect[2]), static_cast<float>(rect[3])};
        std::memcpy(r.data() + 12, bounds, 16);
        put16(28, font);
        put16(30, height);
        std::memcpy(r.data() + 32, &colour, 4);
        put16(36, left);
        put16(38, right);
        put16(42, leading);
        put16(44, height);
        r[46] = static_cast<uint8_t>((align & 3) | ((f1 & 0x20) ? 0x04 : 0) | ((f1 & 0x10) ? 0x20 : 0) |
                                     ((f1 & 0x08) || (f2 & 0x10) ? 0x10 : 0));
        std::memcpy(r.data() + flash::layout::kEditVariable, variable.data(), variable.size());
        r.insert(r.end(), initial.begin(), initial.end());
        r.push_back(0);
        timeline->Raw(flash::kTagCodeEdit, std::vector<uint8_t>(r.begin() + 8, r.end()));
        return true;
    }

    bool CharacterKnown(uint32_t id, const std::string& where) {
        if (!defined_.count(id))
            return Bad(where + ": character " + std::to_string(id) + " is not defined before");
        return true;
    }

    bool PlaceObject(Bytes& t, VmfTimeline* timeline, const std::string& where) {
        VmfPlace p;
        const uint16_t id = t.U16();
        p.depth = t.U16();
        if (!t.ok || !CharacterKnown(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
        p.characterId = id;
        SwfMatrix m;
        if (!ReadMatrix(t, &m)) return Bad(where + ": a matrix cut short");
        p.scale = m.scale;
        p.rotateSkew = m.rotateSkew;
        p.translate = m.translate;
        if (t.Left()) {
            std::vector<int16_t> ct;
            if (!ReadColorTransform(t, false, &ct)) return Bad(where + ": a colour transform cut short");
            p.colorTransform = ct;
        }
        timeline->Place(p);
        return true;
    }

    bool PlaceObject2(Bytes& t, VmfTimeline* timeline, const std::string& where) {
        const uint8_t flags = t.U8();
        if (flags & 0x80) return Bad(where + ": unsupported PlaceObject2 clip actions (SWF 5)");
        VmfPlace p;
        p.depth = t.U16();
        p.move = flags & 0x01;
        if (flags & 0x02) {
            const uint16_t id = t.U16();
            if (t.ok && !CharacterKnown(id, where)) return false;
            p.characterId = id;
        }
        if (flags & 0x04) {
            SwfMatrix m;
            if (!ReadMatrix(t, &m)) return Bad(where + ": a matrix cut short");
            p.scale = m.scale;
            p.rotateSkew = m.rotateSkew;
            p.translate = m.translate;
        }
        if (flags & 0x08) {
            std::vector<int16_t> ct;
            if (!ReadColorTransform(t, true, &ct)) return Bad(where + ": a colour transform cut short");
            p.colorTransform = ct;
        }
        if (flags & 0x10) p.ratio = t.U16();
        if (flags & 0x20) {
            std::string name = t.String();
            if (!t.ok) return Bad(where + ": an unterminated name");
            p.name = name.substr(0, 31);
        }
        if (flags & 0x40) p.clipDepth = t.U16();
        if (!t.ok) return Bad(where + ": the tag is truncated");
        timeline->Place(p);
        return true;
    }

    // SWF actions re-encoded: payload lengths made even, branches recomputed in the new stream units,
    // WaitForFrame dropped, WaitForFrame2 resuming at the next action, GotoFrame2 keeping its play bit.
    bool Actions(Bytes& t, VmfActions* out, const std::string& where) {
        struct Action {
            uint8_t code;
            std::vector<uint8_t> payload;
            size_t start, end;
        };
        std::vector<Action> list;
        const uint8_t* base = t.p;
        size_t streamEnd = 0;
        for (;;) {
            const size_t start = static_cast<size_t>(t.p - base);
            const uint8_t code = t.U8();
            if (!t.ok) return Bad(where + ": an action stream without its end");
            if (code == 0) {
                streamEnd = start;
                break;
            }
            Action a{code, {}, start, 0};
            if (code >= 0x80) {
                const uint16_t length = t.U16();
                if (!t.ok || length > t.Left())
                    return Bad(where + ": action " + Hex2(code) + " at " + std::to_string(start) +
                               ": its payload runs past the tag");
                a.payload.assign(t.p, t.p + length);
                t.p += length;
            }
            a.end = static_cast<size_t>(t.p - base);
            const std::string name = SwfActionName(code);
            const std::string label = "action " + Hex2(code) + (name.empty() ? "" : " " + name);
            if (code < 0x80 && !PlayerRunsPlain(code)) return Bad("unsupported " + label);
            if (code >= 0x80) {
                static const std::set<uint8_t> runs = {0x81, 0x83, 0x8A, 0x8B, 0x8C, 0x8D,
                                                       0x96, 0x99, 0x9A, 0x9D, 0x9E, 0x9F};
                if (!runs.count(code)) return Bad("unsupported " + label);
                if (!CheckPayload(a.code, a.payload, where + ": " + label)) return false;
            }
            list.push_back(std::move(a));
        }
        // Branch targets as action indices (the stream's end being one past the last).
        std::map<size_t, size_t> indexAt;
        for (size_t i = 0; i < list.size(); ++i)
            indexAt[list[i].start] = i;
        indexAt[streamEnd] = list.size();
        std::map<size_t, std::string> labels;
        std::vector<std::string> branchTo(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].code != 0x99 && list[i].code != 0x9D) continue;
            const int16_t offset = static_cast<int16_t>(list[i].payload[0] | list[i].payload[1] << 8);
            const int64_t target = static_cast<int64_t>(list[i].end) + offset;
            auto it = target >= 0 ? indexAt.find(static_cast<size_t>(target)) : indexAt.end();
            if (it == indexAt.end())
                return Bad(where + ": the branch at " + std::to_string(list[i].start) +
                           " lands inside an action or "
                           "outside the stream");
            branchTo[i] = "a" + std::to_string(it->second);
            labels[it->second] = branchTo[i];
        }
        for (size_t i = 0; i <= list.size(); ++i) {
            if (labels.count(i)) out->Label(labels[i]);
            if (i == list.size()) break;
            const Action& a = list[i];
            switch (a.code) {
                case 0x8A:  // WaitForFrame: every frame of a movie is loaded, so it never skips
                    break;
                case 0x8D:  // WaitForFrame2: its skip count becomes its own size, the next action
                    out->Payload(0x8D, {5, 0});
                    break;
                case 0x9F:  // GotoFrame2: the play bit only (a scene bias has no meaning here)
                    out->GotoFrame2(a.payload[0] & 1);
                    break;
                case 0x99:
                    out->Jump(branchTo[i]);
                    break;
                case 0x9D:
                    out->If(branchTo[i]);
                    break;
                default:
                    if (a.code < 0x80)
                        out->Op(a.code);
                    else
                        out->Payload(a.code, a.payload);
            }
        }
        std::vector<uint8_t> bytes;
        std::string why;
        if (!out->Bytes(&bytes, &why)) return Bad(where + ": " + why);
        return true;
    }

    bool CheckPayload(uint8_t code, const std::vector<uint8_t>& p, const std::string& where) {
        auto terminated = [&p](size_t from) {
            return from < p.size() && std::memchr(p.data() + from, 0, p.size() - from);
        };
        switch (code) {
            case 0x81:
            case 0x99:
            case 0x9D:
                if (p.size() < 2) return Bad(where + ": a payload shorter than its field");
                return true;
            case 0x8A:
                if (p.size() < 3) return Bad(where + ": a payload shorter than its fields");
                return true;
            case 0x8D:
            case 0x9A:
                if (p.size() < 1) return Bad(where + ": a payload shorter than its field");
                return true;
            case 0x9F:
                if (p.size() < 1 || ((p[0] & 2) && p.size() < 3))
                    return Bad(where + ": a payload shorter than its fields");
                return true;
            case 0x8B:
            case 0x8C:
                if (!terminated(0)) return Bad(where + ": an unterminated string");
                return true;
            case 0x83: {
                if (!terminated(0)) return Bad(where + ": an unterminated string");
                const size_t second = std::strlen(reinterpret_cast<const char*>(p.data())) + 1;
                if (!terminated(second)) return Bad(where + ": an unterminated string");
                return true;
            }
            case 0x96: {
                size_t q = 0;
                while (q < p.size()) {
                    const uint8_t type = p[q++];
                    if (type == 0) {
                        if (!terminated(q)) return Bad(where + ": an unterminated string");
                        q += std::strlen(reinterpret_cast<const char*>(p.data() + q)) + 1;
                    } else if (type == 1) {
                        if (p.size() - q < 4) return Bad(where + ": a number cut short");
                        q += 4;
                    } else {
                        return Bad(where + ": unsupported Push value type " + std::to_string(type) +
                                   " (SWF 5)");
                    }
                }
                return true;
            }
            default:
                return true;
        }
    }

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

}  // namespace

bool ConvertSwf(const std::vector<uint8_t>& swf, const std::string& name, VmfCompiled* out,
                std::string* error) {
    *out = VmfCompiled();
    return SwfConverter(name, out, error).Run(swf);
}

bool ConvertSwfFile(const std::string& inPath, const std::string& outDir, std::string* error) {
    std::vector<uint8_t> swf;
    if (!ReadWholeFile(inPath, &swf, error)) return false;
    std::string name;
    for (char c : std::filesystem::path(inPath).stem().string())
        if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 8)
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty()) name = "MOVIE";
    VmfCompiled compiled;
    std::string why;
    if (!ConvertSwf(swf, name, &compiled, &why)) return SwfFail(error, inPath + ": " + why);
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    const std::filesystem::path dir(outDir);
    if (!WriteWholeFile((dir / (name + ".vmf")).string(), compiled.movie.data(), compiled.movie.size(),
                        error))
        return false;
    for (const auto* list : {&compiled.textures, &compiled.sounds})
        for (const VmfCompiled::File& f : *list)
            if (!WriteWholeFile((dir / f.name).string(), f.data.data(), f.data.size(), error)) return false;
    return true;
}

}  // namespace zorva::tools
