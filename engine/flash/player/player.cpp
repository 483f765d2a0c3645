/*
 * Runs movie players from creation to destruction, each in one caller-supplied block that holds a
 * pointer slot, the Player and then its arena. Create checks the movie, carves the pools and
 * starts the root clip; Update then turns elapsed time into timeline steps, and Draw maps the
 * stage to a screen rectangle. Outside calls come in through a handle, the address of the pointer
 * slot, which Destroy sets to null. Work on a player is mostly wrapped in a CurrentPlayerScope,
 * which makes it the current player and puts the former player and clip back afterwards.
 */
#include "engine/flash/player/player.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/flash/drawing/draw.h"
#include "engine/flash/drawing/paths.h"
#include "engine/flash/oxcflash.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/memalloc.h"

namespace flash {

namespace {

Player* g_CurrentPlayer = nullptr;
// Unlike the current player, this one stays set when a scope ends; it is cleared when the player
// it names is destroyed or fails to load.
Player* g_LastPlayer = nullptr;
Player* g_FirstLoaded = nullptr;

// 13 becomes 16, and 16 stays 16.
size_t RoundUp8(uint64_t bytes) {
    return static_cast<size_t>((bytes + 7u) & ~uint64_t{7});
}

// The pools of a movie, in the order the arena gives them out.
enum Pool : size_t {
    kPoolSprites,
    kPoolSpritePending,
    kPoolEntries,
    kPoolDictionary,
    kPoolClipOutput,
    kPoolMorph,
    kPoolMasks,
    kPoolRootPending,
    kPoolVariables,
    kPoolButtons,
    kPoolValueStack,
    // Sizes the arrays indexed by Pool, so it must stay last.
    kPoolCount,
};

// Both the size estimate and the actual carving take their numbers from here, so a pool changed
// here stays consistent in both. The products are formed in 64 bits so that large counts from a
// header do not wrap.
std::array<uint64_t, kPoolCount> PoolBytes(const PlayerConfig& c, const MovieHeader& h) {
    std::array<uint64_t, kPoolCount> bytes{};
    const uint64_t sprites = h.spriteInstances;
    bytes[kPoolSprites] = sprites * sizeof(Sprite);
    bytes[kPoolSpritePending] = sprites * c.pendingActions * sizeof(const uint8_t*);
    bytes[kPoolEntries] = uint64_t{h.displayEntries} * sizeof(DisplayEntry);
    // Character ids index the table directly, so a highest id of 41 needs 42 slots.
    bytes[kPoolDictionary] = (uint64_t{h.highestCharacterId} + 1) * sizeof(TagState*);
    bytes[kPoolClipOutput] = uint64_t{c.clipOutputPoints} * 8;
    bytes[kPoolMorph] = uint64_t{c.morphVertices} * 4;
    bytes[kPoolMasks] = uint64_t{c.maskEntries} * 12;
    bytes[kPoolRootPending] = uint64_t{c.pendingActions} * sizeof(const uint8_t*);
    bytes[kPoolVariables] = uint64_t{c.variableRecords} * sizeof(Variable);
    bytes[kPoolButtons] = uint64_t{c.buttonInstances} * sizeof(Button);
    bytes[kPoolValueStack] = c.valueStackBytes;
    return bytes;
}

// Ignores letter case and looks at no more than kLabelCompareChars characters, so labels that
// differ only beyond that point count as equal.
bool SameLabel(const char* a, const char* b) {
    return strncasecmp(a, b, kLabelCompareChars) == 0;
}

void JoinLoaded(Player* player) {
    player->previousLoaded = nullptr;
    player->nextLoaded = g_FirstLoaded;
    if (g_FirstLoaded) g_FirstLoaded->previousLoaded = player;
    g_FirstLoaded = player;
}

// A player that was never linked, with both links null, passes through without changing the list.
void LeaveLoaded(Player* player) {
    if (player->previousLoaded)
        player->previousLoaded->nextLoaded = player->nextLoaded;
    else if (g_FirstLoaded == player)
        g_FirstLoaded = player->nextLoaded;
    if (player->nextLoaded) player->nextLoaded->previousLoaded = player->previousLoaded;
    player->previousLoaded = nullptr;
    player->nextLoaded = nullptr;
}

// Gives null both for a null handle and for one whose player was destroyed. The slot sits in the
// player's block, so that memory must still be readable when an old handle is used.
Player* Live(PlayerHandle handle) {
    return handle ? *handle : nullptr;
}

// Reads a leading number and ignores the rest: "12abc" gives 12, "abc" gives 0, and "3000000000"
// is held at 2147483647.
int32_t TextToInt(const char* text) {
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

Player* CurrentPlayer() {
    return g_CurrentPlayer;
}

void MakePlayerCurrent(Player* player) {
    g_CurrentPlayer = player;
    if (player) g_LastPlayer = player;
}

Player* LastPlayer() {
    return g_LastPlayer;
}

Player* FirstLoadedPlayer() {
    return g_FirstLoaded;
}

// The former player and the clip are saved before the body replaces the current player, so scopes
// can nest.
CurrentPlayerScope::CurrentPlayerScope(Player* player)
    : previous_(g_CurrentPlayer), player_(player), clip_(player ? player->currentClip : nullptr) {
    g_CurrentPlayer = player;
    if (player) g_LastPlayer = player;
}

CurrentPlayerScope::~CurrentPlayerScope() {
    // This writes into the player, so the scope must close before the player is destroyed; Create
    // and Destroy use an inner block for that.
    if (player_) player_->currentClip = clip_;
    g_CurrentPlayer = previous_;
}

uint32_t Player::ComputeArenaSize(const PlayerConfig& config, const MovieHeader& header) {
    uint64_t total = 0;
    // Each pool is rounded up separately, just as ArenaAlloc does it; rounding the sum instead
    // could come out too small.
    for (uint64_t bytes : PoolBytes(config, header))
        total += RoundUp8(bytes);
    // A total beyond 32 bits is held at the maximum, since a wrapped value would look like a small
    // arena.
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

size_t Player::BlockSize(const PlayerConfig& config, const MovieHeader& header) {
    return sizeof(Player*) + sizeof(Player) + ComputeArenaSize(config, header);
}

void* Player::ArenaAlloc(size_t bytes) {
    const size_t rounded = RoundUp8(bytes);
    // The first test catches a size so near the maximum that rounding wraps to a smaller number. A
    // refused request leaves the arena untouched, while a request for zero bytes succeeds with a
    // non-null address, which lets ReservePools accept empty pools.
    if (rounded < bytes || rounded > static_cast<size_t>(arenaEnd - arenaCurrent)) return nullptr;
    void* at = arenaCurrent;
    arenaCurrent += rounded;
    arenaUsed += rounded;
    return at;
}

// The caller keeps ownership of the block and must leave it in place for as long as the handle is
// used. Null means that the block was too small or that the movie was refused, and no player
// remains in the block then.
PlayerHandle Player::Create(void* block, size_t blockSize, const uint8_t* movie, size_t movieSize) {
    if (!block || blockSize < sizeof(Player*) + sizeof(Player)) return nullptr;
    ZORVA_ASSERT(reinterpret_cast<uintptr_t>(block) % alignof(Player) == 0, "a player block at %p", block);
    auto* handle = static_cast<Player**>(block);
    auto* bytes = static_cast<uint8_t*>(block);
    auto* player = new (bytes + sizeof(Player*)) Player;
    player->config = g_oxCFlash.config;
    player->arenaStart = bytes + sizeof(Player*) + sizeof(Player);
    player->arenaCurrent = player->arenaStart;
    player->arenaEnd = bytes + blockSize;
    player->pointer = &g_oxCFlash.pointer;
    player->fsCommandUser = reinterpret_cast<uintptr_t>(handle);
    *handle = player;
    bool read;
    {
        // Loading runs with the new player current, so tag handlers can find it through
        // CurrentPlayer.
        CurrentPlayerScope scope(player);
        read = player->ReadMovie(movie, movieSize);
    }
    // ReadMovie joins the loaded list after its last point of failure, so there is nothing to
    // unlink here. The tag array may already exist, though, and UnloadMovie frees it.
    if (!read) {
        player->edits.Clear();
        player->UnloadMovie();
        if (g_LastPlayer == player) g_LastPlayer = nullptr;
        player->~Player();
        *handle = nullptr;
        return nullptr;
    }
    // Set again because the scope's end put back the clip from before loading.
    player->currentClip = &player->root;
    return handle;
}

// Loads one movie per player; a second call is refused. Checks run from cheap to thorough, and a
// failure may leave a partly filled player, which Create then cleans up.
bool Player::ReadMovie(const uint8_t* data, size_t size) {
    if (movie || !data) return false;
    if (!HasMovieMagic(data, size) || !MovieChecksumMatches(data, size)) return false;
    MovieHeader read;
    ReadMovieHeader(data, size, &read);
    if (read.majorVersion != kSupportedMajor || read.minorVersion != kSupportedMinor) {
        g_oxCFlash.Error("The raDuduz player lib does not handle this version of resource files.\n");
        g_oxCFlash.Error("This library handles version %d.%d\n", kSupportedMajor, kSupportedMinor);
        g_oxCFlash.Error("This resource has version:   %d.%d\n", read.majorVersion, read.minorVersion);
        return false;
    }
    // The rate is a divisor further down, so zero has to be refused first.
    if (read.frameRate == 0) {
        g_oxCFlash.Error("VMF: %s at offset %u\n", "frame rate 0", 60u);
        return false;
    }
    // The first pass checks the movie and counts its tags; the second fills an array of just that
    // size.
    const MovieCheck count = CheckMovie(data, size);
    if (!count.ok) {
        g_oxCFlash.Error("VMF: %s at offset %u\n", count.reason, count.offset);
        return false;
    }
    std::vector<CheckedTag> chain(count.tagCount);
    CheckMovie(data, size, chain.data(), count.tagCount);
    // The tags come from the heap because BlockSize does not count them, so they need their own
    // MemFree in UnloadMovie.
    tags = static_cast<TagState*>(MemAlloc(sizeof(TagState) * chain.size()));
    if (!tags) {
        g_oxCFlash.Error("VMF: no memory for the %u tags of the movie\n", count.tagCount);
        return false;
    }
    tagCount = count.tagCount;
    // FindTag does a binary search on this array, so the states must stand in ascending offset
    // order.
    for (uint32_t i = 0; i < tagCount; ++i) {
        TagState* state = new (tags + i) TagState;
        state->offset = chain[i].offset;
        state->next = chain[i].next;
        state->tag = &TagClassForCode(chain[i].code);
    }
    // The bytes are referenced, not copied, so the caller must keep the movie data alive and
    // unchanged as long as the player.
    movie = data;
    movieSize = size;
    // Must precede ReservePools, which takes its counts from the header member.
    header = read;
    if (!ReservePools()) {
        g_oxCFlash.Error("Movie pools do not fit the arena: %u bytes needed, %zu given\n",
                         ComputeArenaSize(config, header), static_cast<size_t>(arenaEnd - arenaStart));
        return false;
    }
    // Seconds per frame: a rate of 25 gives 0.04.
    frameDuration = 1.0f / static_cast<float>(header.frameRate);
    JoinLoaded(this);

    // The root clip: its first frame's first tag is the cursor; a movie without frames starts on the tag
    // after the root record.
    const uint8_t* rootRecord = data + kRootSpriteOffset;
    const uint32_t frames = LoadU16(rootRecord + layout::kSpriteFrameCount);
    TagState* first = tagCount > 1 ? &tags[1] : nullptr;
    if (frames > 0)
        first =
            FindTag(kRootSpriteOffset + static_cast<uint32_t>(LoadS32(rootRecord + layout::kSpriteFrames)));
    // The root is a member of the player, not a pooled clip, and has no parent or display entry,
    // so Start gives it a world transform equal to its local one.
    root.Init(nullptr, nullptr, &entries);
    root.Start(&tags[0], first, frames, LoadU16(rootRecord + layout::kSpriteDepthCapacity), nextInstanceId++,
               1);
    currentClip = &root;

    int32_t showFrames = 0;
    // The load handlers run after the pools, the root clip and the current clip are in place, so
    // they can use all three. The count takes in the frames of nested sprites, whose tags share
    // this array, so it can exceed the root's frame count.
    for (uint32_t i = 0; i < tagCount; ++i) {
        tags[i].tag->OnLoad(*this, tags[i]);
        if (tags[i].tag->GetType() == kTypeShowFrame) ++showFrames;
    }
    lastTag = FindTag(count.lastTag);
    g_oxCFlash.Error("Flash player parsed %d frames.\n", showFrames);
    return true;
}

// Carves the arena in Pool order and hands each piece to its user. The first request that does not
// fit ends it with false.
bool Player::ReservePools() {
    const auto bytes = PoolBytes(config, header);
    std::array<void*, kPoolCount> at{};
    for (size_t i = 0; i < kPoolCount; ++i) {
        at[i] = ArenaAlloc(static_cast<size_t>(bytes[i]));
        if (!at[i]) return false;
    }
    // Needs its own test, since an allocation of zero bytes succeeds.
    if (config.variableRecords == 0) return false;
    auto* spriteBlock = static_cast<Sprite*>(at[kPoolSprites]);
    auto* pending = static_cast<const uint8_t**>(at[kPoolSpritePending]);
    sprites.Init(spriteBlock, header.spriteInstances);
    // One shared block is cut into equal slices: with 8 actions per clip, clip 3 gets slots 24 to
    // 31. This has to follow sprites.Init, which constructs the clips and would clear the
    // pointers.
    for (uint32_t i = 0; i < header.spriteInstances; ++i) {
        spriteBlock[i].pendingActions = pending + size_t{i} * config.pendingActions;
        spriteBlock[i].pendingCapacity = config.pendingActions;
    }
    entries.Init(static_cast<DisplayEntry*>(at[kPoolEntries]), header.displayEntries);
    dictionary = static_cast<TagState**>(at[kPoolDictionary]);
    dictionarySize = uint32_t{header.highestCharacterId} + 1;
    // Arena memory is raw, and a null slot is how the lookups recognise an id without a
    // definition.
    std::fill(dictionary, dictionary + dictionarySize, nullptr);
    clipOutput = static_cast<uint8_t*>(at[kPoolClipOutput]);
    morphVertices = static_cast<uint8_t*>(at[kPoolMorph]);
    masks = static_cast<uint8_t*>(at[kPoolMasks]);
    root.pendingActions = static_cast<const uint8_t**>(at[kPoolRootPending]);
    root.pendingCapacity = config.pendingActions;
    variables.Init(static_cast<Variable*>(at[kPoolVariables]), config.variableRecords);
    buttons.Init(static_cast<Button*>(at[kPoolButtons]), config.buttonInstances);
    valueStack = static_cast<uint8_t*>(at[kPoolValueStack]);
    stack.Init(valueStack, config.valueStackBytes, this);
    return true;
}

// Works on a partly loaded player too. The arena is not rewound; it goes with the caller's block.
void Player::UnloadMovie() {
    if (tags) MemFree(tags);
    tags = nullptr;
    tagCount = 0;
    lastTag = nullptr;
    movie = nullptr;
    movieSize = 0;
    dictionary = nullptr;
    dictionarySize = 0;
}

void Player::Destroy(PlayerHandle handle) {
    Player* player = Live(handle);
    if (!player) return;
    {
        CurrentPlayerScope scope(player);
        // Written as i + 1 so that a count of 0 does not wrap; with 5 tags, indices 0 to 3 are
        // visited. The handlers run while tags, dictionary and movie are still available, so this
        // must come before UnloadMovie.
        for (uint32_t i = 0; i + 1 < player->tagCount; ++i)
            player->tags[i].tag->OnUnload(*player, player->tags[i]);
        LeaveLoaded(player);
        player->root.Reset();
        // Clears the slots while the dictionary pointer is still known; UnloadMovie forgets it.
        if (player->dictionary)
            std::fill(player->dictionary, player->dictionary + player->dictionarySize, nullptr);
        player->edits.Clear();
    }
    player->UnloadMovie();
    if (g_LastPlayer == player) g_LastPlayer = nullptr;
    player->~Player();
    *handle = nullptr;
}

// Finds an exact start only: an offset that falls inside a tag or past the last one gives null.
TagState* Player::FindTag(uint32_t offset) const {
    TagState* end = tags + tagCount;
    TagState* at =
        std::lower_bound(tags, end, offset, [](const TagState& s, uint32_t o) { return s.offset < o; });
    return at != end && at->offset == offset ? at : nullptr;
}

// Walks the clip's own timeline and returns the frame, counted from 1, or 0 when the label is
// absent. A label belongs to the frame whose ShowFrame comes after it: two ShowFrame tags and then
// the label give frame 3.
int32_t Player::FindLabelFrame(const Sprite& clip, const char* label) const {
    if (!clip.definition || !label) return 0;
    int32_t frame = 1;
    const TagState* end = tags + tagCount;
    for (const TagState* t = clip.definition + 1; t < end;) {
        const uint8_t* record = Record(*t);
        switch (t->tag->GetType()) {
            case kTypeShowFrame:
                ++frame;
                break;
            case kTypeEnd:
                return 0;
            // The content of a nested sprite is jumped over, because its ShowFrame tags would
            // inflate the count and its labels belong to another clip.
            case kTypeSprite: {
                // The checked chain puts the tag after a nested sprite's content at its after-link.
                const TagState* after =
                    FindTag(t->offset + static_cast<uint32_t>(LoadS32(record + layout::kSpriteAfter)));
                // Requiring a later tag guarantees progress, so a backward link cannot make the
                // walk endless.
                if (!after || after <= t) return 0;
                t = after;
                // Bypasses the increment below, since t already stands on the next tag to look at.
                continue;
            }
            case kTypeFrameLabel:
                if (SameLabel(reinterpret_cast<const char*>(record + layout::kLabelText), label))
                    return frame;
                break;
            default:
                break;
        }
        ++t;
    }
    return 0;
}

// Returns the number of whole frames that were due, which can be 0. Main thread only.
uint32_t Player::Update(PlayerHandle handle, uint32_t pressedKey, float elapsedSeconds, float timeSeconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    Player* player = Live(handle);
    if (!player) return 0;
    CurrentPlayerScope scope(player);
    // Focus is settled before the key is stored, so a key typed into a focused edit field is not
    // also seen by the movie's key actions.
    player->edits.UpdateFocus(*player, timeSeconds, player->config.buttonsTakeInput != 0);
    player->key = player->edits.Focused() ? 0 : pressedKey;
    float frames = player->accumulator;
    // With 0.25 seconds per frame, 0.25 frames left over and 0.625 seconds elapsed, this gives
    // 2.75: two frames run and 0.75 is carried over. Without catch-up the sum is cut to 1, so one
    // frame runs and the excess is dropped.
    if (player->frameDuration > 0.0f && elapsedSeconds > 0.0f)
        frames += elapsedSeconds / player->frameDuration;
    const float cap = player->config.catchUp ? 4.0f : 1.0f;
    // Must come before the conversion to an unsigned integer, which is undefined for NaN or values
    // out of range.
    if (!(frames <= cap)) frames = cap;  // NaN too
    if (frames < 0.0f) frames = 0.0f;
    const auto n = static_cast<uint32_t>(frames);
    player->accumulator = frames - static_cast<float>(n);
    player->time = timeSeconds;
    // Even when no frame is due, one step runs without a tick, so that seeking clips catch up and
    // input is still handled.
    const uint32_t steps = n == 0 ? 1 : n;
    for (uint32_t i = 0; i < steps; ++i) {
        // Repeated in each step because running the timeline and the events can leave another clip
        // current.
        player->currentClip = &player->root;
        player->root.Advance(*player, n != 0);
        player->ProcessKeyEvents();
        player->ProcessPointerEvents();
    }
    player->currentClip = &player->root;
    return n;
}

void Player::SetFsCommand(PlayerHandle handle, FsCommandCallback callback) {
    Player* player = Live(handle);
    if (!player) return;
    player->fsCommand = callback;
    player->fsCommandUser = reinterpret_cast<uintptr_t>(handle);
}

void Player::Draw(PlayerHandle handle, float x, float y, float width, float height) {
    ZORVA_ASSERT_MAIN_THREAD();
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    // The stage rounded down to whole pixels, in twips.
    const float stageWidth = StageWholePixels(player->header.stageWidth);
    const float stageHeight = StageWholePixels(player->header.stageHeight);
    // A stage 12800 twips wide drawn 640 wide gives a scale of 0.05. An empty stage keeps the
    // former scale, which avoids a division by zero.
    if (stageWidth > 0.0f) player->scaleX = width / stageWidth;
    if (stageHeight > 0.0f) player->scaleY = height / stageHeight;
    player->offsetX = x;
    player->offsetY = y;
    // Runs even without a host, so the clip bounds follow the latest placement although nothing is
    // drawn.
    player->ComputeClipBounds();
    Host* host = player->host;
    if (!host) return;
    const bool drawing = player->config.renderMode != 2;
    if (drawing) {
        host->BeginMovieDraw();
        host->OnBeginDrawClip("root", 0);
        if (player->config.drawBackground) {
            const float rect[4] = {x, y, width, height};
            host->DrawRect(player->backgroundColour, rect);
        }
    }
    DrawDisplayList(*player, player->root);
    if (drawing && player->config.drawButtonHitAreas) player->DrawHitAreas();
    host->OnEndDrawClip("root", 0);
}

void Player::SetHost(PlayerHandle handle, Host* host) {
    if (Player* player = Live(handle)) player->host = host;
}

bool Player::ClipExists(PlayerHandle handle, const char* path) {
    Player* player = Live(handle);
    if (!player) return false;
    CurrentPlayerScope scope(player);
    return FindClip(&player->root, path) != nullptr;
}

bool Player::FindTarget(PlayerHandle handle, const char* path, ClipRef* out) {
    // The result is emptied before the lookup, so after a failure the caller holds an empty
    // reference and not an earlier one. A filled reference keeps bare pointers and must not be
    // used once the player is destroyed.
    if (!out) return false;
    *out = ClipRef{};
    Player* player = Live(handle);
    if (!player) return false;
    CurrentPlayerScope scope(player);
    Sprite* clip = FindClip(&player->root, path);
    if (!clip) return false;
    *out = ClipRef{clip, player};
    return true;
}

void Player::GotoFrame(PlayerHandle handle, const char* path, uint16_t frame, bool play) {
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    // ResolveTargetPath starts from the current clip and leaves its result there; the scope puts
    // the former clip back on return.
    player->currentClip = &player->root;
    if (!ResolveTargetPath(*player, path)) return;
    // Callers count frames from 0 and clips from 1. Widening first keeps 65535 from wrapping to 0.
    player->currentClip->Goto(int32_t{frame} + 1, play);
}

void Player::GotoClipLabel(PlayerHandle handle, const char* path, const char* label, bool play) {
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    player->currentClip = &player->root;
    if (!ResolveTargetPath(*player, path)) return;
    Sprite* clip = player->currentClip;
    const int32_t frame = player->FindLabelFrame(*clip, label);
    // An unknown label leaves the clip on its frame, but the play or stop request still takes
    // effect.
    if (frame > 0)
        clip->Goto(frame, play);
    else
        clip->playState = play ? kPlaying : kStopped;
}

// Affects the root's own play state; nested clips keep theirs, and a seek already requested stays
// pending.
void Player::StopRoot(PlayerHandle handle) {
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    player->root.playState = kStopped;
}

void Player::SetPathVariableString(PlayerHandle handle, const char* path, const char* text) {
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    SetPathString(*player, &player->root, path, text);
}

void Player::SetVariableInt(PlayerHandle handle, const char* path, int32_t value) {
    // The longest value, -2147483648, takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetPathVariableString(handle, path, text);
}

void Player::SetVariableUnsigned(PlayerHandle handle, const char* path, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    SetPathVariableString(handle, path, text);
}

void Player::LinkVariable(PlayerHandle handle, const char* path, const char* text) {
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    LinkPathString(*player, &player->root, path, text);
}

bool Player::GetVariableText(PlayerHandle handle, const char* path, char* buffer, size_t size) {
    // Done before the handle is looked at, so the caller gets an empty string even when the player
    // is gone.
    if (buffer && size) buffer[0] = 0;
    Player* player = Live(handle);
    if (!player) return false;
    CurrentPlayerScope scope(player);
    return GetPathText(*player, &player->root, path, buffer, size);
}

int32_t Player::GetVariableInt(PlayerHandle handle, const char* path) {
    char text[kVariableValueBytes];
    // A missing variable reads as 0, just like one that holds "0"; GetVariableText tells the two
    // apart.
    if (!GetVariableText(handle, path, text, sizeof text)) return 0;
    return TextToInt(text);
}

float Player::GetVariableFloat(PlayerHandle handle, const char* path) {
    char text[kVariableValueBytes];
    if (!GetVariableText(handle, path, text, sizeof text)) return 0.0f;
    return std::strtof(text, nullptr);
}

bool Player::RestoreVariables(PlayerHandle handle, const void* snapshot, size_t bytes) {
    Player* player = Live(handle);
    if (!player) return false;
    CurrentPlayerScope scope(player);
    // The id counter is passed by address so that restoring can change it along with the
    // variables.
    return player->variables.Restore(static_cast<const uint8_t*>(snapshot), bytes, &player->nextInstanceId);
}

void Player::SetVariableString(uint32_t owner, const char* name, const char* text) {
    variables.SetString(owner, name, text);
}

void Player::BindSound(PlayerHandle handle, uint32_t characterId, uintptr_t sound) {
    Player* player = Live(handle);
    if (!player || characterId >= player->dictionarySize) return;
    CurrentPlayerScope scope(player);
    TagState* state = player->dictionary[characterId];
    // A bad id, an empty slot or a character of another type is quietly ignored.
    if (!state || state->tag->GetType() != kTypeSound) return;
    state->handle = sound;
    // Like a bound bitmap: out of the dictionary until its definition runs on the timeline again.
    player->dictionary[characterId] = nullptr;
}

void Player::BindBitmap(PlayerHandle handle, uint32_t characterId, uintptr_t texture) {
    Player* player = Live(handle);
    if (!player || characterId >= player->dictionarySize) return;
    CurrentPlayerScope scope(player);
    TagState* state = player->dictionary[characterId];
    if (!state) return;
    const uint32_t type = state->tag->GetType();
    if (type != kTypeBitmap && type != kTypeBitmapShared) return;
    // The handle lives on the tag's state, so it outlasts the dictionary slot cleared below.
    state->handle = texture;
    // Out of the dictionary until its definition runs on the timeline again.
    player->dictionary[characterId] = nullptr;
}

// Binds the first bitmap in id order whose key matches. If ids 3 and 9 share a key, one call binds
// 3 and clears its slot, so the next call reaches 9.
void Player::BindSharedBitmap(PlayerHandle handle, const uint8_t key[32], uintptr_t texture) {
    Player* player = Live(handle);
    if (!player || !key) return;
    CurrentPlayerScope scope(player);
    for (uint32_t id = 0; id < player->dictionarySize; ++id) {
        TagState* state = player->dictionary[id];
        if (!state || state->tag->GetType() != kTypeBitmapShared) continue;
        if (std::memcmp(player->Record(*state) + layout::kBitmapSharedKey, key, 32) != 0) continue;
        state->handle = texture;
        player->dictionary[id] = nullptr;
        return;
    }
}

void Player::AttachSharedMovie(PlayerHandle handle, const uint8_t* shared, size_t size, uintptr_t texture) {
    Player* player = Live(handle);
    if (!player) return;
    CurrentPlayerScope scope(player);
    // The old attachment is dropped first, so a refused movie leaves the player with no shared
    // movie. The new bytes are referenced, not copied, and must outlive their use.
    player->sharedMovie = nullptr;
    player->sharedFirstTag = 0;
    player->sharedTexture = 0;
    player->sharedFontTag = player->sharedFontSize = 0;
    MovieHeader read;
    if (!shared || !HasMovieMagic(shared, size) || !ReadMovieHeader(shared, size, &read) ||
        read.majorVersion != kSupportedMajor || read.minorVersion != kSupportedMinor)
        return;
    const MovieCheck check = CheckMovie(shared, size);
    if (!check.ok) {
        g_oxCFlash.Error("VMF: %s at offset %u\n", check.reason, check.offset);
        return;
    }
    // Index 0 is the root record, so the bitmap at index 1 needs at least two tags.
    if (check.tagCount < 2) return;
    // A font movie holds its glyph bitmap first and its font soon after: a few tags are looked at.
    constexpr uint32_t kTagsLookedAt = 16;
    CheckedTag first[kTagsLookedAt];
    const uint32_t looked = std::min(check.tagCount, kTagsLookedAt);
    CheckMovie(shared, size, first, looked);
    if (first[1].code != kTagCodeBitmap && first[1].code != kTagCodeBitmapShared) return;
    player->sharedMovie = shared;
    player->sharedFirstTag = first[1].offset;
    player->sharedTexture = texture;
    for (uint32_t i = 2; i < looked; ++i) {
        if (first[i].code != kTagCodeFont) continue;
        // A font at 400 whose next tag is at 1000 gets a size of 600. When the link does not lead
        // forward, the font is taken to run to the end of the movie. If no font is found, its tag
        // and size stay 0.
        const uint32_t end = first[i].next > first[i].offset ? first[i].next : static_cast<uint32_t>(size);
        player->sharedFontTag = first[i].offset;
        player->sharedFontSize = end - first[i].offset;
        break;
    }
}

void ClipRef::SetVariableInt(const char* path, int32_t value) const {
    if (IsEmpty()) return;
    CurrentPlayerScope scope(player);
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    // The path starts at the referenced clip, whereas the handle version starts at the root.
    SetPathString(*player, clip, path, text);
}

void ClipRef::SetVisible(bool visible) const {
    if (IsEmpty()) return;
    if (visible)
        clip->flags |= kClipVisible;
    else
        clip->flags &= ~uint32_t{kClipVisible};
}

void ClipRef::SetProperty(int32_t index, float value) const {
    // Writing accepts 0 to 10; reading also takes 50 and 51 and gives 0 for any other index.
    if (IsEmpty() || index < 0 || index >= 11) return;
    clip->SetFloatProperty(index, value);
}

float ClipRef::GetProperty(int32_t index) const {
    if (IsEmpty() || ((index < 0 || index >= 11) && index != 50 && index != 51)) return 0.0f;
    CurrentPlayerScope scope(player);
    return clip->GetFloatProperty(*player, index);
}

// Sets the same state as Goto(1, false): the clip is stopped with frame 1 as its target, or 0 if
// it has no frames, and the move itself is left to a later update.
void ClipRef::Rewind() const {
    if (IsEmpty()) return;
    clip->targetFrame = clip->frameCount ? 1 : 0;
    clip->seeking = clip->targetFrame != clip->currentFrame ? 1 : 0;
    clip->playState = kStopped;
}

void ClipRef::GotoLabel(const char* label, bool play) const {
    if (IsEmpty()) return;
    CurrentPlayerScope scope(player);
    const int32_t frame = player->FindLabelFrame(*clip, label);
    if (frame > 0)
        clip->Goto(frame, play);
    else
        clip->playState = play ? kPlaying : kStopped;
}

}  // namespace flash
