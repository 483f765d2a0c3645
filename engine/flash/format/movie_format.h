// The movie resource ("VMF"): a little-endian image of 4-byte aligned tag records chained by relative
// links, checked whole before a player uses any of it. The resource is read in place and never written:
// what a player keeps per tag (its class, its next tag, the handles the host binds) lives in the player's
// side table, keyed by the record's offset. Every read goes through the unaligned-safe loaders below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace flash {

inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline int16_t LoadS16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t LoadS32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float LoadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr uint32_t kMovieHeaderSize = 72;
constexpr uint32_t kChecksummedBytes = 68;
constexpr uint32_t kRootSpriteOffset = 72;
constexpr uint8_t kSupportedMajor = 2;
constexpr uint16_t kSupportedMinor = 8;
// A frame label is stored whole (zero-terminated) but found by its first 63 characters, in any case.
constexpr size_t kLabelCompareChars = 63;

// The header fields a player reads; the other bytes are carried as they are.
struct MovieHeader {
    uint8_t majorVersion = 0;
    uint16_t minorVersion = 0;
    float stageWidth = 0.0f;   // twips
    float stageHeight = 0.0f;  // twips
    uint16_t frameRate = 0;    // frames per second
    uint16_t highestCharacterId = 0;
    uint16_t displayEntries = 0;
    uint16_t spriteInstances = 0;
    uint32_t checksum = 0;
};

// A stage size in twips rounded down to whole pixels (20 twips each), in twips. The header's float is
// the movie's own: a NaN is no stage (0), and a size beyond a 32-bit pixel count is held at that count.
float StageWholePixels(float twips);

// False when fewer than the header's 72 bytes are given.
bool ReadMovieHeader(const uint8_t* data, size_t size, MovieHeader* header);
bool HasMovieMagic(const uint8_t* data, size_t size);
// The CRC-32 of bytes 0 to 67 against the stored one (false on a short buffer).
bool MovieChecksumMatches(const uint8_t* data, size_t size);

// Tag codes as they are stored.
enum TagCode : uint32_t {
    kTagCodeEnd = 0,
    kTagCodeShowFrame = 1,
    kTagCodeShape = 2,
    kTagCodeButton = 7,
    kTagCodeSetBG = 9,
    kTagCodeFont = 10,
    kTagCodeText = 11,
    kTagCodeActions = 12,
    kTagCodeSound = 14,
    kTagCodeStartSound = 15,
    kTagCodeBitmap = 20,
    kTagCodePlaceObj = 26,
    kTagCodeRemoveObj = 28,
    kTagCodeEdit = 37,
    kTagCodeSprite = 39,
    kTagCodeFrameLabel = 43,
    kTagCodeMorph = 46,
    kTagCodeBitmapShared = 64,
};

// Record layouts: offsets from the start of a tag record.
namespace layout {
constexpr uint32_t kCode = 0;
constexpr uint32_t kNext = 4;
constexpr uint32_t kCharacterId = 8;
constexpr uint32_t kSpriteFrameCount = 12;
constexpr uint32_t kSpriteDepthCapacity = 14;
constexpr uint32_t kSpriteAfter = 16;
constexpr uint32_t kSpriteFrames = 20;  // frame n (from 1) at 16 + 4n
constexpr uint32_t kPlaceDepth = 8;
constexpr uint32_t kPlaceFlags = 10;
constexpr uint32_t kPlaceParts = 12;
constexpr uint32_t kRemoveDepth = 8;
constexpr uint32_t kSetBGColour = 8;
constexpr uint32_t kLabelText = 8;
constexpr uint32_t kActionStream = 8;
constexpr uint32_t kSoundWords = 12;  // two u32 at 12 and 16
constexpr uint32_t kBitmapWidth = 12;
constexpr uint32_t kBitmapHeight = 16;
constexpr uint32_t kBitmapRegion = 20;
constexpr uint32_t kBitmapTexture = 36;
constexpr uint32_t kBitmapSharedKey = 40;
constexpr uint32_t kFontBitmap = 12;
constexpr uint32_t kEditFlags = 46;
constexpr uint32_t kEditState = 47;
constexpr uint32_t kEditVariable = 50;
constexpr uint32_t kEditText = 120;
constexpr uint32_t kButtonConditions = 16;
}  // namespace layout

// Flags of a PlaceObj record.
enum PlaceFlags : uint16_t {
    kPlaceMove = 0x0001,
    kPlaceCharacter = 0x0002,
    kPlaceMatrix = 0x0004,
    kPlaceColorTransform = 0x0008,
    kPlaceRatio = 0x0010,
    kPlaceName = 0x0020,
    kPlaceClipDepth = 0x0040,
    kPlaceRotateSkew = 0x0080,
    kPlaceScale = 0x0100,
    kPlaceTranslate = 0x0200,
};

// Where each optional part of a PlaceObj record lies (0 when absent), worked out from its flags.
struct PlaceObjParts {
    uint32_t characterId = 0;
    uint32_t scale = 0;
    uint32_t rotateSkew = 0;
    uint32_t translate = 0;
    uint32_t colorTransform = 0;
    uint32_t ratio = 0;
    uint32_t clipDepth = 0;
    uint32_t name = 0;
    uint32_t end = 0;  // the first byte after the fixed-size parts (the name's start when it has one)
};
PlaceObjParts PlaceObjLayout(uint16_t flags);

// Action streams: a u16 code; from 0x80 on, a u16 payload length L and the payload; the next action
// starts 4 + 2 * (L / 2) bytes on. A u16 zero ends the stream.
constexpr uint16_t kActionPush = 0x96;
constexpr uint16_t kActionGotoFrame = 0x81;
constexpr uint16_t kActionGetURL = 0x83;
constexpr uint16_t kActionSetTarget = 0x8B;
constexpr uint16_t kActionGotoLabel = 0x8C;
constexpr uint16_t kActionWaitForFrame2 = 0x8D;
constexpr uint16_t kActionJump = 0x99;
constexpr uint16_t kActionIf = 0x9D;
constexpr uint16_t kActionGotoFrame2 = 0x9F;

// One tag of a checked movie, in chain order.
struct CheckedTag {
    uint32_t offset;
    uint32_t next;  // offset of the next tag; 0 for the last
    uint32_t code;
};

// The verdict of CheckMovie: ok, or the first fault found and the offset where it lies.
struct MovieCheck {
    bool ok = false;
    const char* reason = "";
    uint32_t offset = 0;
    uint32_t tagCount = 0;
    uint32_t showFrames = 0;
    uint32_t lastTag = 0;  // the main timeline's End
};

// Checks the whole tag chain of a movie whose header has passed its magic, checksum and version checks:
// every link forward, 4-aligned and inside; each record's fields inside the record; every timeline closed
// by its End, each sprite's after-link and frame entries on the chain inside its own content; labels,
// names and strings terminated; character ids within the header's; action streams ended, with every
// payload (and every Push item) inside its action. `tags`, when given, receives tagCount entries (the
// caller sizes it by a first call without it).
MovieCheck CheckMovie(const uint8_t* data, size_t size, CheckedTag* tags = nullptr, uint32_t capacity = 0);

}  // namespace flash
