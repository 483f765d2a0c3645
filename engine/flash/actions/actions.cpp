/*
 * Runs the byte-coded actions of a movie's sprites. RunPending takes the streams a clip has
 * queued, StreamEnd finds where each must end, and Execute reads action after action through a Run
 * cursor and hands it to ExecuteAction. Operands and results travel over the player's ValueStack,
 * and player.currentClip is the clip being acted on, put back when the stream ends. A goto only
 * marks the frame to seek and a Call only queues streams, so neither starts another stream inside
 * the current one. Text popped from the stack holds only until the next push, so it is copied
 * where it must last longer.
 */
#include "engine/flash/actions/actions.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "compat/sys/debugger.h"
#include "engine/flash/actions/variables.h"
#include "engine/flash/drawing/paths.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"

namespace flash {

namespace {

// One switch for all players: a sink can clear it with its answer to a report, and it then stays
// off until SetTraceReportsEnabled(true). FLASH_TRACE does not look at it and goes by the player's
// trace level instead.
bool g_TraceReports = true;

// Trace sends these same three values with each report, so to the sink all trace actions of all
// movies come from one site. The site-off answer therefore silences them together.
constexpr const char* kTraceModule = "FlashTrace";
constexpr const char* kTraceLocation = "flash::Actions::ActTrace() in .\\Sources\\raDuduzActionScript";
constexpr int kTraceLine = 972;
constexpr float kSmallestDivisor = 0.0000001f;

// Cuts the text to size - 1 characters and always terminates it; null gives an empty text. The
// size must be at least 1, because the terminator is written even when nothing is copied.
void CopyCut(char* to, size_t size, const char* from) {
    size_t n = 0;
    if (from)
        while (n + 1 < size && from[n]) {
            to[n] = from[n];
            ++n;
        }
    to[n] = 0;
}

// Test results go on the stack as these texts. PopNumber parses them back to 1 and 0, so an If or
// a logical action can take them directly.
const char* Bool(bool value) {
    return value ? "1" : "0";
}

// One run of a stream: where it starts and must end, the action under the cursor, and a few branch
// targets already walked to, so that a loop does not walk the stream from its start on every turn.
struct Run {
    Player& player;
    const uint8_t* start;
    const uint8_t* end;
    const uint8_t* cursor;
    int32_t index = 0;
    // Distance from the start in the units that branch offsets use, not in stored bytes (see
    // Units). The cursor, index and position describe the same action and must change together.
    int32_t position = 0;
    // Tells Execute to step past the action it has just run. An action that placed the cursor
    // itself clears this, otherwise the action it landed on would be skipped.
    bool advance = true;
    // The clip that was current when the stream began. Target actions resolve their paths from it,
    // not from the previous target, and an empty path returns to it.
    Sprite* savedTarget;
    bool stopped = false;

    // A target and the place the walk to it ended. The entry stays valid for the whole run, since
    // the same walk over the same stream ends at the same action.
    struct Seen {
        int32_t target;
        const uint8_t* cursor;
        int32_t index;
        int32_t position;
    };
    // The list is a ring: a ninth different target overwrites the oldest entry, which costs a new
    // walk if that target comes back but does not change where a branch lands.
    static constexpr int kSeen = 8;
    Seen seen[kSeen] = {};
    int seenCount = 0;
    int seenNext = 0;

