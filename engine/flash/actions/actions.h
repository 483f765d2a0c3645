// The action interpreter: runs the action streams of frames and buttons on the player's value stack. A
// stream is read in place from the movie, each action checked against the end of the stream's record
// before it is read, so a damaged stream stops with a logged error instead of reading past it; a stream
// stops after a fixed budget of actions, so a loop that never exits cannot hang the frame. Values are f32
// numbers or short strings; booleans are "1" and "0"; the FSCommand URL is how a movie talks to the game.
// Main thread only, on the current player.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flash {

class Player;
class Sprite;

// The actions one Execute runs at most before it stops the stream.
constexpr uint32_t kActionBudget = 100000;
// Strings on the stack keep 31 characters and their zero.
constexpr size_t kStackStringBytes = 32;

enum StackType : uint32_t {
    kStackNumber = 1,
    kStackLinked = 2,  // text owned elsewhere (a variable's link, a text of the game)
    kStackClip = 3,
    kStackString = 4,  // text in the stack's string area
};

// One entry: the type and a value wide enough for an address.
struct StackEntry {
    uint32_t type;
    uint32_t unused;
    union {
        float number;
        const char* text;
        Sprite* clip;
    };
};

// The player's value stack: a block with strings growing up from its start and entries growing down from
// its end. Every push checks the space; a push that does not fit is dropped and logged once per movie.
class ValueStack {
  public:
    void Init(uint8_t* block, size_t bytes, Player* owner);
    void Clear();

    bool PushNumber(float value);
    bool PushString(const char* text);  // copies at most 31 characters
    bool PushLinked(const char* text);
    bool PushClip(Sprite* clip);
    void Pop();
    // 0 on an empty stack; a text goes through the number parser.
    float PopNumber();
    // The top entry's text, or its number formatted into `buffer` (32 bytes); "" on an empty stack. A
    // string popped stays readable until the next push.
    const char* PopString(char (&buffer)[kStackStringBytes]);

    int32_t Count() const { return count_; }
    const StackEntry* Top() const { return count_ > 0 ? top_ : nullptr; }

  private:
    bool Room(size_t stringBytes) const;
    void Full();

    Player* owner_ = nullptr;
    uint8_t* base_ = nullptr;
    StackEntry* top_ = nullptr;  // the top entry; the end of the block when empty
    StackEntry* end_ = nullptr;  // one past the deepest entry
    uint8_t* stringEnd_ = nullptr;
    int32_t count_ = 0;
};

// Text to number as movies read them: a text holding 'e' is 0, "12abc" is 12, "" is 0.
float ParseMovieNumber(const char* text);

// A movie number for an integer use (a frame, a property index, a count, a character code): truncated
// toward zero and clamped to [lo, hi]. A NaN gives lo, so that the use refuses it as it refuses a number
// below its range; no number a movie computes reaches a conversion out of range.
int32_t MovieNumberToInt(float value, int32_t lo, int32_t hi);

class Actions {
  public:
    // Runs one stream that lies in [stream, end) to its end marker, with the player's current clip as the
    // target of its frame and property actions (restored at the end).
    static void Execute(Player& player, const uint8_t* stream, const uint8_t* end);
    // Every stream queued on the clip, in queue order, then the queue is empty.
    static void RunPending(Player& player, Sprite& clip);
    // The end of the record that holds a stream: the next tag's start, or the movie's end.
    static const uint8_t* StreamEnd(const Player& player, const uint8_t* stream);
};

// Trace reports (the Trace action) are on until a report sink answers with bit 2.
bool TraceReportsEnabled();
void SetTraceReportsEnabled(bool enabled);

}  // namespace flash
