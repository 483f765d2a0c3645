/*
 * Reads a movie's fixed header, computes where the optional fields of a place record lie, and
 * checks a whole movie's structure. The check takes two passes: the first follows the links from
 * record to record and gathers their offsets, the second goes through these in order with a stack
 * of open sprites and tests each record against its end. A record ends where the next one starts,
 * so the second pass depends on the first having succeeded. The first fault stops everything, and
 * its reason and offset go back to the caller.
 */
#include "engine/flash/format/movie_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/platform/file/container.h"

namespace flash {

// Cuts a length to whole pixels, 20 twips each, towards zero: 1010 twips are 50.5 pixels and come
// back as 1000, while -30 comes back as -20. NaN needs its own test because clamp would let it
// through; infinities end at the 32-bit limits.
float StageWholePixels(float twips) {
    const double pixels = static_cast<double>(twips / 20.0f);
    if (std::isnan(pixels)) return 0.0f;
    const double whole = std::clamp(std::trunc(pixels), double{INT32_MIN}, double{INT32_MAX});
    return static_cast<float>(whole * 20.0);
}

// Copies the fields without judging them: neither the magic nor the checksum is tested here. On
// failure the header is left as it was.
bool ReadMovieHeader(const uint8_t* data, size_t size, MovieHeader* header) {
    if (!data || size < kMovieHeaderSize || !header) return false;
    header->majorVersion = data[5];
    header->minorVersion = LoadU16(data + 6);
    header->stageWidth = LoadF32(data + 48);
    header->stageHeight = LoadF32(data + 56);
    header->frameRate = LoadU16(data + 60);
    header->highestCharacterId = LoadU16(data + 62);
    header->displayEntries = LoadU16(data + 64);
    header->spriteInstances = LoadU16(data + 66);
    header->checksum = LoadU32(data + 68);
    return true;
}

bool HasMovieMagic(const uint8_t* data, size_t size) {
    return data && size >= 4 && std::memcmp(data, "VMF\0", 4) == 0;
}

// The size test stands before the checksum so that a short input is refused without reading it.
bool MovieChecksumMatches(const uint8_t* data, size_t size) {
    return data && size >= kMovieHeaderSize && ComputeCrc32(data, kChecksummedBytes) == LoadU32(data + 68);
}

// Walks the optional fields in their stored order with a cursor that counts from the record's
// start, so one flag shifts everything behind it. If the parts begin at P, a multiple of 4, a
// character id with a translation puts the id at P, pads P + 2 up to P + 4 for the translation,
// and ends at P + 12. Fields whose flag is clear keep the default offset, and CheckRecord takes 0
// as absent.
PlaceObjParts PlaceObjLayout(uint16_t flags) {
    PlaceObjParts parts;
    uint32_t at = layout::kPlaceParts;
    auto align4 = [&at] { at = (at + 3u) & ~3u; };
    if (flags & kPlaceCharacter) {
        parts.characterId = at;
        at += 2;
    }
    if (flags & kPlaceMatrix) {
        // The padding depends on the matrix flag alone and is applied even when none of the three
        // parts follows.
        align4();
        if (flags & kPlaceScale) {
            parts.scale = at;
            at += 8;
        }
        if (flags & kPlaceRotateSkew) {
            parts.rotateSkew = at;
            at += 8;
        }
        if (flags & kPlaceTranslate) {
            parts.translate = at;
            at += 8;
        }
    }
    if (flags & kPlaceColorTransform) {
        align4();
        parts.colorTransform = at;
        at += 16;
    }
    if (flags & kPlaceRatio) {
        parts.ratio = at;
        at += 2;
    }
    if (flags & kPlaceClipDepth) {
        parts.clipDepth = at;
        at += 2;
    }
    // A name has no length known from the flags, so the end stays at its first byte and the caller
    // must look for the terminator itself.
    if (flags & kPlaceName) parts.name = at;
    parts.end = at;
    return parts;
}

namespace {

// Minimal record sizes of the fixed fields a player reads.
constexpr uint32_t kMinSetBG = 12;
constexpr uint32_t kMinRemoveObj = 10;
constexpr uint32_t kMinStartSound = 12;
constexpr uint32_t kMinSound = 20;
constexpr uint32_t kMinBitmap = 40;
constexpr uint32_t kMinBitmapShared = 72;
constexpr uint32_t kMinFont = 1112;
constexpr uint32_t kMinShape = 32;
constexpr uint32_t kMinMorph = 16;
constexpr uint32_t kMinText = 53;
constexpr uint32_t kMinEdit = 121;
constexpr uint32_t kMinButton = 52;
// One past the last byte in which the variable name of an edit record may have its terminator.
constexpr uint32_t kEditVariableEnd = 112;

// A sprite whose End has not been reached yet. The index is its position in the chain, 0 for the
// main timeline; frames is the number of entries in its frame table.
struct OpenSprite {
    uint32_t index;
    uint32_t offset;
    uint32_t frames;
};

// Holds the state of one check over bytes it does not own. Run is meant for one call per object,
// since the chain and the frame count are added to and never reset.
class Checker {
  public:
    Checker(const uint8_t* data, size_t size) : d_(data), size_(size) {}