    // The action under the cursor: its code, payload and length; false when it does not lie inside the
    // stream's record (the stream stops).
    bool Read(const uint8_t* at, uint16_t* code, const uint8_t** payload, uint32_t* length) const {
        if (at < start || end - at < 2) return false;
        *code = LoadU16(at);
        *payload = nullptr;
        *length = 0;
        // Codes below 0x80 are the code word alone, so they leave with a null payload and length
        // 0. Longer ones have a length word next, which must itself fit before it is read.
        if (*code < 0x80) return true;
        if (end - at < 4) return false;
        *length = LoadU16(at + 2);
        // Compares the length with the bytes left, so no pointer past the end has to be formed for
        // the test.
        if (static_cast<size_t>(end - (at + 4)) < *length) return false;
        *payload = at + 4;
        return true;
    }
    static const uint8_t* After(const uint8_t* at, uint16_t code, uint32_t length) {
        return code < 0x80 ? at + 2 : at + 4 + 2 * (length / 2);
    }
    // Branch offsets count a short action as 1 and a long one as 3 plus its length, while the
    // stream stores 2 and 4 bytes before the payload. A long action with 4 payload bytes thus adds
    // 7 to the position but 8 to the cursor, which is why a target must be walked to and cannot be
    // added to the pointer.
    static int32_t Units(uint16_t code, uint32_t length) {
        return code < 0x80 ? 1 : 3 + static_cast<int32_t>(length);
    }
    // Steps past the action under the cursor; false when it cannot be read.
    bool Step() {
        uint16_t code;
        const uint8_t* payload;
        uint32_t length;
        // The end code 0 is not stepped over either: the cursor stays on it, so that Execute finds
        // it there and stops.
        if (!Read(cursor, &code, &payload, &length) || code == 0) return false;
        cursor = After(cursor, code, length);
        ++index;
        position += Units(code, length);
        return true;
    }
    // Places the cursor on the first action whose position is at or past the target. A target at
    // or before 0 lands on the first action, one beyond the stream on its end code or on the
    // action that cannot be read, and one inside an action on the action after it.
    void GotoPosition(int32_t target) {
        advance = false;
        for (int i = 0; i < seenCount; ++i)
            if (seen[i].target == target) {
                cursor = seen[i].cursor;
                index = seen[i].index;
                position = seen[i].position;
                return;
            }
        // Actions differ in length and can't be read backwards, so even a target just behind the
        // cursor is reached by walking from the start.
        cursor = start;
        index = 0;
        position = 0;
        uint16_t code;
        const uint8_t* payload;
        uint32_t length;
        while (position < target && Read(cursor, &code, &payload, &length) && code != 0)
            Step();
        seen[seenNext] = {target, cursor, index, position};
        seenNext = (seenNext + 1) % kSeen;
        seenCount = std::min(seenCount + 1, kSeen);
    }
    // Used when a target path finds no clip: the actions meant for that clip must not run on
    // another one. They are passed over without touching the stack, and the cursor is left on the
    // next target action or the end, which Execute then handles.
    void SkipTargetBlock() {
        advance = false;
        uint16_t code;
        const uint8_t* payload;
        uint32_t length;
        // Past the SetTarget that failed, then up to the next one or the end.
        if (!Step()) return;
        while (Read(cursor, &code, &payload, &length) && code != 0 && code != kActionSetTarget &&
               code != 0x20)
            Step();
    }
};

// Level 1 shows streams starting and ending, host commands and GotoFrame2; level 2 adds the single
// actions with their operands.
bool Tracing(const Player& player, uint32_t level) {
    return player.config.traceLevel >= level;
}

void TraceLine(const char* format, ...) OX_PRINTF(1, 2);
void TraceLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_oxCFlash.VLog(kLogMessage, format, args);
    va_end(args);
}

// The arguments are evaluated only when the player traces at the level.
#define FLASH_TRACE(player, level, ...)                         \
    do {                                                        \
        if (Tracing((player), (level))) TraceLine(__VA_ARGS__); \
    } while (0)

// The text of a payload string: null when it is not terminated inside the payload.
const char* PayloadText(const uint8_t* payload, uint32_t length, uint32_t from = 0) {
    // The search for the terminator stays within the payload, so a text without one gives null and
    // doesn't run on into the next action. An empty payload gives null as well.
    if (!payload || from >= length) return nullptr;
    const void* zero = std::memchr(payload + from, 0, length - from);
    return zero ? reinterpret_cast<const char*>(payload + from) : nullptr;
}

// Records where the clip should go; the move itself is not made here. The frame is held between 1
// and the frame count, or is 0 for a clip without frames: with 10 frames, 12 becomes 10. A target
// equal to the current frame clears seeking, so NextFrame on the last frame leaves the clip where
// it is.
void SetFrameTarget(Sprite* clip, int32_t frame) {
    if (!clip) return;
    const auto count = static_cast<int32_t>(clip->frameCount);
    if (frame > count) frame = count;
    if (frame < 1) frame = count ? 1 : 0;
    clip->targetFrame = frame;
    clip->seeking = frame != clip->currentFrame ? 1 : 0;
}

void FsCommand(Player& player, const char* command) {
    FLASH_TRACE(player, 1, "FSCommand %s\n", command);
    char text[256];
    // The host gets this copy, cut to 255 characters. The command may lie in stack memory that was
    // already popped, which a push during the callback could overwrite.
    CopyCut(text, sizeof text, command);
    Sprite* clip = player.currentClip;
    if (player.fsCommand) player.fsCommand(text, player.fsCommandUser);
    // The game may have driven other movies inside the callback.
    MakePlayerCurrent(&player);
    // Restored after the callback, so the rest of the stream goes on with the clip it had before.
    player.currentClip = clip;
}

void FsCommandFromUrl(Player& player, const char* url) {
    // The prefix is 10 characters long and must match in case. Any other URL is ignored, so URL
    // actions serve only to send commands to the host.
    if (url && std::strncmp(url, "FSCommand:", 10) == 0) FsCommand(player, url + 10);
}

// "path:frame" or "frame": the clip the path names (the current one for none) and the frame part.
bool SplitFrameTarget(Player& player, const char* text, const char** frame) {
    // The first colon splits the text: "menu:5" is frame "5" of "menu", and ":5" has an empty path
    // and stays on the current clip. Resolving a path changes player.currentClip, so callers save
    // it before and restore it after.
    const char* colon = std::strchr(text, ':');
    *frame = text;
    if (!colon) return true;
    char path[256];
    const size_t n = std::min(static_cast<size_t>(colon - text), sizeof path - 1);
    std::memcpy(path, text, n);
    path[n] = 0;
    *frame = colon + 1;
    if (n == 0) return true;
    return ResolveTargetPath(player, path);
}

// Digits and dots only. A sign or any letter makes the text a label, and so does an empty text,
// which is then looked up like one.
bool IsFrameNumber(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
    return true;
}

void GotoFrame2(Run& run, const uint8_t* payload, uint32_t length) {
    Player& player = run.player;
    char buffer[kStackStringBytes];
    char text[256];
    // The text is copied because the name lookups and the trace at the end still need it, while
    // the popped original belongs to stack memory that is free for reuse.
    CopyCut(text, sizeof text, player.stack.PopString(buffer));
    // An empty payload counts as stop.
    const bool play = length > 0 && payload[0] != 0;
    Sprite* before = player.currentClip;
    const char* frameText;
    if (SplitFrameTarget(player, text, &frameText) && player.currentClip) {
        Sprite* clip = player.currentClip;
        int32_t frame;
        if (IsFrameNumber(frameText))
            frame = MovieNumberToInt(std::round(ParseMovieNumber(frameText)), INT32_MIN, 1000000000);
        else
            frame = player.FindLabelFrame(*clip, frameText);
        // An unusable number or a label that gives no positive frame leaves the seek alone, but
        // the play state below is still set.
        if (frame > 0) SetFrameTarget(clip, frame);
        clip->playState = play ? kPlaying : kStopped;
    }
    player.currentClip = before;
    FLASH_TRACE(player, 1, "GotoFrame2 %s (and %s)\n", text, play ? "play" : "stop");
}

// Queues the action streams found from the named frame on; they run when RunPending reaches them.
// If the called clip is the one now running its queue, that is later in the same pass, after the
// current stream has ended.
void Call(Run& run) {
    Player& player = run.player;
    char buffer[kStackStringBytes];
    char text[256];
    CopyCut(text, sizeof text, player.stack.PopString(buffer));
    Sprite* before = player.currentClip;
    const char* frameText;
    if (SplitFrameTarget(player, text, &frameText) && player.currentClip) {
        Sprite* clip = player.currentClip;
        int32_t frame;
        // One is added to the number, so "4" calls frame 5, whereas a label's frame is used as
        // found. The upper bound keeps the addition from overflowing.
        if (IsFrameNumber(frameText))
            frame = MovieNumberToInt(ParseMovieNumber(frameText), INT32_MIN + 1, 1000000000) + 1;
        else
            frame = player.FindLabelFrame(*clip, frameText);
        TagState* first = frame > 0 ? clip->FrameStart(player, frame) : nullptr;
        if (first) {
            // The clip's cursor and frame are moved to the called frame just for the walk and put
            // back after it, so a Call does not disturb where the clip is playing.
            TagState* savedCursor = clip->cursor;
            const int32_t savedFrame = clip->currentFrame;
            clip->cursor = first;
            clip->currentFrame = frame;
            // Forward along the chain to the clip's End, nested definitions stepped over as a whole.
            for (TagState* t = first; t && t->tag->GetType() != kTypeEnd;) {
                const uint32_t type = t->tag->GetType();
                if (type == kTypeActions) {
                    // Nothing is queued while the clip is seeking, for example after a goto
                    // earlier in this stream has given it another frame to reach.
                    if (!clip->seeking) clip->QueueActions(player, player.Record(*t) + layout::kActionStream);
                } else if (type == kTypeSprite) {
                    // Actions inside a nested sprite definition belong to that sprite, so the walk
                    // continues after the definition instead of entering it.
                    t = player.SpriteAfter(*t);
                    continue;
                }
                t = player.Next(t);
            }
            clip->cursor = savedCursor;
            clip->currentFrame = savedFrame;
        }
    }
    player.currentClip = before;
}

// The clip a property action names: a clip reference taken as it is, or a path resolved from the
// current clip.
Sprite* PropertyTarget(Player& player, const char* action) {
    const StackEntry* top = player.stack.Top();
    // The reference is read before the Pop, since the entry is no longer valid after it. A null
    // reference is returned without a report; only a path that finds nothing is reported.
    if (top && top->type == kStackClip) {
        Sprite* clip = top->clip;
        player.stack.Pop();
        return clip;
    }
    char buffer[kStackStringBytes];
    char path[256];
    CopyCut(path, sizeof path, player.stack.PopString(buffer));
    Sprite* clip = FindClip(player.currentClip, path);
    if (!clip) g_oxCFlash.Error("%s: cannont find the sprite '%s'\n", action, path);
    return clip;
}

const char* PropertyName(int32_t index) {
    static const char* const kNames[] = {
        "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
        "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
        "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime"};
    return index >= 0 && index < 19 ? kNames[index] : "**unknown**";
}

// These properties are pushed as text, the others as numbers. Besides names and paths they include
// the three switches _visible, _highquality and _focusrect.
bool IsTextProperty(int32_t index) {
    return index == 7 || index == 11 || index == 13 || index == 14 || index == 15 || index == 16 ||
           index == 17;
}

void GetProperty(Player& player) {
    const float raw = player.stack.PopNumber();
    // Adding 0.5 before the cut rounds to the nearest index: 6.4 gives 6 and 6.5 gives 7. The
    // bounds also turn NaN and huge values into an index that can be compared.
    const int32_t index = MovieNumberToInt(raw + 0.5f, -1000000, 1000000);
    Sprite* clip = PropertyTarget(player, "GetProperty");
    if (!clip) return;
    if (index > 18 && index != 50 && index != 51 && (index < 54 || index > 56)) {
        player.stack.PushString("0");
        FLASH_TRACE(player, 2, "GetProperty **unknown** = 0\n");
        return;
    }
    if (IsTextProperty(index)) {
        char text[kStackStringBytes];
        clip->GetStringProperty(player, index, text, sizeof text);
        player.stack.PushString(text);
        FLASH_TRACE(player, 2, "GetProperty %s = %s\n", PropertyName(index), text);
        return;
    }
    const float value = clip->GetFloatProperty(player, index);
    player.stack.PushNumber(value);
    FLASH_TRACE(player, 2, "GetProperty %s = %0.2f\n", PropertyName(index), static_cast<double>(value));
}

// The operands come off in reverse of the order they were pushed: value, property index, then
// target. All three are gone from the stack even when the clip isn't found.
void SetProperty(Player& player) {
    char buffer[kStackStringBytes];
    char value[kStackStringBytes];
    CopyCut(value, sizeof value, player.stack.PopString(buffer));
    const float raw = player.stack.PopNumber();
    const int32_t index = MovieNumberToInt(raw + 0.5f, -1000000, 1000000);
    Sprite* clip = PropertyTarget(player, "SetProperty");
    if (!clip) return;
    switch (index) {
        case 7:
        case 16:
        case 17:
            // Only the first character decides: "1" and "10" switch the property on, while "0",
            // "true" and an empty text switch it off.
            clip->SetBoolProperty(index, value[0] == '1');
            FLASH_TRACE(player, 2, "SetProperty %s = %s\n", PropertyName(index), value);
            return;
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 10: {
            const float number = ParseMovieNumber(value);
            clip->SetFloatProperty(index, number);
            FLASH_TRACE(player, 2, "SetProperty %s = %0.2f\n", PropertyName(index),
                        static_cast<double>(number));
            return;
        }
        // The remaining indexes, such as _width or _name, can't be set by a movie: the operands
        // are consumed and the clip is left as it is.
        default:
            FLASH_TRACE(player, 2, "SetProperty %s = %s\n", PropertyName(index), value);
            return;
    }
}

void GetVariable(Player& player) {
    char buffer[kStackStringBytes];
    char name[256];
    CopyCut(name, sizeof name, player.stack.PopString(buffer));
    FLASH_TRACE(player, 2, "GetVar %s\n", name);
    Sprite* clip = nullptr;
    const char* variable = nullptr;
    Variable* record = nullptr;
    if (SplitTargetAndVariable(player.currentClip, name, &clip, &variable) && variable)
        record = player.variables.Find(clip->instanceId, variable);
    // A missing clip and a missing variable both read as an empty text, so one value is pushed
    // either way and later pops stay in step.
    if (!record) {
        player.stack.PushString("");
        FLASH_TRACE(player, 2, " -> (variable does not exists)\n");
        return;
    }
    switch (record->type) {
        case kVariableNumber: {
            float number;
            // The record keeps its value as plain bytes whatever the type, so numbers and
            // addresses are copied out with memcpy, which needs no alignment.
            std::memcpy(&number, record->value, sizeof number);
            player.stack.PushNumber(number);
            FLASH_TRACE(player, 2, " -> value: %0.4f\n", static_cast<double>(number));
            break;
        }
        case kVariableLinked:
        case kVariableWritableLinked: {
            const char* text;
            std::memcpy(&text, record->value, sizeof text);
            // Pushes the address and not a copy, so a long text isn't cut to the stack's string
            // size, but it must remain valid while the entry is in use.
            player.stack.PushLinked(text ? text : "");
            FLASH_TRACE(player, 2, "%s",
                        record->type == kVariableLinked ? " -> value: <linked string>\n"
                                                        : " -> value: <writable linked string>\n");
            break;
        }
        default: {
            char text[kVariableValueBytes + 1];
            std::memcpy(text, record->value, kVariableValueBytes);
            // A stored text may fill all the value bytes without a terminator, so one is added in
            // the extra byte.
            text[kVariableValueBytes] = 0;
            player.stack.PushString(text);
            FLASH_TRACE(player, 2, " -> value: '%s'\n", text);
            break;
        }
    }
}

// The type of the top entry decides how the variable is stored, so it is looked at before anything
// is popped. A linked text stays linked by address, a number stays a number, and everything else,
// a clip reference or an empty stack included, is set as text.
void SetVariable(Player& player) {
    ValueStack& stack = player.stack;
    const StackEntry* top = stack.Top();
    const uint32_t type = top ? top->type : kStackString;
    char valueBuffer[kStackStringBytes];
    char nameBuffer[kStackStringBytes];
    if (type == kStackLinked) {
        const char* text = top->text;
        // The address was taken before this Pop. Linked text lies outside the stack's block, so
        // popping the entry does not release it.
        stack.Pop();
        const char* name = stack.PopString(nameBuffer);
        FLASH_TRACE(player, 2, "LinkVariable %s = <static string>\n", name);
        LinkPathString(player, player.currentClip, name, text);
    } else if (type == kStackNumber) {
        const float number = stack.PopNumber();
        const char* name = stack.PopString(nameBuffer);
        FLASH_TRACE(player, 2, "SetVariable %s = %.4f\n", name, static_cast<double>(number));
        SetPathNumber(player, player.currentClip, name, number);
    } else {
        const char* value = stack.PopString(valueBuffer);
        // Value and name are in use together, so each needs its own buffer: two numbers formatted
        // into one would overwrite each other.
        const char* name = stack.PopString(nameBuffer);
        FLASH_TRACE(player, 2, "SetVariable %s = %s\n", name, value);
        SetPathString(player, player.currentClip, name, value);
    }
}

void RemoveSprite(Player& player) {
    char buffer[kStackStringBytes];
    char path[256];
    CopyCut(path, sizeof path, player.stack.PopString(buffer));
    Sprite* before = player.currentClip;
    Sprite* clip = FindClip(player.currentClip, path);
    // A clip is removed through its parent's display list, by depth, so the root clip, which has
    // no parent, can't be removed this way.
    if (clip && clip->parent) clip->parent->displayList.RemoveNow(player, clip->depth);
    player.currentClip = before;
}

void Trace(Player& player) {
    char buffer[kStackStringBytes];
    // Popped before the switch and the sink are checked, so the stack is the same whether or not
    // reports are wanted.
    const char* text = player.stack.PopString(buffer);
    oxLogSink* sink = g_oxCFlash.reportSink;
    if (!g_TraceReports || !sink) return;
    const uint32_t answer =
        oxLogSink::Dispatch(sink, kLogMessage, kTraceModule, kTraceLocation, kTraceLine, text);
    // Turns off later trace reports from all players, not just this one.
    if (answer & kLogResultSiteOff) g_TraceReports = false;
    if (answer & kLogResultBreak) compat::BreakIntoDebugger();  // nothing without a debugger
}

void Binary(Run& run, uint16_t code) {
    ValueStack& stack = run.player.stack;
    // The right operand was pushed last and comes off first. Pushing 7 and then 2 gives a = 2 and
    // b = 7, so a subtraction yields 5. A missing operand counts as 0.
    const float a = stack.PopNumber();
    const float b = stack.PopNumber();
    const auto da = static_cast<double>(a);
    const auto db = static_cast<double>(b);
    float result = 0.0f;
    switch (code) {
        case 0x0A:
            result = b + a;
            FLASH_TRACE(run.player, 2, "Add %0.2f + %0.2f = %0.2f\n", db, da, static_cast<double>(result));
            break;
        case 0x0B:
            result = b - a;
            FLASH_TRACE(run.player, 2, "Substract %0.2f - %0.2f = %0.2f\n", db, da,
                        static_cast<double>(result));
            break;
        case 0x0C:
            result = b * a;
            FLASH_TRACE(run.player, 2, "Multiply %0.2f * %0.2f = %0.2f\n", db, da,
                        static_cast<double>(result));
            break;
        default: {
            const float divisor = a > kSmallestDivisor ? a : kSmallestDivisor;
            result = b / divisor;
            FLASH_TRACE(run.player, 2, "Divide %0.2f / %0.2f = %0.2f\n", db, da, static_cast<double>(result));
            break;
        }
    }
    stack.PushNumber(result);
}

// Compares operands as numbers, so the texts "1" and "1.0" are equal here but differ in the string
// comparison. Only NOT takes a single operand.
void Compare(Run& run, uint16_t code) {
    ValueStack& stack = run.player.stack;
    Player& player = run.player;
    switch (code) {
        case 0x0E: {
            const float a = stack.PopNumber();
            const float b = stack.PopNumber();
            const char* r = Bool(a == b);
            FLASH_TRACE(player, 2, "Equality test %0.2f == %0.2f ? %s\n", static_cast<double>(a),
                        static_cast<double>(b), r);
            stack.PushString(r);
            break;
        }
        case 0x0F: {
            const float a = stack.PopNumber();
            const float b = stack.PopNumber();
            const char* r = Bool(b < a);
            FLASH_TRACE(player, 2, "Inequality test %0.2f < %0.2f ? %s\n", static_cast<double>(b),
                        static_cast<double>(a), r);
            stack.PushString(r);
            break;
        }
        case 0x10:
        case 0x11: {
            const float a = stack.PopNumber();
            const float b = stack.PopNumber();
            const char* r = Bool(code == 0x10 ? (a != 0.0f && b != 0.0f) : (a != 0.0f || b != 0.0f));
            // The level is checked here as well, because the operands are formatted before the
            // macro is reached and that work is wasted when nothing is traced.
            if (Tracing(player, 2)) {
                char ta[kStackStringBytes], tb[kStackStringBytes];
                FormatMovieNumber(a, ta, sizeof ta);
                FormatMovieNumber(b, tb, sizeof tb);
                FLASH_TRACE(player, 2, code == 0x10 ? "AND %s && %s = %s\n" : "OR %s || %s = %s\n", tb, ta,
                            r);
            }
            stack.PushString(r);
            break;
        }
        default: {
            const float a = stack.PopNumber();
            const char* r = Bool(a == 0.0f);
            if (Tracing(player, 2)) {
                char ta[kStackStringBytes];
                FormatMovieNumber(a, ta, sizeof ta);
                FLASH_TRACE(player, 2, "NOT %s = %s\n", ta, r);
            }
            stack.PushString(r);
            break;
        }
    }
}

void Strings(Run& run, uint16_t code) {
    Player& player = run.player;
    ValueStack& stack = player.stack;
    char ba[kStackStringBytes], bb[kStackStringBytes];
    char result[kStackStringBytes];
    switch (code) {
        case 0x13: {
            const char* a = stack.PopString(ba);
            const char* b = stack.PopString(bb);
            const bool equal = std::strcmp(a, b) == 0;
            FLASH_TRACE(player, 2, equal ? "StrEq %s == %s ? true\n" : "StrEq %s == %s ? false\n", a, b);
            stack.PushString(Bool(equal));
            break;
        }
        case 0x14: {
            const char* a = stack.PopString(ba);
            // Counts bytes. A linked text comes back from PopString whole, so its full length is
            // given, beyond what the stack itself could store.
            const size_t length = std::strlen(a);
            FLASH_TRACE(player, 2, "String Length of '%s' = %d\n", a, static_cast<int>(length));
            stack.PushNumber(static_cast<float>(length));
            break;
        }
        case 0x15: {
            const float countValue = stack.PopNumber();
            const float indexValue = stack.PopNumber();
            char text[256];
            CopyCut(text, sizeof text, stack.PopString(ba));
            const int64_t count = MovieNumberToInt(countValue, -1000000000, 1000000000);
            const int64_t index = MovieNumberToInt(indexValue, -1000000000, 1000000000);
            const auto length = static_cast<int64_t>(std::strlen(text));
            // Positions count from 1, and anything below that means the first character. For
            // "abcdef", index 3 and count 2 give from = 2 and the result "cd".
            const int64_t from = index < 1 ? 0 : index - 1;
            int64_t n = 0;
            // Takes the smallest of the count asked for, what is left of the text and 31. Index 5
            // with count 10 on "abcdef" leaves 2 characters, "ef"; a count of 0 or less, or a
            // start past the end, gives an empty text.
            if (count > 0 && from < length) n = std::min<int64_t>({count, length - from, 31});
            std::memcpy(result, text + (n > 0 ? from : 0), static_cast<size_t>(n));
            result[n] = 0;
            FLASH_TRACE(player, 2, "StrExtr '%s' (%d chars from pos %d) = '%s'\n", text,
                        static_cast<int>(count), static_cast<int>(index), result);
            stack.PushString(result);
            break;
        }
        case 0x21: {
            char a[kStackStringBytes], b[kStackStringBytes];
            // Both texts are cut to the stack's string size first. That guarantees b fits in the
            // result, so the subtraction for na below cannot wrap; a linked text could be longer.
            CopyCut(a, sizeof a, stack.PopString(ba));
            CopyCut(b, sizeof b, stack.PopString(bb));
            const size_t nb = std::strlen(b);
            // The left text b is kept whole and the right text a gives way when the two don't fit
            // together.
            const size_t na = std::min(std::strlen(a), sizeof result - 1 - nb);
            std::memcpy(result, b, nb);
            std::memcpy(result + nb, a, na);
            result[nb + na] = 0;
            FLASH_TRACE(player, 2, "StrAdd '%s' + '%s' = '%s'\n", b, a, result);
            stack.PushString(result);
            break;
        }
        default: {  // StringLess
            const char* a = stack.PopString(ba);
            const char* b = stack.PopString(bb);
            const char* r = Bool(std::strcmp(a, b) < 0);
            FLASH_TRACE(player, 2, "StrLess '%s' < '%s' = %s\n", a, b, r);
            stack.PushString(r);
            break;
        }
    }
}

// One action can push several values, each a type byte and its data: 0 is a terminated text, any
// other type a 4-byte float. For 00 'h' 'i' 00 01 and four float bytes, q goes 1, 4, 5, 9 and two
// values are pushed.
void Push(Run& run, const uint8_t* payload, uint32_t length) {
    ValueStack& stack = run.player.stack;
    uint32_t q = 0;
    // q never passes length, so the unsigned difference cannot wrap. A single byte left over can't
    // hold a type and data and is ignored.
    while (length - q >= 2) {
        const uint8_t type = payload[q++];
        if (type == 0) {
            const char* text = PayloadText(payload, length, q);
            // A value that doesn't fit ends the action; the values before it stay pushed.
            if (!text) return;
            FLASH_TRACE(run.player, 2, "Push string '%s'\n", text);
            stack.PushString(text);
            q += static_cast<uint32_t>(std::strlen(text)) + 1;
        } else {
            if (length - q < 4) return;
            const float number = LoadF32(payload + q);
            FLASH_TRACE(run.player, 2, "Push float %0.4f\n", static_cast<double>(number));
            stack.PushNumber(number);
            q += 4;
        }
    }
}

void Branch(Run& run, const uint8_t* payload, uint32_t length) {
    if (length < 2) return;
    const int32_t offset = LoadS16(payload);
    // Offsets count from the action after the branch, hence the step first. A branch of length 2
    // at position 20 is 5 units long, so an offset of -25 leads back to 0.
    run.Step();
    run.GotoPosition(run.position + offset);
}

void ExecuteAction(Run& run, uint16_t code, const uint8_t* payload, uint32_t length) {
    Player& player = run.player;
    ValueStack& stack = player.stack;
    Sprite* clip = player.currentClip;
    char buffer[kStackStringBytes];
    switch (code) {
        case 0x04:
        case 0x05:
            if (clip) {
                // PreviousFrame on frame 1 gives 0 and is ignored. Neither action changes whether
                // the clip plays.
                const int32_t frame = clip->currentFrame + (code == 0x04 ? 1 : -1);
                if (frame > 0) SetFrameTarget(clip, frame);
            }
            FLASH_TRACE(player, 2, code == 0x04 ? "NextFrame\n" : "PreviousFrame\n");
            break;
        case 0x06:
        case 0x07:
            if (clip) clip->playState = code == 0x06 ? kPlaying : kStopped;
            FLASH_TRACE(player, 2, code == 0x06 ? "Play\n" : "Stop\n");
            break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
            Binary(run, code);
            break;
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
        case 0x12:
            Compare(run, code);
            break;
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x21:
        case 0x29:
            Strings(run, code);
            break;
        case 0x17:
            stack.Pop();
            break;
        case 0x18:
            stack.PushNumber(std::trunc(stack.PopNumber()));
            break;
        case 0x1C:
            GetVariable(player);
            break;
        case 0x1D:
            SetVariable(player);
            break;
        case 0x20: {
            char path[256];
            CopyCut(path, sizeof path, stack.PopString(buffer));
            FLASH_TRACE(player, 2, "TellTarget(%s)\n", path);
            // Goes back to the clip the stream began with before resolving, so target blocks do
            // not nest: a second relative path starts from the same clip as the first.
            player.currentClip = run.savedTarget;
            if (path[0] && !ResolveTargetPath(player, path)) {
                // A failed lookup must not leave another clip current, since actions after the
                // skipped block run on the stream's own clip.
                player.currentClip = run.savedTarget;
                run.SkipTargetBlock();
            }
            break;
        }
        case 0x22:
            GetProperty(player);
            break;
        case 0x23:
            SetProperty(player);
            break;
        case 0x24: {
            stack.PopNumber();
            stack.Pop();
            char path[256];
            CopyCut(path, sizeof path, stack.PopString(buffer));
            FindClip(player.currentClip, path);
            player.currentClip = clip;
            break;
        }
        case 0x25:
            RemoveSprite(player);
            break;
        case 0x26:
            Trace(player);
            break;
        case 0x30: {
            const float max = stack.PopNumber();
            // The draw is scaled to max and cut to a whole number: with max 10, a draw of 16384
            // gives just over 5 and pushes 5.
            stack.PushNumber(std::trunc(static_cast<float>(Rand15()) / 32767.0f * max));
            break;
        }
        case 0x32: {
            const char* text = stack.PopString(buffer);
            // The byte is taken as signed, so 0xE9 gives -23; the reverse action 0x33 turns -23
            // back into 0xE9. An empty text gives 0.
            stack.PushNumber(static_cast<float>(static_cast<int8_t>(text[0])));
            break;
        }
        case 0x33: {
            const float value = stack.PopNumber();
            const char text[2] = {
                static_cast<char>(static_cast<uint8_t>(MovieNumberToInt(value, -1000000000, 1000000000))), 0};
            stack.PushString(text);
            break;
        }
        case 0x34:
            stack.PushNumber(player.time * 1000.0f);
            break;
        case kActionGotoFrame:
            if (clip && length >= 2) {
                // The payload counts frames from 0 and clips count from 1, so a stored 4 means
                // frame 5.
                const int32_t frame = LoadU16(payload) + 1;
                SetFrameTarget(clip, frame);
                clip->playState = kStopped;
                FLASH_TRACE(player, 2, "GotoFrame %d (and stop)\n", frame);
            }
            break;
        case kActionGetURL:
            FsCommandFromUrl(player, PayloadText(payload, length));
            break;
        case kActionSetTarget: {
            const char* path = PayloadText(payload, length);
            FLASH_TRACE(player, 2, "SetTarget %s\n", path ? path : "");
            player.currentClip = run.savedTarget;
            if (path && path[0] && !ResolveTargetPath(player, path)) {
                player.currentClip = run.savedTarget;
                run.SkipTargetBlock();
            }
            break;
        }
        case kActionGotoLabel: {
            const char* label = PayloadText(payload, length);
            FLASH_TRACE(player, 2, "GotoAndStop(%s)\n", label ? label : "");
            if (!clip) break;
            const int32_t frame = label ? player.FindLabelFrame(*clip, label) : 0;
            // An unknown or unreadable label leaves the frame alone, but the clip still stops.
            if (frame > 0) SetFrameTarget(clip, frame);
            clip->playState = kStopped;
            break;
        }
        case kActionWaitForFrame2: {
            stack.Pop();
            const int32_t offset = length >= 2 ? LoadS16(payload) : 0;
            // An offset that is not forward would wait on itself: go on with the next action.
            if (offset > 0) run.GotoPosition(run.position + offset);
            break;
        }
        case kActionPush:
            Push(run, payload, length);
            break;
        case kActionJump:
            if (length >= 2)
                FLASH_TRACE(player, 2, "Jump to %d\n",
                            run.position + Run::Units(code, length) + LoadS16(payload));
            Branch(run, payload, length);
            break;
        case 0x9A: {
            char windowBuffer[kStackStringBytes];
            // The window name is not used but has to come off to reach the URL beneath it.
            stack.PopString(windowBuffer);
            char url[256];
            CopyCut(url, sizeof url, stack.PopString(buffer));
            FsCommandFromUrl(player, url);
            break;
        }
        case kActionIf:
            FLASH_TRACE(player, 2, "If\n");
            // An empty stack counts as false. So does a text that does not parse as a number, such
            // as "true", which PopNumber turns into 0. Without a branch, Execute steps on to the
            // next action.
            if (stack.Count() > 0 && stack.PopNumber() != 0.0f) Branch(run, payload, length);
            break;
        case 0x9E:
            Call(run);
            break;
        case kActionGotoFrame2:
            GotoFrame2(run, payload, length);
            break;
        default:
            break;  // unknown codes are stepped over
    }
}

// Gives 0 for no clip and for one whose definition is gone, so a message can still be written
// after a clip's own actions have removed it.
uint32_t DefinitionId(const Player& player, const Sprite* clip) {
    return clip && clip->definition ? LoadU32(player.Record(*clip->definition) + 8) : 0;
}

}  // namespace

