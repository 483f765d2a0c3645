// The SWF converter: the file read and inflated, its timelines and tags mapped onto the movie, buttons,
// bitmaps, sounds, edit texts and placements (see swf_convert.h; shapes, fonts and actions have files of
// their own).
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
#include "tools/content/movie/swf_converter.h"
#include "tools/content/movie/vmf_counts.h"
#include "tools/content/tool_files.h"

namespace zorva::tools::swf {

// Returning false lets a failing function report its reason and leave in one statement, as
// ConvertSwfFile does. A null error pointer is allowed, and the reason is then dropped.
bool SwfFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string Hex2(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

// An unknown code gives an empty string rather than null, so TagLabel can test the first character
// without a null check. A name in this table does not mean the tag converts: that is decided by
// the switch in SwfConverter::Tag.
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

// Builds the text that opens the error messages, for example "tag 26 PlaceObject2", or just "tag
// 99" for a code the table does not hold.
std::string TagLabel(uint32_t code) {
    const char* name = SwfTagName(code);
    return "tag " + std::to_string(code) + (*name ? std::string(" ") + name : std::string());
}

// Decodes SWF ADPCM into interleaved 16-bit samples, where frames counts samples per channel and
// channels must be 1 or 2, the size of the state arrays. Running out of data returns false with
// the samples decoded so far still in out, so the caller must look at the result before using
// them.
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
    // The stream opens with two bits that give the code width less two, so codes are 2 to 5 bits
    // wide. The width also picks the index table, which has one entry for each magnitude without
    // its sign bit: 2 entries for 2-bit codes, 16 for 5-bit ones.
    const uint32_t codeBits = bits.UB(2) + 2;
    if (!t.ok) return false;
    const int8_t* indexStep = kIndex[codeBits - 2];
    // The top bit of a code is its sign and the bits below are the magnitude. With 4-bit codes the
    // sign is 8 and the magnitude masks run 4, 2, 1.
    const uint32_t sign = 1u << (codeBits - 1);
    // What the bytes can hold bounds the reserve: a frame takes at least codeBits per channel.
    const uint64_t available = static_cast<uint64_t>(t.Left()) * 8 / (codeBits * channels) + 1;
    out->clear();
    out->reserve(static_cast<size_t>(std::min<uint64_t>(frames, available)) * channels);
    int32_t predicted[2] = {0, 0}, index[2] = {0, 0};
    for (uint32_t frame = 0; frame < frames; ++frame) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Every 4096 frames each channel starts afresh with a raw 16-bit sample and a 6-bit
            // step index, which drops the running prediction. Six bits reach 63 at most, so the
            // index stays inside the 89 steps without a clamp here.
            if (frame % 4096 == 0) {
                predicted[c] = bits.SB(16);
                index[c] = static_cast<int32_t>(bits.UB(6));
            } else {
                const uint32_t code = bits.UB(codeBits);
                int32_t step = kSteps[index[c]];
                int32_t delta = 0;
                // Each magnitude bit adds the step halved once more than the bit before, and the
                // last half is added whatever the code is. At index 0 the step is 7, so the 4-bit
                // code 5 (binary 0101) adds 7, skips 3, adds 1 and then adds 0: a delta of 8.
                for (uint32_t mask = sign >> 1; mask; mask >>= 1, step >>= 1)
                    if (code & mask) delta += step;
                delta += step;
                predicted[c] = std::clamp(predicted[c] + (code & sign ? -delta : delta), -32768, 32767);
                // The index moves after the sample is computed, so a code affects the step of the
                // next sample and not its own. In the example above code 5 looks up 4 and the
                // index goes from 0 to 4. The clamp keeps the next lookup within kSteps.
                index[c] = std::clamp(index[c] + indexStep[code & (sign - 1)], 0, 88);
            }
            // Checked for each sample, before the push, so a value read past the end does not
            // reach the output and a huge frame count stops as soon as the data does.
            if (!t.ok) return false;
            out->push_back(static_cast<int16_t>(predicted[c]));
        }
    }
    return true;
}

