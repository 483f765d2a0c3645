// A movie player: one movie resource played in a memory block the game owns. The block holds, in order,
// the handle word (the player's address, 0 when there is none), the player object and its arena, from
// which every pool of the movie is carved by aligned bump allocation. The game keeps the handle (the
// block's address) and acts on the movie through the operations below, each of which makes its player
// current and restores the previous one before it returns, so a callback may drive other players.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/flash/actions/actions.h"
#include "engine/flash/actions/variables.h"
#include "engine/flash/drawing/text.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player_config.h"
#include "engine/platform/oxlib.h"

namespace flash {

class Player;
class Host;  // the game's drawing interface (draw.h), given to the player by the host

using PlayerHandle = Player**;

// The limits a movie can run into, each logged once per movie.
enum PlayerLimit : uint32_t {
    kLimitEntries = 0x1,
    kLimitSprites = 0x2,
    kLimitButtons = 0x4,
    kLimitNesting = 0x8,
    kLimitPending = 0x10,
    kLimitStack = 0x20,
    kLimitStreamEnd = 0x40,
    kLimitTimeline = 0x80,
    kLimitMaskPoints = 0x100,
    kLimitMasks = 0x200,
    kLimitClipOutput = 0x400,
    kLimitMorph = 0x800,
    kLimitDrawNesting = 0x1000,
    kLimitText = 0x2000,
};
// Clips nest at most this deep below the root; the walks keep a stack of this many clips.
constexpr int32_t kMaxClipNesting = 32;
using FsCommandCallback = void (*)(const char* command, uintptr_t user);

// A clip kept by the game to act on it without resolving its path again.
struct ClipRef {
    Sprite* clip = nullptr;
    Player* player = nullptr;

    bool IsEmpty() const { return !clip || !player; }
    // The variable `path` (a name, or a path resolved from the clip) as "%d" text.
    void SetVariableInt(const char* path, int32_t value) const;
    void SetVisible(bool visible) const;
    // A numeric property (0 _x to 10 _rotation) as a script's SetProperty sets it; other indices, and the
    // root clip, are left alone.
    void SetProperty(int32_t index, float value) const;
    // A numeric property (0 _x to 10 _rotation) as a script reads it, or the clip's origin in screen units
    // through its ancestors (50 x, 51 y); 0 for other indices.
    float GetProperty(int32_t index) const;
    // Target frame 1 (0 for a clip without frames), a jump pending when that is not the current frame, and
    // the clip stopped.
    void Rewind() const;
    // The label's frame when the clip has it, then playing or stopped.
    void GotoLabel(const char* label, bool play) const;
};

class Player {
  public:
    // The arena a movie needs, in bytes: every pool of the player at the sizes of this build's records.
    static uint32_t ComputeArenaSize(const PlayerConfig& config, const MovieHeader& header);
    // Handle word, player object and arena together: what the game allocates for a movie.
    static size_t BlockSize(const PlayerConfig& config, const MovieHeader& header);

    // Builds a player in the block and reads the movie into it. Null (and, when the block holds one, a
    // handle word of 0) when the block is too small for the handle and the player, or the movie fails its
    // checks, or its pools do not fit the arena. The movie must outlive the player, unchanged.
    static PlayerHandle Create(void* block, size_t blockSize, const uint8_t* movie, size_t movieSize);
    // Unloads the movie and clears the handle word; a null handle or word does nothing.
    static void Destroy(PlayerHandle handle);

    // Advances the movie by the elapsed seconds; returns the frames it advanced (0 keeps the frame).
    static uint32_t Update(PlayerHandle handle, uint32_t key, float elapsedSeconds, float timeSeconds);
    // Sets the screen scale and offset for the viewport (the units the host draws in), caches the clips'
    // bounds and, with a host, draws the movie through it: the root's hooks, the background when the
    // settings ask for it, and the display lists.
    static void Draw(PlayerHandle handle, float x, float y, float width, float height);
    // The game's drawing interface; null draws nothing (the bounds are still cached).
    static void SetHost(PlayerHandle handle, Host* host);

    // Paths are resolved from the root clip; an empty path is the root itself.
    static bool ClipExists(PlayerHandle handle, const char* path);
    static bool FindTarget(PlayerHandle handle, const char* path, ClipRef* out);
    static void GotoFrame(PlayerHandle handle, const char* path, uint16_t frame, bool play);
    static void GotoClipLabel(PlayerHandle handle, const char* path, const char* label, bool play);
    static void StopRoot(PlayerHandle handle);

    static void SetPathVariableString(PlayerHandle handle, const char* path, const char* text);
    static void SetVariableInt(PlayerHandle handle, const char* path, int32_t value);
    static void SetVariableUnsigned(PlayerHandle handle, const char* path, uint32_t value);
    // The variable becomes a link to the game's text, which must outlive its use.
    static void LinkVariable(PlayerHandle handle, const char* path, const char* text);
    static bool GetVariableText(PlayerHandle handle, const char* path, char* buffer, size_t size);
    static int32_t GetVariableInt(PlayerHandle handle, const char* path);
    static float GetVariableFloat(PlayerHandle handle, const char* path);
    static bool RestoreVariables(PlayerHandle handle, const void* snapshot, size_t bytes);

    // Binds a texture to the Bitmap defined under the id (nothing for another kind of character).
    static void BindBitmap(PlayerHandle handle, uint32_t characterId, uintptr_t texture);
    // Gives the sound character under the id the game's sound (nothing for another kind of character).
    static void BindSound(PlayerHandle handle, uint32_t characterId, uintptr_t sound);
    // Binds a texture to the first shared bitmap of the dictionary with this key.
    static void BindSharedBitmap(PlayerHandle handle, const uint8_t key[32], uintptr_t texture);
    // Keeps a second movie (a font movie) beside the player, its first tag bound to the texture; a null or
    // bad movie, or one whose first tag is no bitmap, is forgotten. Its first font (among its first tags) is
    // the font bank: edit texts in characters the movie's own fonts cannot hold are drawn with it.
    static void AttachSharedMovie(PlayerHandle handle, const uint8_t* movie, size_t size, uintptr_t texture);