bool TraceReportsEnabled() {
    return g_TraceReports;
}

void SetTraceReportsEnabled(bool enabled) {
    g_TraceReports = enabled;
}

// ---- Value stack -----------------------------------------------------------------------------------

void ValueStack::Init(uint8_t* block, size_t bytes, Player* owner) {
    owner_ = owner;
    base_ = block;
    const uintptr_t endAddress =
        (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t{alignof(StackEntry) - 1};
    end_ = reinterpret_cast<StackEntry*>(endAddress);
    Clear();
}

void ValueStack::Clear() {
    top_ = end_;
    stringEnd_ = base_;
    count_ = 0;
}

bool ValueStack::Room(size_t stringBytes) const {
    if (!base_ || !end_) return false;
    // Checks for one entry plus the text's bytes before either is written. The comparison is
    // strict, so at least one byte stays free between the two areas.
    const auto* newTop = reinterpret_cast<const uint8_t*>(top_) - sizeof(StackEntry);
    return reinterpret_cast<const uint8_t*>(top_) - base_ >= static_cast<ptrdiff_t>(sizeof(StackEntry)) &&
           newTop - stringEnd_ > static_cast<ptrdiff_t>(stringBytes);
}

// A full stack loses the new value and keeps the old ones; the stream goes on, and later pops then
// find an earlier value or an empty stack.
void ValueStack::Full() {
    if (owner_) owner_->LogLimitOnce(kLimitStack, "Action value stack full: a push was dropped\n");
}

bool ValueStack::PushNumber(float value) {
    if (!Room(0)) {
        Full();
        return false;
    }
    --top_;
    top_->type = kStackNumber;
    top_->unused = 0;
    top_->text = nullptr;
    top_->number = value;
    ++count_;
    return true;
}

bool ValueStack::PushString(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text) + 1;
    // The size includes the terminator, so a longer text is cut to kStackStringBytes - 1
    // characters.
    if (n > kStackStringBytes) n = kStackStringBytes;
    if (!Room(n)) {
        Full();
        return false;
    }
    char* at = reinterpret_cast<char*>(stringEnd_);
    // The source may be a text just popped, which still lies where the new one goes; memmove
    // allows that overlap and memcpy would not.
    std::memmove(at, text, n - 1);
    at[n - 1] = 0;
    stringEnd_ += n;
    --top_;
    top_->type = kStackString;
    top_->unused = 0;
    top_->text = at;
    ++count_;
    return true;
}