// Scale and rotation are optional in the stream, each behind its own flag bit and with its own bit
// width, and stay unset when absent so that callers can tell "not given" from a value. Translation
// has no flag and is always read.
bool ReadMatrix(Bytes& b, SwfMatrix* m) {
    Bits bits(b);
    if (bits.UB(1)) {
        const uint32_t n = bits.UB(5);
        // Declarators in one statement are evaluated left to right, which fixes the order of the
        // reads. Passing the two reads as arguments of a single call would lose that order.
        const float sx = bits.FB(n), sy = bits.FB(n);
        m->scale = std::make_pair(sx, sy);
    }
    if (bits.UB(1)) {
        const uint32_t n = bits.UB(5);
        const float r0 = bits.FB(n), r1 = bits.FB(n);
        m->rotateSkew = std::make_pair(r0, r1);
    }
    const uint32_t n = bits.UB(5);
    // Translation is read as whole signed units, unlike the scale and rotation terms above, which
    // are fixed-point fractions.
    const float tx = static_cast<float>(bits.SB(n)), ty = static_cast<float>(bits.SB(n));
    m->translate = {tx, ty};
    return b.ok;
}

// Fills eight values: four multipliers in red, green, blue, alpha order, then four addends. 256
// stands for a factor of one, so the defaults leave a colour unchanged. Without alpha, entries 3
// and 7 keep their defaults.
bool ReadColorTransform(Bytes& b, bool alpha, std::vector<int16_t>* ct) {
    Bits bits(b);
    // The flag for the addends comes first in the stream, yet the multipliers are stored first.
    // The two blocks below must therefore stay in the order multiply, then add.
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

// Drives the whole conversion: the header is checked, the body unpacked into body_, the main
// timeline read, and then the gradients and fonts are finished before anything is counted or
// written. The first failure ends the run, and out_ may by then hold textures and sounds already
// made, so its contents count only when this returns true.
bool SwfConverter::Run(const std::vector<uint8_t>& swf) {
    if (swf.size() < 8) return Bad("a file shorter than the SWF header");
    const std::string signature(swf.begin(), swf.begin() + 3);
    if (signature == "ZWS") return Bad("ZWS (LZMA-compressed) movies are refused");
    if (signature != "FWS" && signature != "CWS") return Bad("not a SWF file (no FWS or CWS signature)");
    version_ = swf[3];
    // The length is little-endian and counts the whole uncompressed file with its 8-byte header.
    // The last byte is widened before the shift because a value of 0x80 or more would otherwise
    // move into the sign bit of an int.
    const uint32_t length = swf[4] | swf[5] << 8 | swf[6] << 16 | static_cast<uint32_t>(swf[7]) << 24;
    // The limit is tested before Inflate allocates a buffer of this size, since the number comes
    // straight from the file. The lower bound keeps length - 8 from wrapping around.
    if (length < 8 || length > kMaxSwfBytes)
        return Bad("a file length of " + std::to_string(length) + " bytes");
    if (signature == "FWS") {
        if (length > swf.size())
            return Bad("a file length of " + std::to_string(length) + " past the file's " +
                       std::to_string(swf.size()) + " bytes");
        // Bytes after the stated length are left out, so a file with trailing data still converts.
        body_.assign(swf.begin() + 8, swf.begin() + length);
    } else if (!Inflate(swf, length - 8)) {
        return false;
    }
    Bytes b{body_.data(), body_.data() + body_.size()};
    {
        Bits bits(b);
        const uint32_t n = bits.UB(5);
        const int32_t xmin = bits.SB(n), xmax = bits.SB(n), ymin = bits.SB(n), ymax = bits.SB(n);
        // The edges are turned into floats before the subtraction, so extreme rectangle values
        // cannot overflow an integer.
        movie_.stageWidth = static_cast<float>(xmax) - static_cast<float>(xmin);
        movie_.stageHeight = static_cast<float>(ymax) - static_cast<float>(ymin);
    }
    const uint16_t rate = b.U16();
    b.U16();  // the frame count: the ShowFrame tags are counted instead
    if (!b.ok) return Bad("a header cut short");
    // The rate is 8.8 fixed point, rounded to whole frames per second and kept at 1 or more. A raw
    // 3200 is 12.5 and becomes 13, and a raw 0 becomes 1.
    movie_.frameRate = static_cast<uint16_t>(std::max(1L, std::lround(rate / 256.0)));
    if (!Timeline(b, &movie_.root, 0) || !FinishGradients() || !FinishFonts()) return false;
    std::string why;
    if (!ComputeVmfCounts(movie_.root, &movie_.displayEntries, &movie_.spriteInstances,
                          &movie_.rootDepthCapacity, &why))
        return Bad(why);
    movie_.highestCharacterId = highest_;
    if (!WriteVmf(movie_, &out_->movie, &why)) return Bad(why);
    // The written movie is run through the engine's own format check, so a record laid out wrongly
    // by this converter fails here, with its offset, rather than being returned as a success.
    const flash::MovieCheck check = flash::CheckMovie(out_->movie.data(), out_->movie.size());
    if (!check.ok)
        return Bad(std::string("the converted movie fails its check: ") + check.reason + " at offset " +
                   std::to_string(check.offset));
    out_->name = name_;
    return true;
}

// Inflates everything after the 8-byte header, which is stored uncompressed even in a CWS file,
// into exactly expected bytes of body_.
bool SwfConverter::Inflate(const std::vector<uint8_t>& swf, uint32_t expected) {
    body_.assign(expected, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Bad("zlib does not start");
    // The cast is there because zlib's next_in may be declared as a pointer to non-const bytes.
    // Inflate only reads through it.
    z.next_in = const_cast<Bytef*>(swf.data() + 8);
    z.avail_in = static_cast<uInt>(swf.size() - 8);
    z.next_out = body_.data();
    z.avail_out = expected;
    const int r = inflate(&z, Z_FINISH);
    // The count is taken and the stream closed before the result is judged, so the error returns
    // below do not leak zlib's state.
    const uint32_t got = expected - z.avail_out;
    inflateEnd(&z);
    // A full output buffer is accepted even when zlib has not seen the end of the stream, so data
    // beyond the stated length does no harm. A stream that ends properly but too early passes this
    // test and is caught by the next one.
    if (r != Z_STREAM_END && !(r == Z_BUF_ERROR && z.avail_out == 0) && !(r == Z_OK && z.avail_out == 0))
        return Bad("a CWS stream that does not inflate (" + std::to_string(got) + " of " +
                   std::to_string(expected) + " bytes)");
    if (got < expected)
        return Bad("a CWS stream that inflates short: " + std::to_string(got) + " of " +
                   std::to_string(expected) + " bytes");
    return true;
}

// Registers a character id, which must be nonzero and new. The main timeline and its sprites share
// one id space in defined_. Since 0 is refused here, other code can use it to mean "none", as
// DefineButton does for its hit shape. The highest id ends up in the movie.
bool SwfConverter::Define(uint32_t id, const std::string& where) {
    if (id == 0) return Bad(where + ": character id 0");
    if (!defined_.insert(id).second)
        return Bad(where + ": character " + std::to_string(id) + " defined twice");
    highest_ = std::max<uint16_t>(highest_, static_cast<uint16_t>(id));
    return true;
}

// One timeline's tags up to its End.
bool SwfConverter::Timeline(Bytes& b, VmfTimeline* timeline, int nesting) {
    for (;;) {
        // The 8 added back is the file header that body_ lacks, so the offset refers to the
        // uncompressed file.
        const size_t at = static_cast<size_t>(b.p - body_.data()) + 8;
        if (b.Left() == 0)
            return Bad(nesting ? "a sprite without its End tag" : "the main timeline has no End tag");
        const uint16_t header = b.U16();
        if (!b.ok) return Bad("a truncated tag header at offset " + std::to_string(at));
        // The upper ten bits are the code and the lower six the length, where 63 means that a
        // 32-bit length follows. A header of 0x00BF is code 2 with a long length, and 0x0040 is
        // code 1 with no body.
        const uint32_t code = header >> 6;
        uint32_t length = header & 0x3F;
        if (length == 0x3F) {
            length = b.U32();
            if (!b.ok) return Bad("a truncated tag header at offset " + std::to_string(at));
        }
        const std::string where = TagLabel(code) + " at offset " + std::to_string(at);
        if (length > b.Left())
            return Bad(where + ": its length of " + std::to_string(length) + " bytes runs past the end");
        // The handler gets a view of its own tag, so it cannot run into the next one, and b moves
        // on first, so whatever the handler leaves unread is skipped.
        Bytes tag{b.p, b.p + length};
        b.p += length;
        if (code == 0) return true;
        if (!Tag(code, tag, timeline, nesting, where)) return false;
        // Catches short reads in handlers that do not test for them, such as the background colour
        // and the removals in Tag. They may already have recorded a zero by then, but the whole
        // conversion fails here.
        if (!tag.ok) return Bad(where + ": the tag is truncated");
    }
}

bool SwfConverter::Tag(uint32_t code, Bytes& t, VmfTimeline* timeline, int nesting,
                       const std::string& where) {
    static const std::set<uint32_t> inSprites = {1, 4, 5, 12, 15, 26, 28, 43};
    // DefineSprite is not in the set, so sprites cannot nest and the recursion through Timeline
    // goes one level deep. End is missing from it because Timeline handles that code before
    // calling Tag.
    if (nesting && !inSprites.count(code)) return Bad(where + ": not allowed inside a sprite");
    switch (code) {
        case 1:
            timeline->ShowFrame();
            return true;
        case 9: {
            const uint8_t r = t.U8(), g = t.U8(), bl = t.U8();
            // Red goes in the lowest byte and the alpha is full: red 0x11, green 0x22, blue 0x33
            // gives 0xFF332211.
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
            // The older removal tag names the character before the depth. The character is read
            // only to reach the depth, which is what identifies the object to remove.
            t.U16();
            timeline->Remove(t.U16());
            return true;
        case 4:
            return PlaceObject(t, timeline, where);
        case 26:
            return PlaceObject2(t, timeline, where);
        case 39: {
            const uint16_t id = t.U16();
            // Skips the sprite's declared frame count, as the header's is skipped in Run.
            t.U16();
            // Define reports its own error, so the truncation message is given only when the read
            // itself failed. Other handlers here use the same pattern with Define and
            // CharacterKnown.
            if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
            sprites_.insert(id);
            VmfTimeline child;
            // The sprite's tags are read into a separate timeline that is moved into the parent
            // once complete, so a sprite that fails is not attached half read.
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
            // The record holds the sound id in its first two bytes and zeros after it. The
            // playback settings that follow the id in the tag are not carried over.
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
            // A tag without a case stops the conversion, even if SwfTagName knows it. Skipping it
            // silently would give a movie that differs from its source.
            return Bad("unsupported " + TagLabel(code));
    }
}

// Handles both button tags. Code 34 adds a flag byte, an action offset, a colour transform in each
// record and a list of conditions, while code 7 has a single action block right after its records.
// Every record must be read in full, since the records have no length and the next one starts
// where the last field ends.
bool SwfConverter::DefineButton(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint16_t id = t.U16();
    if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
    uint8_t flags = 0;
    const uint8_t* actionsAt = nullptr;
    if (code == 34) {
        flags = t.U8() & 1;
        const uint8_t* here = t.p;
        const uint16_t offset = t.U16();
        if (offset) {
            // The offset counts from its own field, not from the start of the tag, and 0 means
            // that the button has no actions.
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
        // Bit 0x08 marks a record used for the hit area. The first such record whose character is
        // a shape supplies the area and its matrix, and later ones are ignored. The other states
        // are read and their characters checked, but they are not passed on.
        if ((state & 0x08) && hit == 0 && shapes_.count(character)) {
            hit = character;
            // Terms missing from the stream become those of the identity matrix: scale 1, skew 0.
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
            // The entry size counts from here and includes its own two bytes and the condition
            // word. A size of 10 leaves 6 bytes of actions. A size of 0 marks the last entry,
            // whose actions run to the end of the tag.
            const uint8_t* entry = t.p;
            const uint16_t size = t.U16();
            const uint16_t word = t.U16();  // state bits and key code, copied as they are
            if (!t.ok) return Bad(where + ": a condition entry cut short");
            const uint8_t* stop = t.end;
            if (size) {
                // A size under 4 would put the end of the actions before their start and could
                // send the loop backwards, so it is refused.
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

// Converts a zlib-compressed bitmap, with a colour table (format 3) or 32 bits a texel (format 5),
// to opaque ARGB. The pixels go to a separate texture in out_, and the timeline gets only the id
// and size.
bool SwfConverter::DefineBitsLossless(Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint16_t id = t.U16();
    const uint8_t format = t.U8();
    const uint16_t width = t.U16(), height = t.U16();
    uint32_t colours = 0;
    // The table size is stored less one, so a byte of 255 means 256 colours.
    if (format == 3) colours = t.U8() + 1u;
    if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
    if (format != 3 && format != 5)
        return Bad(where + ": unsupported bitmap format " + std::to_string(format));
    // The limit on each side also bounds the buffers below: at most 64 MiB of raw data for the
    // largest 32-bit bitmap.
    if (width == 0 || height == 0 || width > 4096 || height > 4096)
        return Bad(where + ": a bitmap of 1 to 4096 texels a side");
    // Rows of indices are padded to a multiple of four bytes, so a width of 5 takes 8. With a
    // height of 2 and 2 colours the data is 6 + 16 = 22 bytes, and anything else is refused, so
    // the loops below can index it without further checks on its size.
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
                // The index comes from the file, and one past the table would pick up texel bytes
                // as a colour. With 2 colours, only 0 and 1 pass.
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
    // Ids are unique across the movie, so the file names are too, for example MOVIE_12.png.
    f.name = name_ + "_" + std::to_string(id) + ".png";
    if (!VmfTextureRecord(f.name, width, height, texels, &f.data, error_)) return false;
    out_->textures.push_back(std::move(f));
    bitmaps_[id] = {width, height};
    timeline->Bitmap(id, width, height);
    return true;
}

// Turns PCM and ADPCM into WAVE files and passes MP3 frames through. The audio goes to out_ as a
// file of its own, and the timeline record carries just the id followed by zeros.
bool SwfConverter::DefineSound(Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint16_t id = t.U16();
    const uint8_t flags = t.U8();
    const uint32_t sampleCount = t.U32();
    if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
    // One byte packs the format in its upper four bits, then the rate, the sample size and the
    // channel count. A value of 0x2E is MP3 at 44100 Hz, 16-bit, mono.
    const uint32_t format = flags >> 4;
    static const uint32_t kRates[] = {5512, 11025, 22050, 44100};
    const uint32_t rate = kRates[(flags >> 2) & 3];
    const bool sixteen = flags & 2, stereo = flags & 1;
    VmfCompiled::File f;
    if (format == 0 || format == 3) {
        // Uncompressed PCM (little-endian) as a 16-bit WAVE.
        std::vector<int16_t> samples;
        if (sixteen) {
            // Samples are read by index without moving t.p, so Left() stays the same throughout
            // the loop. An odd last byte is dropped.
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
        // Only this format needs the tag's sample count. A last byte of packed codes can have bits
        // to spare, so the length of the data does not say exactly where the samples stop.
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

// Wraps interleaved 16-bit samples in a 44-byte PCM WAVE header. Values are written byte by byte,
// so the result is little-endian on any host.
std::vector<uint8_t> SwfConverter::Wave(const std::vector<int16_t>& samples, uint32_t rate,
                                        uint16_t channels) {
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
    // The RIFF size leaves out the first 8 bytes of the file, hence 36 plus the data. Two samples
    // make 4 data bytes and a size of 40.
    u32(36 + bytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    // Bytes per second, then bytes per frame: stereo at 22050 Hz gives 88200 and 4.
    u32(rate * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    for (int16_t s : samples)
        u16(static_cast<uint16_t>(s));
    return w;
}

// Rebuilds an edit text as a fixed 120-byte record followed by its initial text. Two flag bytes
// say which optional fields exist, and as these are packed without gaps they must be read in
// exactly this order, including those whose values are not kept.
bool SwfConverter::DefineEditText(Bytes& t, VmfTimeline* timeline, const std::string& where) {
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
    // These values stand when the tag leaves the fields out: a height of 240 twips (12 points)
    // and, below, opaque black.
    uint16_t font = 0, height = 240, maxLength = 0;
    uint32_t colour = 0xFF000000u;
    uint8_t align = 0;
    uint16_t left = 0, right = 0, leading = 0;
    if (f1 & 0x01) {
        font = t.U16();
        height = t.U16();
    }
    if (f1 & 0x04) colour = Rgb(t, true);
    // The length limit is read to reach the fields behind it and does not go into the record.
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
    // Offsets in the record count from 8 bytes before the part that is kept, since those 8 bytes
    // are cut off when it is handed to the timeline. The id written at 8 thus becomes the first
    // field of the body.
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
    // The low two bits hold the alignment, 0x04 marks multiline, 0x20 a password field, and 0x10 a
    // field that is read-only or not selectable. Alignment 2 on a multiline, read-only field gives
    // 0x16.
    r[46] = static_cast<uint8_t>((align & 3) | ((f1 & 0x20) ? 0x04 : 0) | ((f1 & 0x10) ? 0x20 : 0) |
                                 ((f1 & 0x08) || (f2 & 0x10) ? 0x10 : 0));
    std::memcpy(r.data() + flash::layout::kEditVariable, variable.data(), variable.size());
    r.insert(r.end(), initial.begin(), initial.end());
    // The terminator is added even when there is no initial text, so the body is then 112 bytes of
    // record and one zero.
    r.push_back(0);
    timeline->Raw(flash::kTagCodeEdit, std::vector<uint8_t>(r.begin() + 8, r.end()));
    return true;
}

// Requires the definition to come earlier in the stream than its use. Placements, buttons and
// StartSound rely on this, so forward references are refused.
bool SwfConverter::CharacterKnown(uint32_t id, const std::string& where) {
    if (!defined_.count(id))
        return Bad(where + ": character " + std::to_string(id) + " is not defined before");
    return true;
}

// The older placement always carries a character and a matrix. A colour transform has no flag, so
// bytes left after the matrix are what shows that it is there, and it has no alpha terms.
bool SwfConverter::PlaceObject(Bytes& t, VmfTimeline* timeline, const std::string& where) {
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

// Each flag bit announces one field, and the fields follow in the order of the code below. A field
// whose flag is clear is not touched in p, so a move can change some properties without stating
// the rest.
bool SwfConverter::PlaceObject2(Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint8_t flags = t.U8();
    // Refused before anything is read, because dropping the handlers would change how the movie
    // behaves.
    if (flags & 0x80) return Bad(where + ": unsupported PlaceObject2 clip actions (SWF 5)");
    VmfPlace p;
    p.depth = t.U16();
    p.move = flags & 0x01;
    if (flags & 0x02) {
        const uint16_t id = t.U16();
        // The lookup is skipped after a short read, which would otherwise be reported as an
        // unknown character.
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
        // Longer names are cut to 31 characters without an error, unlike the variable path of an
        // edit text, which is refused when too long.
        p.name = name.substr(0, 31);
    }
    if (flags & 0x40) p.clipDepth = t.U16();
    if (!t.ok) return Bad(where + ": the tag is truncated");
    timeline->Place(p);
    return true;
}

}  // namespace zorva::tools::swf

namespace zorva::tools {

// Clears out first, so results of an earlier call do not mix with this one. The pointer must not
// be null.
bool ConvertSwf(const std::vector<uint8_t>& swf, const std::string& name, VmfCompiled* out,
                std::string* error) {
    *out = VmfCompiled();
    return swf::SwfConverter(name, out, error).Run(swf);
}

// Converts the whole movie in memory before it creates the directory or writes a file, so a movie
// that is refused leaves nothing on disk. A write that fails later leaves the files written before
// it.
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
    if (!ConvertSwf(swf, name, &compiled, &why)) return swf::SwfFail(error, inPath + ": " + why);
    std::error_code ec;
    // The error code overload keeps this from throwing. The code is not examined, because a
    // directory that could not be made shows up as a failed write just below.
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