    MovieCheck Run(CheckedTag* out, uint32_t capacity) {
        if (!ReadMovieHeader(d_, size_, &header_)) return Fail("header past the end", 0);
        if (!WalkChain()) return result_;
        if (!CheckTimelines()) return result_;
        result_.ok = true;
        result_.tagCount = static_cast<uint32_t>(chain_.size());
        if (out) {
            // The count reported is that of the whole chain, even when the caller's array is
            // smaller and gets only the first part. The last tag is given 0 as its next offset.
            const size_t n = std::min<size_t>(capacity, chain_.size());
            for (size_t i = 0; i < n; ++i)
                out[i] = {chain_[i], i + 1 < chain_.size() ? chain_[i + 1] : 0, LoadU32(d_ + chain_[i])};
        }
        return result_;
    }

  private:
    MovieCheck Fail(const char* reason, uint64_t offset) {
        result_.ok = false;
        result_.reason = reason;
        // Offsets are summed in 64 bits and may exceed the result's field, so they saturate rather
        // than wrap to a misleading small number.
        result_.offset = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX));
        return result_;
    }
    bool Fault(const char* reason, uint64_t offset) {
        Fail(reason, offset);
        return false;
    }

    // Every link forward, 4-aligned and leaving room for the next record's header.
    bool WalkChain() {
        uint64_t at = kRootSpriteOffset;
        for (;;) {
            // The eight bytes are the record's code and its link. As an offset is stored only
            // after this test, later passes can read both without testing again.
            if (at + 8 > size_) return Fault("offset past the end", at);
            chain_.push_back(static_cast<uint32_t>(at));
            const int32_t link = LoadS32(d_ + at + layout::kNext);
            if (link == 0) return true;
            if (link < 0) return Fault("link backward", at);
            if (link % 4 != 0) return Fault("link misaligned", at);
            // A link of 4 passes the alignment test but would land on this record's own link
            // field. The minimum of 8 also makes each step advance, so the walk must end and the
            // stored offsets are strictly ascending, which the binary search in OnChain needs.
            if (link < 8) return Fault("link inside its own record", at);
            at += static_cast<uint32_t>(link);
        }
    }

    uint32_t RecordEnd(size_t i) const {
        return i + 1 < chain_.size() ? chain_[i + 1] : static_cast<uint32_t>(size_);
    }

    bool Id(uint32_t id, uint32_t offset) {
        if (id > header_.highestCharacterId) return Fault("character id above the header's", offset);
        return true;
    }

    bool Terminated(uint32_t from, uint32_t end) const {
        // The comparison comes first because the unsigned difference would wrap if the start lay
        // past the end.
        return from < end && std::memchr(d_ + from, 0, end - from) != nullptr;
    }