// Uses one entry and no text space, however long the text is. The caller keeps ownership of it.
bool ValueStack::PushLinked(const char* text) {
    if (!Room(0)) {
        Full();
        return false;
    }
    --top_;
    top_->type = kStackLinked;
    top_->unused = 0;
    top_->text = text ? text : "";
    ++count_;
    return true;
}

bool ValueStack::PushClip(Sprite* clip) {
    if (!Room(0)) {
        Full();
        return false;
    }
    --top_;
    top_->type = kStackClip;
    top_->unused = 0;
    top_->clip = clip;
    ++count_;
    return true;
}

void ValueStack::Pop() {
    if (count_ <= 0) return;
    // Texts were stored in push order, so the top text is the last in its area and its start
    // becomes the new end of it. Its bytes remain readable until another text is pushed, which
    // PopNumber and PopString rely on.
    if (top_->type == kStackString)
        stringEnd_ = base_ + (reinterpret_cast<const uint8_t*>(top_->text) - base_);
    ++top_;
    --count_;
}

// A text is parsed, while a clip reference counts as 0 but is still removed. An empty stack gives
// 0 and stays empty.
float ValueStack::PopNumber() {
    if (count_ <= 0) return 0.0f;
    float value = 0.0f;
    switch (top_->type) {
        case kStackNumber:
            value = top_->number;
            break;
        case kStackLinked:
        case kStackString:
            value = ParseMovieNumber(top_->text);
            break;
        default:
            break;
    }
    Pop();
    return value;
}

