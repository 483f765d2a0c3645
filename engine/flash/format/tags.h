// The run-time classes of a movie's tags. A tag's record stays in the read-only resource; what a player
// keeps of it (its class, its next tag, the handles the host binds, the edit state) is the TagState of the
// player's side table, found by the record's offset. So one loaded resource serves several players.
#pragma once

#include <cstdint>

namespace flash {

class Player;
class BaseTag;
struct Matrix;

// A player's state of one tag record.
struct TagState {
    uint32_t offset = 0;           // of the record in the movie
    uint32_t next = 0;             // offset of the next tag of the chain; 0 for the last
    const BaseTag* tag = nullptr;  // the class of the record's code
    uintptr_t handle = 0;          // Bitmap: the texture (word 36); Sound: the sound handle (word 12)
    uintptr_t second = 0;          // Sound: word 16; Edit: the resolved font (word 112)
    uintptr_t third = 0;           // Edit: the font's glyph bitmap (word 116)
    uint8_t editState = 0;         // Edit: the byte at 47
};

// Type values as the tags answer them.
enum TagType : uint32_t {
    kTypeEnd = 0,
    kTypeShowFrame = 1,
    kTypeShape = 2,
    kTypeRemoveObj = 5,
    kTypeButton = 7,
    kTypeSetBG = 9,
    kTypeFont = 10,
    kTypeText = 11,
    kTypeActions = 12,
    kTypeSound = 14,
    kTypeStartSound = 15,
    kTypeBitmap = 20,
    kTypePlaceObj = 26,
    kTypeEdit = 37,
    kTypeSprite = 39,
    kTypeFrameLabel = 43,
    kTypeMorph = 46,
    kTypeBitmapShared = 64,
    kTypeDummy = 999,
};

class BaseTag {
  public:
    virtual ~BaseTag() = default;
    // Once when the movie is read, and once when it is destroyed.
    virtual void OnLoad(Player& player, TagState& state) const;
    virtual void OnUnload(Player& player, TagState& state) const;
    virtual uint32_t GetType() const = 0;
    // Reached on the timeline of the player's current clip, whose cursor already names the next tag:
    // true goes on with it, false ends the clip's frame. Definitions enter the dictionary, display tags
    // change the clip's list, Actions queue their stream (timeline.cpp).
    virtual bool Execute(Player& player, TagState& state) const;
};

template <uint32_t Type>
class TypedTag : public BaseTag {
  public:
    uint32_t GetType() const override { return Type; }
};

class TagEnd final : public TypedTag<kTypeEnd> {};
class TagShowFrame final : public TypedTag<kTypeShowFrame> {};
class TagShape final : public TypedTag<kTypeShape> {};
class TagButton final : public TypedTag<kTypeButton> {};
class TagSetBG final : public TypedTag<kTypeSetBG> {};
class TagFont final : public TypedTag<kTypeFont> {};
class TagText final : public TypedTag<kTypeText> {};
class TagActions final : public TypedTag<kTypeActions> {};
class TagStartSound final : public TypedTag<kTypeStartSound> {};
class TagPlaceObj final : public TypedTag<kTypePlaceObj> {};
class TagRemoveObj final : public TypedTag<kTypeRemoveObj> {};
class TagSprite final : public TypedTag<kTypeSprite> {};
class TagFrameLabel final : public TypedTag<kTypeFrameLabel> {};
class TagMorph final : public TypedTag<kTypeMorph> {
  public:
    // Merges every vertex of the morph's triangles, strips and lines, blended toward its end shape by
    // `ratio` (0 .. 65535) and transformed by `m`, into `box` (xmin, xmax, ymin, ymax; empty while
    // xmin > xmax). Stops at the first command it cannot read, as drawing does.
    static void AccumulateBounds(const Player& player, const TagState& state, const Matrix& m, uint32_t ratio,
                                 float box[4]);
};
class TagDummy final : public TypedTag<kTypeDummy> {};

class TagSound final : public TypedTag<kTypeSound> {
  public:
    // Clears both handle words and enters the tag into the dictionary.
    void OnLoad(Player& player, TagState& state) const override;
    void OnUnload(Player& player, TagState& state) const override;
};

class TagBitmap : public BaseTag {
  public:
    // Enters the tag into the dictionary, so that the host can bind its texture before any frame runs.
    void OnLoad(Player& player, TagState& state) const override;
    uint32_t GetType() const override { return kTypeBitmap; }
};

class TagBitmapShared final : public TagBitmap {
  public:
    uint32_t GetType() const override { return kTypeBitmapShared; }
};

class TagEdit final : public TypedTag<kTypeEdit> {
  public:
    // The edit state becomes 1 in simple rendering for a field flagged 0x08, else 0; font words cleared.
    void OnLoad(Player& player, TagState& state) const override;
};

// The class of a stored code; codes the player does not know give TagDummy.
const BaseTag& TagClassForCode(uint32_t code);

}  // namespace flash