    bool Fits(uint32_t offset, uint32_t end, uint32_t minimum) {
        if (end - offset < minimum) return Fault("record shorter than its fields", offset);
        return true;
    }

    // An action stream from `at` that must end (with its u16 zero) before `end`.
    bool CheckStream(uint32_t at, uint32_t end) {
        // Codes below 0x80 are two bytes with no payload; the others add a 16-bit length and that
        // many bytes. Bounds are compared in 64 bits so that a sum near the 32-bit limit cannot
        // wrap and pass.
        for (;;) {
            if (uint64_t{at} + 2 > end) return Fault("action stream without end", at);
            const uint16_t code = LoadU16(d_ + at);
            if (code == 0) return true;
            if (code < 0x80) {
                at += 2;
                continue;
            }
            if (uint64_t{at} + 4 > end) return Fault("action payload past the end", at);
            const uint32_t length = LoadU16(d_ + at + 2);
            const uint32_t payload = at + 4;
            if (uint64_t{payload} + length > end) return Fault("action payload past the end", at);
            if (!CheckPayload(code, payload, length, at)) return false;
            at += 4 + 2 * (length / 2);
        }
    }

    // Tests what a known action needs from its payload. Other codes are accepted as they are,
    // because the caller has already made sure that the payload lies inside the stream.
    bool CheckPayload(uint16_t code, uint32_t payload, uint32_t length, uint32_t action) {
        const uint32_t end = payload + length;
        switch (code) {
            case kActionPush: {
                uint32_t q = payload;
                // An item is a type byte followed by a zero-terminated string for type 0, or by
                // four bytes for other types. A payload of 9 bytes can hold the string "ab" (1 +
                // 3) and one value (1 + 4). A single byte left over is tolerated.
                while (end - q >= 2) {
                    const uint8_t type = d_[q++];
                    if (type == 0) {
                        const void* zero = std::memchr(d_ + q, 0, end - q);
                        if (!zero) return Fault("Push item past L", action);
                        q = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - d_) + 1;
                    } else {
                        if (end - q < 4) return Fault("Push item past L", action);
                        q += 4;
                    }
                }
                return true;
            }
            case kActionGotoFrame:
            case kActionWaitForFrame2:
            case kActionJump:
            case kActionIf:
                if (length < 2) return Fault("action payload too short", action);
                return true;
            case kActionGotoFrame2:
                if (length < 1) return Fault("action payload too short", action);
                return true;
            case kActionSetTarget:
            case kActionGotoLabel:
                if (!Terminated(payload, end)) return Fault("unterminated string", action);
                return true;
            case kActionGetURL: {
                // Two strings lie back to back, so the search for the second starts just behind
                // the zero of the first. If that zero is the payload's last byte, the second
                // string is missing and the record is refused.
                const void* zero = length ? std::memchr(d_ + payload, 0, length) : nullptr;
                if (!zero) return Fault("unterminated string", action);
                const uint32_t second = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - d_) + 1;
                if (!Terminated(second, end)) return Fault("unterminated string", action);
                return true;
            }
            default:
                return true;
        }
    }

    bool CheckButton(uint32_t o, uint32_t end) {
        const uint64_t list = uint64_t{o} + 4 + LoadU32(d_ + o + layout::kButtonConditions);
        // The list may not start inside the fixed fields, and its first entry needs a four-byte
        // head.
        if (list < uint64_t{o} + kMinButton || list + 4 > end) return Fault("offset past the end", o);
        uint32_t entry = static_cast<uint32_t>(list);
        for (;;) {
            if (uint64_t{entry} + 4 > end) return Fault("offset past the end", entry);
            const uint32_t distance = LoadU16(d_ + entry);
            uint32_t streamEnd = end;
            if (distance != 0) {
                // The distance leads from this entry to the next, and 6 is the least that holds
                // the head and an empty stream's two zero bytes. An entry at 100 with distance 12
                // has its stream checked from 104 to 112, and the next head must fit in 112 to
                // 116. A distance of 0 marks the last entry, whose stream may run to the end of
                // the record.
                if (distance % 2 != 0 || distance < 6 || uint64_t{entry} + distance + 4 > end)
                    return Fault("condition entry link off the record", entry);
                streamEnd = entry + distance;
            }
            if (!CheckStream(entry + 4, streamEnd)) return false;
            if (distance == 0) return true;
            entry += distance;
        }
    }

    // In each case the size test stands left of the reads that rely on it, and && stops at the
    // first failure; swapping them would read past a short record. Codes not listed pass without a
    // test.
    bool CheckRecord(size_t i) {
        const uint32_t o = chain_[i];
        const uint32_t end = RecordEnd(i);
        const uint32_t code = LoadU32(d_ + o);
        switch (code) {
            case kTagCodeSetBG:
                return Fits(o, end, kMinSetBG);
            case kTagCodeRemoveObj:
                return Fits(o, end, kMinRemoveObj);
            case kTagCodeStartSound:
                return Fits(o, end, kMinStartSound) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeSound:
                return Fits(o, end, kMinSound) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeBitmap:
                return Fits(o, end, kMinBitmap) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeBitmapShared:
                return Fits(o, end, kMinBitmapShared) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeFont:
                // The first size test makes the count at byte 10 readable, and the second adds 8
                // bytes for each counted entry: a count of 3 asks for 1112 + 24 = 1136 bytes.
                return Fits(o, end, kMinFont) && Fits(o, end, kMinFont + 8u * LoadU16(d_ + o + 10)) &&
                       Id(LoadU16(d_ + o + 8), o) && Id(LoadU32(d_ + o + layout::kFontBitmap), o);
            case kTagCodeShape:
                return Fits(o, end, kMinShape) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeMorph:
                return Fits(o, end, kMinMorph) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeText:
                return Fits(o, end, kMinText) && Id(LoadU32(d_ + o + 8), o);
            case kTagCodeEdit:
                if (!Fits(o, end, kMinEdit) || !Id(LoadU32(d_ + o + 8), o)) return false;
                // The variable name must end within its fixed space, while the text may use the
                // rest of the record.
                if (!Terminated(o + layout::kEditVariable, o + kEditVariableEnd) ||
                    !Terminated(o + layout::kEditText, end))
                    return Fault("unterminated string", o);
                return true;
            case kTagCodeButton:
                return Fits(o, end, kMinButton) && Id(LoadU32(d_ + o + 8), o) && CheckButton(o, end);
            case kTagCodeFrameLabel:
                if (!Terminated(o + layout::kLabelText, end)) return Fault("unterminated label", o);
                return true;
            case kTagCodeActions:
                return CheckStream(o + layout::kActionStream, end);
            case kTagCodePlaceObj: {
                if (!Fits(o, end, layout::kPlaceParts)) return false;
                // The flags decide which fields exist, so the size is tested twice: once to read
                // the flags, then for the fields they announce.
                const PlaceObjParts parts = PlaceObjLayout(LoadU16(d_ + o + layout::kPlaceFlags));
                if (!Fits(o, end, parts.end)) return false;
                if (parts.characterId && !Id(LoadU16(d_ + o + parts.characterId), o)) return false;
                if (parts.name && !Terminated(o + parts.name, end)) return Fault("unterminated string", o);
                return true;
            }
            default:
                return true;
        }
    }

    // Whether `target` is a tag of the chain strictly after `after` and no later than `last`.
    bool OnChain(uint64_t target, uint32_t after, uint32_t last) const {
        // Must precede the narrowing below. A negative sum arrives here as a huge unsigned value
        // and is refused by the upper limit instead of being cut to a plausible offset.
        if (target <= after || target > last) return false;
        return std::binary_search(chain_.begin(), chain_.end(), static_cast<uint32_t>(target));
    }

    bool CloseSprite(const OpenSprite& sprite, size_t endIndex) {
        const uint32_t endOffset = chain_[endIndex];
        // Counting starts at 1 because slot 0 of this array is the after-link. Entries are signed
        // distances from the sprite's start, and each must lead to a tag behind the sprite and no
        // later than its End.
        for (uint32_t n = 1; n <= sprite.frames; ++n) {
            const uint32_t at = sprite.offset + layout::kSpriteAfter + 4 * n;
            const uint64_t target = int64_t{sprite.offset} + LoadS32(d_ + at);
            if (!OnChain(target, sprite.offset, endOffset)) return Fault("frame entry off the chain", at);
        }
        // The main timeline has no enclosing one, so its after-link is not tested.
        if (sprite.index == 0) return true;
        // A nested sprite's after-link names the tag that follows its End in the enclosing timeline.
        const uint64_t after = int64_t{sprite.offset} + LoadS32(d_ + sprite.offset + layout::kSpriteAfter);
        if (endIndex + 1 >= chain_.size() || after != chain_[endIndex + 1])
            return Fault("sprite end link off the chain", sprite.offset);
        return true;
    }

    bool OpenSpriteAt(size_t i, std::vector<OpenSprite>& open) {
        const uint32_t o = chain_[i];
        if (!Fits(o, RecordEnd(i), layout::kSpriteFrames)) return false;
        const uint32_t frames = LoadU16(d_ + o + layout::kSpriteFrameCount);
        // The whole frame table must fit before the sprite is pushed, since CloseSprite later
        // reads it without a size test.
        if (!Fits(o, RecordEnd(i), layout::kSpriteFrames + 4 * frames)) return false;
        if (!Id(LoadU32(d_ + o + 8), o)) return false;
        open.push_back({static_cast<uint32_t>(i), o, frames});
        return true;
    }

    // Sprites nest like brackets: a sprite record opens a timeline and an End closes the innermost
    // one. The sequence sprite, sprite, End, End gives depths 1, 2, 1, 0, and a tag found at depth
    // 0 is a fault.
    bool CheckTimelines() {
        if (LoadU32(d_ + kRootSpriteOffset) != kTagCodeSprite)
            return Fault("root record is not a sprite", kRootSpriteOffset);
        std::vector<OpenSprite> open;
        if (!OpenSpriteAt(0, open)) return false;
        for (size_t i = 1; i < chain_.size(); ++i) {
            const uint32_t code = LoadU32(d_ + chain_[i]);
            if (open.empty()) return Fault("tag after the main timeline's End", chain_[i]);
            if (code == kTagCodeSprite) {
                if (!OpenSpriteAt(i, open)) return false;
                continue;
            }
            // Frames of nested sprites are counted along with those of the main timeline.
            if (code == kTagCodeShowFrame) ++result_.showFrames;
            if (code == kTagCodeEnd) {
                const OpenSprite sprite = open.back();
                open.pop_back();
                // Frame tables can be tested only now, when the End that limits their targets is
                // known.
                if (!CloseSprite(sprite, i)) return false;
                if (open.empty()) result_.lastTag = chain_[i];
                continue;
            }
            if (!CheckRecord(i)) return false;
        }
        if (!open.empty()) return Fault("no End", open.back().offset);
        return true;
    }

    const uint8_t* d_;
    size_t size_;
    MovieHeader header_;
    MovieCheck result_;
    // Offsets of the records in file order, the root sprite first.
    std::vector<uint32_t> chain_;
};

}  // namespace

// The tag array may be null when only the verdict is wanted. It is filled after both passes
// succeed, so a failed check leaves it untouched.
MovieCheck CheckMovie(const uint8_t* data, size_t size, CheckedTag* tags, uint32_t capacity) {
    if (!data) {
        MovieCheck none;
        none.reason = "no data";
        return none;
    }
    // Offsets are 32-bit: a larger resource is not a movie.
    if (size > UINT32_MAX - 8) {
        MovieCheck none;
        none.reason = "resource larger than 4 GB";
        return none;
    }
    return Checker(data, size).Run(tags, capacity);
}

}  // namespace flash