// Returns the caller's buffer for a number, the stack's own bytes for a pushed text or the outside
// address for a linked one. The result must be used or copied before the next push and while the
// buffer exists. Clip references and an empty stack give an empty text.
const char* ValueStack::PopString(char (&buffer)[kStackStringBytes]) {
    buffer[0] = 0;
    if (count_ <= 0) return buffer;
    const char* text = buffer;
    switch (top_->type) {
        case kStackNumber:
            FormatMovieNumber(top_->number, buffer, sizeof buffer);
            break;
        case kStackLinked:
        case kStackString:
            text = top_->text;
            break;
        default:
            break;
    }
    Pop();
    return text;
}

// Cuts toward zero and holds the result between lo and hi: 2.9 gives 2 and -2.9 gives -2. NaN
// gives lo. The bounds are applied before the cast, since converting a float outside the integer
// range is undefined.
int32_t MovieNumberToInt(float value, int32_t lo, int32_t hi) {
    if (std::isnan(value)) return lo;
    // Compared as doubles, which hold every 32-bit bound exactly: a float bound could round past it.
    const double whole = std::trunc(static_cast<double>(value));
    if (whole <= static_cast<double>(lo)) return lo;
    if (whole >= static_cast<double>(hi)) return hi;
    return static_cast<int32_t>(whole);
}

