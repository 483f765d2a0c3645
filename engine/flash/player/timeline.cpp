// Timelines: each clip runs the tags of its definition up to the end of its frame, placing, moving and
// removing characters on its display list; the actions its frame queued run at the frame end, and its
// children run their own timelines inside its frame. A goto records a target frame: the clip then seeks,
// forward through the tags or by a rewind and a replay from frame 1, passing the frames between without
// their actions or sounds. A rewind keeps the instances that existed at the target frame in the list's
// cache, so that the replay puts the same clips (with their frames, variables and script-set properties)
// back where the timeline places them again.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/flash/actions/actions.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"

namespace flash {

namespace {

// The instance is stale for the timeline when it was made after the owner's current frame.
bool MadeAfter(const DisplayComponent* instance, int32_t frame) {
    // Equal frames do not count as after: with a target of 4, an instance made on frame 4 is kept
    // for the replay and one made on frame 6 is released.
    return instance->creationFrame > frame;
}

bool IsDefinitionType(uint32_t type) {
    switch (type) {
        case kTypeShape:
        case kTypeMorph:
        case kTypeText:
        case kTypeEdit:
        case kTypeButton:
        case kTypeBitmap:
        case kTypeBitmapShared:
        case kTypeSound:
            return true;
        default:
            return false;
    }
}

// Runs the tags under the clip's cursor until one ends the frame. A timeline that never reaches a frame end
// (a definition whose frames hold no ShowFrame, a seek to a frame that does not exist) is stopped after a
// bound of tags and logged once.
void RunTags(Player& player, Sprite& clip) {
    const uint64_t bound = 4 * uint64_t{player.tagCount} + 64;
    uint64_t executed = 0;
    while (TagState* state = clip.cursor) {
        if (++executed > bound) {
            player.LogLimitOnce(kLimitTimeline, "Timeline of sprite %u makes no frame: stopped\n",
                                clip.definition ? LoadU32(player.Record(*clip.definition) + 8) : 0u);
            clip.seeking = 0;
            break;
        }
        // The cursor moves on before the tag executes because the tag may set it itself: End
        // restarts the clip, a sprite definition jumps over its body and a stopped clip returns to
        // its ShowFrame. Moving it afterwards would overwrite those.
        clip.cursor = player.Next(state);
        if (!state->tag->Execute(player, *state)) break;
        if (!clip.definition) break;  // released by its own actions
    }
}

// Calls f on every clip instance of the list, in depth order. The list may change under the call (an
// action removes a clip), so the next entry is found again by depth after each one.
template <class F>
void ForEachChild(Sprite& clip, F&& f) {
    DisplayEntry* e = clip.displayList.first;
    while (e) {
        // The depth is copied first because f may send the entry back to the pool. With depths 1,
        // 4 and 9, a call that removes 4 still continues at 9; an entry added meanwhile at 6 is
        // visited, one at 2 is not.
        const uint32_t depth = e->depth;
        if (e->instance && !e->instance->IsButton()) f(*static_cast<Sprite*>(e->instance));
        if (!clip.definition) return;
        e = clip.displayList.first;
        while (e && e->depth <= depth)
            e = e->next;
    }
}

// Rewinds the clip for a replay from frame 1.
void RestartTimeline(Player& player, Sprite& clip) {
    // Rewind reads targetFrame, so callers set it beforehand. It empties the display list, which
    // is why the placement count restarts at zero and the replay counts again.
    clip.displayList.Rewind(player);
    clip.placedCount = 0;
    clip.currentFrame = 1;
    clip.cursor = clip.FrameStart(player, 1);
}

}  // namespace

// ---- Tags ------------------------------------------------------------------------------------------

bool BaseTag::Execute(Player& player, TagState& state) const {
    Sprite* clip = player.currentClip;
    const uint8_t* record = player.Record(state);
    const uint32_t type = GetType();
    if (IsDefinitionType(type)) {
        const uint32_t id = LoadU32(record + layout::kCharacterId);
        if (id < player.dictionarySize) player.dictionary[id] = &state;
        return true;
    }
    switch (type) {
        case kTypeShowFrame:
            return clip ? clip->ShowFrame(player, state) : false;
        case kTypeEnd:
            // Returning true lets the run go on from the start of frame 1, so the tick that meets
            // the End plays the first frame instead of leaving the list empty.
            if (clip) clip->Loop(player);
            return true;
        case kTypePlaceObj:
            if (clip && clip->displayList.Place(player, record)) ++clip->placedCount;
            return true;
        case kTypeRemoveObj:
            // Only a removal that took a clip away counts: a removal of an empty depth would make the
            // clip believe it holds no children and stop advancing those it still has.
            if (clip && clip->displayList.Remove(player, LoadU16(record + layout::kRemoveDepth)))
                --clip->placedCount;
            return true;
        case kTypeSprite: {
            const uint32_t id = LoadU32(record + layout::kCharacterId);
            if (id < player.dictionarySize) player.dictionary[id] = &state;
            // The sprite's own tags follow its record in the same stream. Without this jump the
            // enclosing clip would run them as its own.
            if (clip) clip->cursor = player.SpriteAfter(state);
            return true;
        }
        case kTypeFont: {
            const uint32_t id = LoadU16(record + layout::kCharacterId);
            if (id < player.dictionarySize) player.dictionary[id] = &state;
            return true;
        }
        case kTypeSetBG:
            player.backgroundColour = LoadU32(record + layout::kSetBGColour);
            return true;
        case kTypeActions:
            if (clip && !clip->seeking) clip->QueueActions(player, record + layout::kActionStream);
            return true;
        case kTypeStartSound: {
            // A seeking clip passes its sounds by; a sound the game has given no handle stays silent.
            if (!clip || clip->seeking || player.config.soundsOff || !player.host) return true;
            const TagState* sound = player.Character(LoadU32(record + layout::kCharacterId));
            if (sound && sound->tag && sound->tag->GetType() == kTypeSound && sound->handle)
                player.host->PlayFrontEndSound(sound->handle, nullptr);
            return true;
        }
        default:
            return true;
    }
}

// ---- Clips -----------------------------------------------------------------------------------------

TagState* Sprite::FrameStart(const Player& player, int32_t frame) const {
    if (!definition) return nullptr;
    const uint8_t* record = player.Record(*definition);
    if (frameCount == 0) return player.Next(definition);
    if (frame < 1 || frame > static_cast<int32_t>(frameCount)) return nullptr;
    // The table holds offsets from the definition itself. Slot 0 leads to the tag after the
    // sprite, as SpriteAfter reads it, and frame n sits in slot n: frame 3 is read 12 bytes in.
    return player.FindTag(definition->offset +
                          static_cast<uint32_t>(LoadS32(record + layout::kSpriteAfter + 4 * frame)));
}

bool Sprite::QueueActions(Player& player, const uint8_t* stream) {
    if (!pendingActions || pendingCount >= pendingCapacity) {
        player.LogLimitOnce(kLimitPending, "More than %u action streams queued on a clip: stream dropped\n",
                            pendingCapacity);
        return false;
    }
    pendingActions[pendingCount++] = stream;
    return true;
}

void Sprite::Loop(Player& player) {
    // Must precede the restart: with target 1 the rewind caches the instances made on frame 1 and
    // releases the later ones, so clips placed there survive the loop with their state.
    targetFrame = 1;
    RestartTimeline(player, *this);
}

// With tick set the clip plays a frame. Without it the clip moves only to carry out a seek, and
// otherwise, if visible, passes the call down so that seeking descendants can do so. currentClip
// is saved and restored because tags act on whichever clip it names.
void Sprite::Advance(Player& player, bool tick) {
    if (!definition) return;
    Sprite* remembered = player.currentClip;
    player.currentClip = this;
    if (targetFrame == currentFrame) seeking = 0;
    if (seeking && targetFrame < currentFrame) {
        // A goto from 10 back to 4 restarts at 1; ShowFrame then passes frames 1 to 3, clears
        // seeking on reaching 4, and frame 4 runs with its actions. Target 1 has no frames to
        // pass, so seeking is dropped before the run.
        RestartTimeline(player, *this);
        if (targetFrame == 1) seeking = 0;
        RunTags(player, *this);
    } else if (tick || seeking) {
        RunTags(player, *this);
    } else if (flags & kClipVisible) {
        ForEachChild(*this, [&](Sprite& child) { child.Advance(player, false); });
    }
    player.currentClip = remembered;
}

// Returns true to let RunTags continue into the next frame and false to end the tick. Children
// tick first, then the clip's queued actions run, then children that those actions sent elsewhere
// catch up. Each step may release the clip or start a seek, hence the repeated tests.
bool Sprite::ShowFrame(Player& player, TagState& state) {
    if (seeking) {
        ++currentFrame;
        if (currentFrame >= targetFrame) seeking = 0;
        return true;
    }
    if (placedCount > 0)
        ForEachChild(*this, [&](Sprite& child) {
            child.Advance(player, true);
            player.currentClip = this;
        });
    if (!definition) return false;
    if (!seeking) {
        Actions::RunPending(player, *this);
        player.currentClip = this;
        if (!definition) return false;
    }
    if (!seeking) {
        if (placedCount > 0)
            ForEachChild(*this, [&](Sprite& child) {
                child.Advance(player, false);
                player.currentClip = this;
            });
        if (playState == kPlaying) {
            // The cursor already stands behind this ShowFrame, so between ticks a playing clip's
            // number is one ahead of the frame on screen. After showing frame 4 it holds 5, and a
            // goto to 4 is therefore a backward seek.
            ++currentFrame;
        } else {
            cursor = &state;  // a stopped clip runs the same frame end again on the next tick
        }
        return false;
    }
    // An action sent the clip elsewhere during this frame end, so the move starts in the same
    // tick. From frame 3, target 4 runs the next frame normally, target 7 passes 4 to 6 first, and
    // target 2 replays from frame 1.
    if (targetFrame < currentFrame) {
        RestartTimeline(player, *this);
        seeking = targetFrame != 1 ? 1 : 0;
    } else {
        ++currentFrame;
        seeking = targetFrame != currentFrame ? 1 : 0;
    }
    return true;
}

void Sprite::UpdateWorldTransform() {
    // Relies on the parent's world being current, so the walk goes from the top down. A child
    // clip's result is copied into its entry, where a reattached instance's worldMatrix points;
    // other entries combine their own local with this clip's world.
    world = parent ? ConcatTransform(local, parent->world) : local;
    for (DisplayEntry* e = displayList.first; e; e = e->next) {
        if (e->instance && !e->instance->IsButton()) {
            auto* child = static_cast<Sprite*>(e->instance);
            child->UpdateWorldTransform();
            e->world = child->world;
        } else {
            e->world = ConcatTransform(e->local, world);
        }
    }
}

int32_t Sprite::Level() const {
    int32_t level = 0;
    // A clip without a parent is level 0. The count stops at kMaxClipNesting + 2, which bounds the
    // walk whatever the parent chain holds.
    for (const Sprite* p = parent; p && level <= kMaxClipNesting + 1; p = p->parent)
        ++level;
    return level;
}

// Compares the two depths under the nearest clip both chains share. An entry at depth 7 inside a
// clip at depth 2 counts as 2, so it lies below a plain entry at depth 3 of the outer clip. Equal
// depths give false.
bool IsAbove(const DisplayEntry& a, const Sprite& clipA, const DisplayEntry& b, const Sprite& clipB) {
    const Sprite* ca = &clipA;
    const Sprite* cb = &clipB;
    uint32_t da = a.depth;
    uint32_t db = b.depth;
    int32_t la = ca->Level();
    int32_t lb = cb->Level();
    // Climb the longer chain, each step taking the depth of the clip left behind.
    for (; la > lb; --la) {
        da = ca->depth;
        ca = ca->parent;
    }
    for (; lb > la; --lb) {
        db = cb->depth;
        cb = cb->parent;
    }
    while (ca && cb && ca != cb) {
        da = ca->depth;
        db = cb->depth;
        ca = ca->parent;
        cb = cb->parent;
    }
    return da > db;
}

// ---- Display lists ---------------------------------------------------------------------------------

void DisplayList::CachePush(DisplayComponent* instance) {
    // Instances go in front, so when two share a depth CacheTake finds the one pushed last. The
    // instance must not already be in a cache list, because its single link is overwritten.
    instance->cacheLink = cacheFirst;
    cacheFirst = instance;
    ++cacheCount;
}

DisplayComponent* DisplayList::CacheTake(uint32_t at) {
    DisplayComponent** link = &cacheFirst;
    for (DisplayComponent* c = cacheFirst; c; link = &c->cacheLink, c = c->cacheLink) {
        if (c->depth != at) continue;
        *link = c->cacheLink;
        c->cacheLink = nullptr;
        --cacheCount;
        return c;
    }
    return nullptr;
}

void DisplayList::Unlink(DisplayEntry* entry) {
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        first = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
}

bool DisplayList::Place(Player& player, const uint8_t* record) {
    const uint32_t depth = LoadU16(record + layout::kPlaceDepth);
    const uint16_t placeFlags = LoadU16(record + layout::kPlaceFlags);
    if (depth >= depthCapacity) return true;
    Sprite* clip = owner;
    DisplayEntry* entry = AtDepth(depth);
    const bool created = entry == nullptr;
    if (created) {
        entry = pool ? pool->Take() : nullptr;
        if (!entry) {
            player.LogLimitOnce(kLimitEntries, "Display entry pool of %u entries full: placement dropped\n",
                                pool ? pool->Capacity() : 0u);
            return false;
        }
        entry->depth = depth;
        Insert(entry);
    }
    // A replay finds the instance that stood at this depth before the rewind. Its old entry went
    // back to the pool, so worldMatrix must be aimed at the new one. If the entry already has an
    // instance, the cached one is surplus and is released.
    if (DisplayComponent* cached = CacheTake(depth)) {
        if (entry->instance) {
            player.ReleaseComponent(cached);
        } else {
            entry->instance = cached;
            cached->worldMatrix = &entry->world.matrix;
        }
    }
    const PlaceObjParts parts = PlaceObjLayout(placeFlags);
    Sprite* attached =
        entry->instance && !entry->instance->IsButton() ? static_cast<Sprite*>(entry->instance) : nullptr;
    if (parts.characterId) {
        const uint32_t id = LoadU16(record + parts.characterId);
        TagState* character = player.Character(id);
        entry->characterId = id;
        entry->character = character;
        entry->name[0] = 0;
        // On a replay, a clip made on frame 3 passes frame 3's placement untouched, since 3 is not
        // below 3. A placement that names a character on frame 7 at the same depth releases it and
        // makes a fresh one.
        if (entry->instance) {
            // A stale instance goes; so does one of another definition that the cache put back.
            if ((clip && entry->instance->creationFrame < clip->currentFrame) ||
                entry->instance->definition != character) {
                player.ReleaseComponent(entry->instance);
                entry->instance = nullptr;
                attached = nullptr;
            }
        }
        player.edits.Unregister(entry);
        if (character && character->tag->GetType() == kTypeEdit) {
            BindEditText(player, *character, clip);
            if (!(player.Record(*character)[layout::kEditFlags] & EditRecord::kNoFocus))
                player.edits.Register(entry, clip);
        }
        // Sprites and buttons get an instance; other characters leave it null and live in the
        // entry alone. It also stays null when a pool is full or the nesting limit is met.
        if (!entry->instance && character) {
            const uint32_t type = character->tag->GetType();
            if (type == kTypeSprite) {
                attached = player.TakeSprite(clip, entry, *character);
                entry->instance = attached;
            } else if (type == kTypeButton) {
                entry->instance = player.TakeButton(clip, entry, *character);
            }
            if (entry->instance) entry->instance->depth = depth;
        }
    }
    // What a script set on a reused clip survives the placement.
    const Transform before = attached ? attached->local : Transform{};
    // A placement that is not a move starts from a default transform and drops the old flags. A
    // move keeps both and changes what its record carries.
    if (!(placeFlags & kPlaceMove)) {
        entry->placeFlags = 0;
        entry->local = Transform{};
        if (attached) attached->local = Transform{};
    }
    entry->placeFlags |= placeFlags;
    if (parts.clipDepth) entry->clipDepth = LoadU16(record + parts.clipDepth);
    if (parts.colorTransform) {
        ColorTransform ct;
        // Four 16-bit multipliers come first, with the four addends 8 bytes behind them: for i =
        // 3, the alpha, they are read at +6 and +14.
        for (int i = 0; i < 4; ++i) {
            ct.mul[i] = LoadS16(record + parts.colorTransform + 2 * i);
            ct.add[i] = LoadS16(record + parts.colorTransform + 8 + 2 * i);
        }
        entry->local.flags |= Transform::kColorSet;
        entry->local.color = ct;
        if (attached) {
            attached->local.flags |= Transform::kColorSet;
            attached->local.color = ct;
        }
    }
    if (placeFlags & kPlaceMatrix) {
        // Starts from the defaults, so the matrix is replaced whole: a record with a translation
        // alone also resets scale and rotation.
        Matrix m;
        if (parts.scale) {
            m.sx = LoadF32(record + parts.scale);
            m.sy = LoadF32(record + parts.scale + 4);
        }
        if (parts.rotateSkew) {
            m.r0 = LoadF32(record + parts.rotateSkew);
            m.r1 = LoadF32(record + parts.rotateSkew + 4);
        }
        if (parts.translate) {
            m.tx = LoadF32(record + parts.translate);
            m.ty = LoadF32(record + parts.translate + 4);
        }
        entry->local.flags |= Transform::kMatrixSet;
        entry->local.matrix = m;
        if (attached) {
            attached->local.flags |= Transform::kMatrixSet;
            attached->local.matrix = m;
        }
    }
    if (attached) {
        const uint32_t set = attached->flags;
        Transform& local = attached->local;
        // Script-owned parts go back over the timeline's values one by one, so a clip whose x was
        // set by a script still follows the timeline in y. The entry's own local keeps the
        // timeline's values.
        if (set & kClipScriptAlpha) {
            local.color.mul[3] = before.color.mul[3];
            local.flags |= Transform::kColorSet;
        }
        if (set & kClipScriptX) local.matrix.tx = before.matrix.tx;
        if (set & kClipScriptY) local.matrix.ty = before.matrix.ty;
        // sx pairs with r0 and sy with r1, and a rotation touches both pairs, so the rotation flag
        // alone brings back all four values.
        if (set & (kClipScriptXScale | kClipScriptRotation)) {
            local.matrix.sx = before.matrix.sx;
            local.matrix.r0 = before.matrix.r0;
        }
        if (set & (kClipScriptYScale | kClipScriptRotation)) {
            local.matrix.sy = before.matrix.sy;
            local.matrix.r1 = before.matrix.r1;
        }
        if (set & (kClipScriptX | kClipScriptY | kClipScriptXScale | kClipScriptYScale | kClipScriptRotation))
            local.flags |= Transform::kMatrixSet;
        attached->UpdateWorldTransform();
        entry->world = attached->world;
    } else {
        entry->world = clip ? ConcatTransform(entry->local, clip->world) : entry->local;
    }
    if (parts.ratio) entry->ratio = LoadU16(record + parts.ratio);
    if (parts.name) {
        const char* name = reinterpret_cast<const char*>(record + parts.name);
        std::strncpy(entry->name, name, kInstanceNameBytes - 1);
        entry->name[kInstanceNameBytes - 1] = 0;
    }
    return created;
}

bool DisplayList::Remove(Player& player, uint32_t depth) {
    DisplayEntry* entry = AtDepth(depth);
    if (!entry) return false;
    const int32_t frame = owner ? owner->currentFrame : 1;
    DisplayComponent* instances[2] = {CacheTake(depth), entry->instance};
    entry->instance = nullptr;
    // Either the cache or the entry may hold an instance here. One made on frame 5 survives a
    // removal on frame 3 of a replay, because the placement on frame 5 will want it again; a
    // removal on frame 8 ends its life and releases it.
    for (DisplayComponent* instance : instances) {
        if (!instance) continue;
        if (instance->creationFrame < frame)
            player.ReleaseComponent(instance);
        else
            CachePush(instance);
    }
    Unlink(entry);
    player.edits.Unregister(entry);
    pool->Give(entry);
    return true;
}

void DisplayList::RemoveNow(Player& player, uint32_t depth) {
    DisplayEntry* entry = AtDepth(depth);
    if (!entry) return;
    DisplayComponent* instance = entry->instance;
    entry->instance = nullptr;
    Unlink(entry);
    player.edits.Unregister(entry);
    pool->Give(entry);
    if (instance) player.ReleaseComponent(instance);
}

void DisplayList::Rewind(Player& player) {
    // The cache is filtered before the live instances are pushed onto it, so those are tested once
    // and end up in front, where CacheTake finds them first.
    const int32_t target = owner ? owner->targetFrame : 1;
    DisplayComponent** link = &cacheFirst;
    while (DisplayComponent* c = *link) {
        if (MadeAfter(c, target)) {
            *link = c->cacheLink;
            c->cacheLink = nullptr;
            --cacheCount;
            player.ReleaseComponent(c);
        } else {
            link = &c->cacheLink;
        }
    }
    while (DisplayEntry* entry = first) {
        DisplayComponent* instance = entry->instance;
        entry->instance = nullptr;
        Unlink(entry);
        player.edits.Unregister(entry);
        pool->Give(entry);
        if (!instance) continue;
        if (MadeAfter(instance, target))
            player.ReleaseComponent(instance);
        else
            CachePush(instance);
    }
}

void DisplayList::Clear(Player& player) {
    while (DisplayEntry* entry = first) {
        DisplayComponent* instance = entry->instance;
        entry->instance = nullptr;
        Unlink(entry);
        player.edits.Unregister(entry);
        if (pool) pool->Give(entry);
        if (instance) player.ReleaseComponent(instance);
    }
    while (DisplayComponent* c = cacheFirst) {
        cacheFirst = c->cacheLink;
        c->cacheLink = nullptr;
        player.ReleaseComponent(c);
    }
    cacheCount = 0;
}

// ---- Pools -----------------------------------------------------------------------------------------

TagState* Player::SpriteAfter(const TagState& sprite) const {
    const int32_t after = LoadS32(Record(sprite) + layout::kSpriteAfter);
    return FindTag(sprite.offset + static_cast<uint32_t>(after));
}

Sprite* Player::TakeSprite(Sprite* parent, DisplayEntry* entry, TagState& definition) {
    // Keeps the deepest level at kMaxClipNesting, which bounds the recursion over children. A
    // sprite that places itself would otherwise nest until the pool ran dry.
    if (parent && parent->Level() >= kMaxClipNesting) {
        LogLimitOnce(kLimitNesting, "Clips nested more than %d deep: placement dropped\n", kMaxClipNesting);
        return nullptr;
    }
    Sprite* clip = sprites.Take();
    if (!clip) {
        LogLimitOnce(kLimitSprites, "Clip pool of %u clips full: placement dropped\n", sprites.Capacity());
        return nullptr;
    }
    clip->Init(parent, entry, &entries);
    const uint8_t* record = Record(definition);
    const uint32_t frames = LoadU16(record + layout::kSpriteFrameCount);
    clip->definition = &definition;
    clip->frameCount = frames;
    TagState* first = clip->FrameStart(*this, 1);
    clip->Start(&definition, first, frames, LoadU16(record + layout::kSpriteDepthCapacity), nextInstanceId++,
                parent ? parent->currentFrame : 1);
    return clip;
}

Button* Player::TakeButton(Sprite* parent, DisplayEntry* entry, TagState& definition) {
    Button* button = buttons.Take();
    if (!button) {
        LogLimitOnce(kLimitButtons, "Button pool of %u buttons full: placement dropped\n",
                     buttons.Capacity());
        return nullptr;
    }
    button->Init(parent, entry, &entries);
    button->definition = &definition;
    return button;
}

void Player::ReleaseComponent(DisplayComponent* instance) {
    if (!instance) return;
    if (instance->IsButton()) {
        auto* button = static_cast<Button*>(instance);
        if (pointer) {
            // The button returns to the pool and can be handed out again, so the pointer must not
            // keep it as captured or hit.
            if (pointer->captured == button) pointer->captured = nullptr;
            if (pointer->hitButton == button) pointer->hitButton = nullptr;
        }
        buttons.Release(button);
        return;
    }
    auto* clip = static_cast<Sprite*>(instance);
    if ((clip->flags & kClipOwnsVariables) && clip->instanceId != 0) variables.DeleteOwner(clip->instanceId);
    clip->displayList.Clear(*this);
    // Must follow Clear: releasing a current descendant hands currentClip up level by level until
    // it names this clip, and this line then passes it to the parent. Done earlier, it would leave
    // a released clip current.
    if (currentClip == clip) currentClip = clip->parent;
    sprites.Release(clip);
}

void Player::LogLimitOnce(uint32_t limit, const char* format, ...) {
    if (limitsLogged & limit) return;
    limitsLogged |= limit;
    va_list args;
    va_start(args, format);
    g_oxCFlash.VLog(kLogError, format, args);
    va_end(args);
}

}  // namespace flash