    // Sets a string variable of a clip by its instance id, as scripts do.
    void SetVariableString(uint32_t owner, const char* name, const char* text);

    // The state of the record at an offset; null when no tag starts there.
    TagState* FindTag(uint32_t offset) const;
    const uint8_t* Record(const TagState& state) const { return movie + state.offset; }
    // Label's frame in the clip's timeline (nested sprites stepped over), 0 when none.
    int32_t FindLabelFrame(const Sprite& clip, const char* label) const;
    // Bump allocation from the arena, 8-byte aligned; null when it does not fit.
    void* ArenaAlloc(size_t bytes);

    // The next tag of the chain; null after the last.
    TagState* Next(const TagState* state) const {
        return state && state->next != 0 && state + 1 < tags + tagCount ? const_cast<TagState*>(state + 1)
                                                                        : nullptr;
    }
    // The tag after a nested sprite definition's content; null when there is none.
    TagState* SpriteAfter(const TagState& sprite) const;
    // The character defined under an id; null when none is.
    TagState* Character(uint32_t id) const { return id < dictionarySize ? dictionary[id] : nullptr; }
    // A clip or button from its pool, made ready by Init; null (logged once) when the pool is empty.
    Sprite* TakeSprite(Sprite* parent, DisplayEntry* entry, TagState& definition);
    Button* TakeButton(Sprite* parent, DisplayEntry* entry, TagState& definition);
    // Resets an instance (a clip's variables and list first) and returns it to its pool.
    void ReleaseComponent(DisplayComponent* instance);
    // Logs the message the first time this movie meets the limit.
    void LogLimitOnce(uint32_t limit, const char* format, ...) OX_PRINTF(3, 4);

    // The clips' boxes for the coming draw (movie units), every visible clip's own and its children's.
    void ComputeClipBounds();
    // Runs the actions bound to the pending key on the first visible button, bottom first.
    void ProcessKeyEvents();
    // Moves every visible button through its states against the pointer, top first.
    void ProcessPointerEvents();
    // The debug overlay: every visible button's hit rectangle in a translucent colour by its state.
    void DrawHitAreas();
    // Installs the game's FSCommand callback; its user word is the handle unless given.
    static void SetFsCommand(PlayerHandle handle, FsCommandCallback callback);

    PlayerConfig config;
    Host* host = nullptr;
    // The mask points in use during a draw (floats); 0 when no mask is active.
    uint32_t maskLevel = 0;
    float scaleX = 1.0f, scaleY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
    float accumulator = 0.0f;
    Sprite* currentClip = nullptr;
    uint32_t key = 0;
    TagState** dictionary = nullptr;  // highest character id + 1 entries
    uint32_t dictionarySize = 0;
    uint8_t* valueStack = nullptr;
    ValueStack stack;
    uint32_t limitsLogged = 0;
    VariableStore variables;
    Sprite root;
    uint32_t nextInstanceId = 1;
    uint32_t backgroundColour = 0;
    float frameDuration = 0.0f;
    float time = 0.0f;
    const uint8_t* movie = nullptr;
    size_t movieSize = 0;
    MovieHeader header;
    FsCommandCallback fsCommand = nullptr;
    uintptr_t fsCommandUser = 0;
    uint8_t* arenaStart = nullptr;
    uint8_t* arenaCurrent = nullptr;
    uint8_t* arenaEnd = nullptr;
    size_t arenaUsed = 0;
    Player* previousLoaded = nullptr;
    Player* nextLoaded = nullptr;
    PointerState* pointer = nullptr;
    EditFieldTable edits;  // the fields that may take the keyboard focus
    // The side table: one state per tag of the chain, in chain (ascending offset) order.
    TagState* tags = nullptr;
    uint32_t tagCount = 0;
    TagState* lastTag = nullptr;
    EntryPool entries;
    InstancePool<Sprite> sprites;
    InstancePool<Button> buttons;
    uint8_t* clipOutput = nullptr;
    uint8_t* morphVertices = nullptr;
    uint8_t* masks = nullptr;
    // The attached shared movie: its root record and first tag, and the texture bound to that tag.
    const uint8_t* sharedMovie = nullptr;
    uint32_t sharedFirstTag = 0;
    uintptr_t sharedTexture = 0;
    // The shared movie's font: its tag's offset and size (0 when it has none).
    uint32_t sharedFontTag = 0;
    uint32_t sharedFontSize = 0;

  private:
    bool ReadMovie(const uint8_t* data, size_t size);
    bool ReservePools();
    void UnloadMovie();
};

// The player that operations act on now, and the last one that was.
Player* CurrentPlayer();
// Makes the player current again (after a callback into the game).
void MakePlayerCurrent(Player* player);
Player* LastPlayer();
// The newest loaded movie's player (the list runs newest first through nextLoaded).
Player* FirstLoadedPlayer();

// Makes a player current for a scope and restores the previous one, with its current clip.
class CurrentPlayerScope {
  public:
    explicit CurrentPlayerScope(Player* player);
    ~CurrentPlayerScope();
    CurrentPlayerScope(const CurrentPlayerScope&) = delete;
    CurrentPlayerScope& operator=(const CurrentPlayerScope&) = delete;

  private:
    Player* previous_;
    Player* player_;
    Sprite* clip_;
};

}  // namespace flash