float ParseMovieNumber(const char* text) {
    // An 'e' anywhere makes the text 0, so "1e3" is 0 and exponents are not supported.
    if (!text || std::strchr(text, 'e')) return 0.0f;
    const char* p = text;
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    double integer = 0.0;
    bool digits = false;
    // Reading stops at the first other character, so "12abc" is 12; a leading space already stops
    // it and gives 0.
    while (*p >= '0' && *p <= '9') {
        integer = integer * 10.0 + (*p - '0');
        digits = true;
        ++p;
    }
    double fraction = 0.0;
    if (*p == '.') {
        ++p;
        double scale = 0.1;
        for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
            // Later dots are skipped and the digits after them go on as decimals, so "1.2.3" reads
            // as 1.23.
            if (*p == '.') continue;
            fraction += (*p - '0') * scale;
            scale *= 0.1;
            digits = true;
        }
    }
    if (!digits) return 0.0f;
    const double value = (integer + fraction) * sign;
    // A very long run of digits could exceed what a float holds, so the double is limited before
    // it is narrowed.
    return static_cast<float>(std::clamp(value, -3.4e38, 3.4e38));
}

// ---- Execution -------------------------------------------------------------------------------------

const uint8_t* Actions::StreamEnd(const Player& player, const uint8_t* stream) {
    const uint8_t* movieEnd = player.movie + player.movieSize;
    // A stream outside the movie gets an end equal to its start, and Execute then runs nothing.
    if (!player.movie || stream < player.movie || stream >= movieEnd) return stream;
    const auto offset = static_cast<uint32_t>(stream - player.movie);
    // The record holding the stream ends where the next tag starts.
    const TagState* begin = player.tags;
    const TagState* end = begin + player.tagCount;
    // The search needs the tags sorted by offset. With tags at 100, 140 and 200, a stream at 148
    // ends at 200; one in the last tag ends with the movie.
    const TagState* after =
        std::upper_bound(begin, end, offset, [](uint32_t o, const TagState& s) { return o < s.offset; });
    return after != end ? player.movie + after->offset : movieEnd;
}

