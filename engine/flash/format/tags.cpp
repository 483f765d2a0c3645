/*
 * Supplies the load and unload hooks of the tag classes and picks the class object for a stored
 * tag code. Load hooks read the tag's record through the player and leave their results in the
 * player's own TagState and dictionary. The class objects are const and shared between players, so
 * nothing that belongs to one movie may be kept in them. A tag without a hook of its own falls
 * back to the empty BaseTag ones.
 */
#include "engine/flash/format/tags.h"

#include "engine/flash/format/movie_format.h"
#include "engine/flash/player/player.h"

namespace flash {

namespace {

// A checked movie's definition ids are within the dictionary; the test stays for players built by hand.
void EnterIntoDictionary(Player& player, uint32_t id, TagState& state) {
    // The dictionary keeps the address of the state, so the state must stay where it is; a second
    // definition with the same id replaces the first.
    if (id < player.dictionarySize) player.dictionary[id] = &state;
}

}  // namespace

void BaseTag::OnLoad(Player& player, TagState& state) const {
    (void)player;
    (void)state;
}

void BaseTag::OnUnload(Player& player, TagState& state) const {
    (void)player;
    (void)state;
}

void TagSound::OnLoad(Player& player, TagState& state) const {
    state.handle = 0;
    state.second = 0;
    EnterIntoDictionary(player, LoadU32(player.Record(state) + layout::kCharacterId), state);
}

void TagSound::OnUnload(Player& player, TagState& state) const {
    (void)player;
    state.handle = 0;
    state.second = 0;
}

// TagBitmapShared inherits this, so bitmaps of both codes are found by character id.
void TagBitmap::OnLoad(Player& player, TagState& state) const {
    EnterIntoDictionary(player, LoadU32(player.Record(state) + layout::kCharacterId), state);
}

void TagEdit::OnLoad(Player& player, TagState& state) const {
    const uint8_t flags = player.Record(state)[layout::kEditFlags];
    // Both conditions are needed: in simple rendering flags 0x0A give 1 and flags 0x02 give 0;
    // outside it both give 0.
    state.editState = (player.config.simpleRendering && (flags & 0x08)) ? 1 : 0;
    state.second = 0;
    state.third = 0;
}

const BaseTag& TagClassForCode(uint32_t code) {
    // Built once, on the first call, and alive until the program ends, so a TagState can hold a
    // plain pointer to its class.
    static const TagEnd kEnd;
    static const TagShowFrame kShowFrame;
    static const TagShape kShape;
    static const TagButton kButton;
    static const TagSetBG kSetBG;
    static const TagFont kFont;
    static const TagText kText;
    static const TagActions kActions;
    static const TagSound kSound;
    static const TagStartSound kStartSound;
    static const TagBitmap kBitmap;
    static const TagPlaceObj kPlaceObj;
    static const TagRemoveObj kRemoveObj;
    static const TagEdit kEdit;
    static const TagSprite kSprite;
    static const TagFrameLabel kFrameLabel;
    static const TagMorph kMorph;
    static const TagBitmapShared kBitmapShared;
    static const TagDummy kDummy;
    switch (code) {
        case kTagCodeEnd:
            return kEnd;
        case kTagCodeShowFrame:
            return kShowFrame;
        case kTagCodeShape:
            return kShape;
        case kTagCodeButton:
            return kButton;
        case kTagCodeSetBG:
            return kSetBG;
        case kTagCodeFont:
            return kFont;
        case kTagCodeText:
            return kText;
        case kTagCodeActions:
            return kActions;
        case kTagCodeSound:
            return kSound;
        case kTagCodeStartSound:
            return kStartSound;
        case kTagCodeBitmap:
            return kBitmap;
        case kTagCodePlaceObj:
            return kPlaceObj;
        case kTagCodeRemoveObj:
            return kRemoveObj;
        case kTagCodeEdit:
            return kEdit;
        case kTagCodeSprite:
            return kSprite;
        case kTagCodeFrameLabel:
            return kFrameLabel;
        case kTagCodeMorph:
            return kMorph;
        case kTagCodeBitmapShared:
            return kBitmapShared;
        default:
            return kDummy;
    }
}

}  // namespace flash
