// Buttons: hit rectangles with condition actions. Once per frame advance the player gives the pending key
// to the first visible button bound to it (bottom first), then moves every visible button through its
// states against the pointer (top first, so the upper of two overlapping buttons takes the hit) and runs
// the actions of each transition.
#include <cmath>

#include "engine/flash/actions/actions.h"
#include "engine/flash/drawing/draw.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"

namespace flash {

namespace {

constexpr uint32_t kButtonFlags = 12;
constexpr uint32_t kButtonHitCharacter = 24;
constexpr uint32_t kButtonHitMatrix = 28;
constexpr uint32_t kMenuItem = 0x1;
// The low nine bits of a condition word select transitions and the seven above them hold a key:
// 0x0401 is key 2 together with transition 0x1.
constexpr uint32_t kTransitionBits = 0x1FF;

// Visits every button of the visible clips, with the button's clip current. Bottom first walks each list
// in ascending depth, top first in descending depth; a clip's own list is visited where the clip stands.
// The lists may change under a button's actions: each step finds its next entry again by depth, and a
// clip released meanwhile ends its part of the walk.
template <class F>
void WalkButtons(Player& player, bool topFirst, F&& visit) {
    // One clip being walked. The instance id is remembered because a clip object can be released
    // and used again for another instance while the actions of its buttons run.
    struct Level {
        Sprite* clip;
        uint32_t instanceId;
        int64_t lastDepth;  // the depth visited last; -1 (or past the end, top first) before the first
    };
    Level stack[kMaxClipNesting + 1];
    int count = 0;
    if (!(player.root.flags & kClipVisible)) return;
    // The start values lie outside the range of 32-bit depths, so the first step accepts the
    // highest or the lowest entry alike.
    stack[count++] = {&player.root, player.root.instanceId, topFirst ? INT64_MAX : -1};
    while (count > 0) {
        Level& level = stack[count - 1];
        Sprite* clip = level.clip;
        // Tested again at each step, before the display list is touched, since the last visit may
        // have released the clip.
        if (!clip->definition || clip->instanceId != level.instanceId) {
            --count;
            continue;
        }
        DisplayEntry* next = nullptr;
        // The list can only be followed upward, so top first keeps the last entry still below the
        // previous depth: depths 1, 4, 9 are visited as 9, 4, 1.
        if (topFirst) {
            for (DisplayEntry* e = clip->displayList.first;
                 e && static_cast<int64_t>(e->depth) < level.lastDepth; e = e->next)
                next = e;
        } else {
            for (DisplayEntry* e = clip->displayList.first; e; e = e->next)
                if (static_cast<int64_t>(e->depth) > level.lastDepth) {
                    next = e;
                    break;
                }
        }
        if (!next) {
            --count;
            continue;
        }
        // Stored before the visit, so the walk can resume from the depth even if this entry is
        // gone afterwards.
        level.lastDepth = next->depth;
        DisplayComponent* instance = next->instance;
        if (!instance) continue;
        if (instance->IsButton()) {
            player.currentClip = clip;
            // A visitor that answers false ends the whole walk, not just this clip's part.
            if (!visit(*static_cast<Button*>(instance))) return;
            continue;
        }
        auto* child = static_cast<Sprite*>(instance);
        // A hidden clip hides its buttons too. The count test keeps the push inside the stack;
        // clips nested deeper are skipped.
        if (!(child->flags & kClipVisible) || count > kMaxClipNesting) continue;
        stack[count++] = {child, child->instanceId, topFirst ? INT64_MAX : -1};
    }
}

}  // namespace

void Button::Init(Sprite* parentClip, DisplayEntry* placed, EntryPool* pool) {
    (void)pool;
    parent = parentClip;
    // Points into the display entry rather than copying, so later moves of the entry reach the hit
    // test. The entry must outlive this use, which Reset ends.
    worldMatrix = placed ? &placed->world.matrix : nullptr;
    creationFrame = parentClip ? parentClip->currentFrame : 1;
    state = kIdle;
}

void Button::Reset() {
    parent = nullptr;
    // A null definition marks the button as released; the action loops and UpdatePointer test it.
    definition = nullptr;
    worldMatrix = nullptr;
    cacheLink = nullptr;
    state = kIdle;
    creationFrame = 0;
    depth = UINT32_MAX;
}

// Computes the axis-aligned box around the hit shape's transformed bounds, as xmin, xmax, ymin,
// ymax. On failure the box stays inverted (0 to -1), which contains no point.
bool Button::GetHitRect(const Player& player, float box[4]) const {
    box[0] = 0.0f;
    box[1] = -1.0f;
    box[2] = 0.0f;
    box[3] = -1.0f;
    if (!definition) return false;
    const uint8_t* record = player.Record(*definition);
    const TagState* hit = player.Character(LoadU16(record + kButtonHitCharacter));
    // Only a plain shape can serve as the hit area; a missing character or another type leaves the
    // button without one.
    if (!hit || hit->tag->GetType() != kTypeShape) return false;
    Matrix m;
    m.sx = LoadF32(record + kButtonHitMatrix);
    m.sy = LoadF32(record + kButtonHitMatrix + 4);
    m.r0 = LoadF32(record + kButtonHitMatrix + 8);
    m.r1 = LoadF32(record + kButtonHitMatrix + 12);
    m.tx = LoadF32(record + kButtonHitMatrix + 16);
    m.ty = LoadF32(record + kButtonHitMatrix + 20);
    if (worldMatrix) ConcatMatrix(m, *worldMatrix);
    const uint8_t* rect = player.Record(*hit) + 12;
    const float xs[2] = {LoadF32(rect), LoadF32(rect + 4)};
    const float ys[2] = {LoadF32(rect + 8), LoadF32(rect + 12)};
    bool first = true;
    // All four corners are needed because rotation or skew can make any of them the extreme. With
    // r0 = 1, r1 = -1 and no scale or translation, x 0..10 and y 0..4 become x -4..0 and y 0..10.
    for (float x : xs)
        for (float y : ys) {
            const float px = m.sx * x + m.r1 * y + m.tx;
            const float py = m.r0 * x + m.sy * y + m.ty;
            if (first) {
                box[0] = box[1] = px;
                box[2] = box[3] = py;
                first = false;
            } else {
                box[0] = std::fmin(box[0], px);
                box[1] = std::fmax(box[1], px);
                box[2] = std::fmin(box[2], py);
                box[3] = std::fmax(box[3], py);
            }
        }
    return true;
}

namespace {

// Calls f(condition word, stream, end) for each entry of the button's condition list, in record order.
template <class F>
void ForEachCondition(const Player& player, const TagState& definition, F&& f) {
    const uint8_t* record = player.Record(definition);
    const uint8_t* recordEnd = Actions::StreamEnd(player, record);
    // The stored offset counts from byte 4 of the record, so 16 means byte 20. The sum is 64-bit
    // so that a huge offset cannot wrap round to a small one.
    const uint64_t listOffset = uint64_t{4} + LoadU32(record + layout::kButtonConditions);
    if (listOffset + 4 > static_cast<uint64_t>(recordEnd - record)) return;
    const uint8_t* entry = record + listOffset;
    // The list was checked when the movie was read; the bounds stay for a record changed since.
    for (;;) {
        if (recordEnd - entry < 4) return;
        const uint32_t distance = LoadU16(entry);
        const uint32_t condition = LoadU16(entry + 2);
        // The distance includes the entry's own 4-byte head: 12 means 8 bytes of actions. Zero
        // marks the last entry, whose actions run to the record's end.
        const uint8_t* end = distance ? entry + distance : recordEnd;
        // Distances 1 to 3 would end the stream before it starts, so they stop the walk like one
        // that passes the record's end.
        if (end > recordEnd || end < entry + 4) return;
        if (!f(condition, entry + 4, end)) return;
        if (distance == 0) return;
        entry += distance;
    }
}

}  // namespace

void Button::RunConditionActions(Player& player, uint32_t mask) {
    if (!definition || mask == 0) return;
    Sprite* clip = parent;
    ForEachCondition(player, *definition, [&](uint32_t condition, const uint8_t* stream, const uint8_t* end) {
        if (condition & mask & kTransitionBits) {
            // Set again for each entry, so that every stream starts in the button's clip whatever
            // the previous one left current.
            player.currentClip = clip;
            Actions::Execute(player, stream, end);
        }
        return definition != nullptr;  // released by its own actions
    });
}

// Runs every entry bound to the key, not just the first, and answers whether there was one. Keys
// fit seven bits, so a key above 127 matches nothing.
bool Button::RunKeyActions(Player& player, uint32_t key) {
    if (!definition || key == 0) return false;
    bool ran = false;
    Sprite* clip = parent;
    ForEachCondition(player, *definition, [&](uint32_t condition, const uint8_t* stream, const uint8_t* end) {
        if ((condition >> 9) != 0 && (condition >> 9) == key) {
            player.currentClip = clip;
            Actions::Execute(player, stream, end);
            ran = true;
        }
        return definition != nullptr;
    });
    return ran;
}

void Button::UpdatePointer(Player& player, PointerState& pointer) {
    if (!definition) return;
    const bool menu = (player.Record(*definition)[kButtonFlags] & kMenuItem) != 0;
    // Takes the pointer from screen to movie units, the reverse of the mapping in DrawHitAreas:
    // screen x 330 with offset 10 and scale 0.5 gives 640. A zero scale counts as 1 to avoid the
    // division by zero.
    const float sx = player.scaleX != 0.0f ? player.scaleX : 1.0f;
    const float sy = player.scaleY != 0.0f ? player.scaleY : 1.0f;
    const float x = (pointer.x - player.offsetX) / sx;
    const float y = (pointer.y - player.offsetY) / sy;
    // Once a button higher up has taken the hit, those below see neither hit nor press, except the
    // one already recorded as hit.
    const bool eligible = pointer.noHitYet || pointer.hitButton == this;
    float box[4];
    const bool hit =
        eligible && GetHitRect(player, box) && x >= box[0] && x <= box[1] && y >= box[2] && y <= box[3];
    bool down, capturedByThis, free;
    if (!menu) {
        down = eligible && pointer.left;
        capturedByThis = pointer.captured == this;
        free = capturedByThis || pointer.captured == nullptr;
    } else {
        // A menu item answers to any of the three pointer buttons and never captures, so it has no
        // pressed-outside state.
        down = eligible && (pointer.left || pointer.second || pointer.third);
        capturedByThis = false;
        free = pointer.captured == nullptr;
    }
    (void)free;
    // Only the button holding the capture can be pressed outside; for others, leaving the hit area
    // means idle.
    const uint32_t wanted =
        hit ? (down ? kPressedInside : kOver) : (capturedByThis && down ? kPressedOutside : kIdle);
    // Pressing, dragging out, dragging back and releasing gives 0x4, 0x10, 0x20, 0x8. A pair not
    // listed changes nothing: an ordinary idle button entered with the pointer already held stays
    // idle until the release makes it over.
    uint32_t event = 0;
    const uint32_t old = state;
    if (old == kIdle && wanted == kOver) {
        state = kOver;
        event = 0x1;
    } else if (old == kOver && wanted == kIdle) {
        state = kIdle;
        event = 0x2;
    } else if (old == kOver && wanted == kPressedInside) {
        state = kPressedInside;
        event = 0x4;
    } else if (old == kPressedInside && wanted == kOver) {
        state = kOver;
        event = 0x8;
    } else if (!menu && old == kPressedOutside && wanted == kPressedInside && capturedByThis) {
        state = kPressedInside;
        event = 0x20;
    } else if (!menu && old == kPressedInside && wanted == kPressedOutside) {
        state = kPressedOutside;
        event = 0x10;
    } else if (!menu && old == kPressedOutside && wanted == kIdle && capturedByThis) {
        state = kIdle;
        event = 0x40;
    } else if (!menu && old == kPressedInside && wanted == kIdle) {
        // The pointer left and was released between two updates; this reports the same event as
        // dragging out.
        state = kIdle;
        event = 0x10;
    } else if (menu && old == kIdle && wanted == kPressedInside) {
        state = kPressedInside;
        event = 0x80;
    } else if (menu && old == kPressedInside && wanted == kIdle) {
        state = kIdle;
        event = 0x100;
    }
    if (!menu) {
        // The first button pressed inside takes the capture and keeps it while down holds. As down
        // includes eligibility, losing the hit to another button ends the capture as well as a
        // release does.
        if (state == kPressedInside && !capturedByThis && pointer.captured == nullptr)
            pointer.captured = this;
        if (!down && pointer.captured == this) pointer.captured = nullptr;
    }
    if (state != kIdle) pointer.lastState = state;
    if (hit) {
        // Claims the hit for the rest of this walk, which is why the top button must be updated
        // first.
        pointer.noHitYet = 0;
        pointer.hitButton = this;
    }
    // Comes last because the actions may release this button: state, capture and hit are settled
    // by now, and no member is touched afterwards.
    RunConditionActions(player, event);
}

void Player::ProcessKeyEvents() {
    if (key == 0) return;
    WalkButtons(*this, false, [&](Button& button) {
        // The key goes to one button only; if none is bound to it, it stays pending.
        if (!button.RunKeyActions(*this, key)) return true;
        key = 0;
        return false;
    });
    // The walk leaves the clip of the last visited button current.
    currentClip = &root;
}

void Player::DrawHitAreas() {
    if (!host) return;
    Sprite* const saved = currentClip;
    WalkButtons(*this, false, [&](Button& button) {
        float box[4];
        if (!button.GetHitRect(*this, box)) return true;
        uint8_t colour[4] = {0, 255, 0, 64};  // idle
        if (button.state == Button::kPressedOutside) {
            colour[1] = 0;
            colour[2] = 255;
        } else if (button.state == Button::kPressedInside) {
            colour[0] = 255;
            colour[1] = 0;
        } else if (button.state == Button::kOver) {
            colour[0] = 255;
        }
        // Skips the texture change when the white texture is already bound, as it is from the
        // second button on unless the host changes it.
        if (host->CurrentTexture() != host->WhiteTexture()) host->SetTexture(host->WhiteTexture());
        host->BeginDirect(kPrimitiveStrip, true);
        host->SetColor(colour);
        const float xs[4] = {box[0], box[1], box[1], box[0]}, ys[4] = {box[2], box[2], box[3], box[3]};
        for (int k = 0; k < 4; ++k)
            host->AddVertex({xs[k] * scaleX + offsetX, ys[k] * scaleY + offsetY, 0.0f, 0.0f});
        host->Flush();
        return true;
    });
    currentClip = saved;
}

void Player::ProcessPointerEvents() {
    if (!config.buttonsTakeInput || !pointer) return;
    WalkButtons(*this, true, [&](Button& button) {
        button.UpdatePointer(*this, *pointer);
        // Goes on after a hit, so that the buttons below can still leave their over or pressed
        // states.
        return true;
    });
    currentClip = &root;
}

}  // namespace flash