void Actions::Execute(Player& player, const uint8_t* stream, const uint8_t* end) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!stream || !end || end - stream < 2 || LoadU16(stream) == 0) return;
    // The cursor starts at the stream's first action, and the clip current now becomes the one
    // that is restored at the end.
    Run run{player, stream, end, stream, 0, 0, true, player.currentClip};
    Sprite* clip = player.currentClip;
    if (Tracing(player, 1) && clip)
        FLASH_TRACE(player, 1, "Execute Actions of Sprite %X (char ID %d, instance ID %d, frame %d)\n",
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(clip)),
                    static_cast<int>(DefinitionId(player, clip)), static_cast<int>(clip->instanceId),
                    static_cast<int>(clip->currentFrame));
    uint32_t executed = 0;
    for (;;) {
        uint16_t code;
        const uint8_t* payload;
        uint32_t length;
        if (!run.Read(run.cursor, &code, &payload, &length)) {
            player.LogLimitOnce(kLimitStreamEnd,
                                "Action stream runs past its record in sprite %d, frame %d\n",
                                static_cast<int>(DefinitionId(player, run.savedTarget)),
                                run.savedTarget ? static_cast<int>(run.savedTarget->currentFrame) : 0);
            break;
        }
        if (code == 0) break;
        // Backward branches can loop without end, so the number of actions per stream is limited.
        // Branches passed over while walking to a target don't count, as they are not run.
        if (++executed > kActionBudget) {
            g_oxCFlash.Error("Action budget exceeded in sprite %d, frame %d\n",
                             static_cast<int>(DefinitionId(player, run.savedTarget)),
                             run.savedTarget ? static_cast<int>(run.savedTarget->currentFrame) : 0);
            break;
        }
        FLASH_TRACE(player, 2, " curAction is: %X (%d)\n", code, code);
        // Set again for each action, because a branch before it may have cleared it.
        run.advance = true;
        ExecuteAction(run, code, payload, length);
        if (run.advance) run.Step();
    }
    // Reached from all three ways out of the loop, so a target action in one stream has no effect
    // on the next.
    player.currentClip = run.savedTarget;
    FLASH_TRACE(player, 1, "End Execute Actions\n");
}

void Actions::RunPending(Player& player, Sprite& clip) {
    // Streams queued while these run (a Call) run too, in order; the queue is bounded, so this ends.
    for (uint32_t i = 0; i < clip.pendingCount && i < clip.pendingCapacity; ++i) {
        const uint8_t* stream = clip.pendingActions[i];
        // Set for each stream, so each starts with the clip that queued it, whatever was current
        // before.
        player.currentClip = &clip;
        Execute(player, stream, StreamEnd(player, stream));
        if (!clip.definition) return;  // the clip was removed by its own actions
    }
    clip.pendingCount = 0;
}

}  // namespace flash
