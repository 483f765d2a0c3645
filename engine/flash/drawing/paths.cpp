/*
 * Resolves slash-and-colon paths against the clip tree and reads or writes the variables they
 * name. The setters and the getter first split a path into a clip and a variable name, then reach
 * the player's variable store under that clip's instanceId. A write also marks the clip as owning
 * variables; a read leaves its flags alone.
 */
#include "engine/flash/drawing/paths.h"

#include <cstring>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"

namespace flash {

namespace {

bool EndsSegment(char c) {
    return c == '/' || c == ':' || c == 0;
}

void MarkOwnsVariables(Sprite* clip) {
    clip->flags |= kClipOwnsVariables;
}

}  // namespace

// For "/a/b:x" the walk climbs to the root, enters child a, then b, and stops at the colon. An
// empty path, or one starting with a colon, yields start itself, even when null.
Sprite* FindClip(Sprite* start, const char* path) {
    if (!start || !path || !path[0] || path[0] == ':') return start;
    Sprite* clip = start;
    const char* p = path;
    if (*p == '/') {
        while (clip->parent)
            clip = clip->parent;
        ++p;
        if (*p == ':') return clip;
    }
    while (*p && *p != ':') {
        // Two dots mean the parent only as a whole segment; "..a" is looked up as a child. The
        // root's null parent ends the walk below.
        if (p[0] == '.' && p[1] == '.' && EndsSegment(p[2])) {
            clip = clip->parent;
            p += 2;
        } else {
            const char* end = p;
            while (!EndsSegment(*end))
                ++end;
            clip = clip->displayList.FindChild(p, static_cast<size_t>(end - p));
            p = end;
        }
        if (!clip) return nullptr;
        if (*p == '/') ++p;
    }
    return clip;
}

bool ResolveTargetPath(Player& player, const char* path) {
    // A failed lookup leaves currentClip null, not on the previous clip.
    player.currentClip = FindClip(player.currentClip, path);
    return player.currentClip != nullptr;
}

bool SplitTargetAndVariable(Sprite* start, const char* path, Sprite** clip, const char** variable) {
    *clip = nullptr;
    *variable = nullptr;
    if (!path) return false;
    const char* colon = std::strchr(path, ':');
    Sprite* found = start;
    if (colon) {
        found = FindClip(start, path);
        *variable = colon + 1;
    } else if (std::strchr(path, '/')) {
        // A slash without a colon names only a clip: the split succeeds with a null variable,
        // which the accessors below turn into false.
        found = FindClip(start, path);
    } else {
        *variable = path;
    }
    if (!found) {
        g_oxCFlash.Error("'%s' does not exist.\n", path);
        *variable = nullptr;
        return false;
    }
    *clip = found;
    return true;
}

bool SetPathNumber(Player& player, Sprite* start, const char* path, float number) {
    Sprite* clip;
    const char* name;
    if (!SplitTargetAndVariable(start, path, &clip, &name) || !name) return false;
    player.variables.SetNumber(clip->instanceId, name, number);
    MarkOwnsVariables(clip);
    return true;
}

bool SetPathString(Player& player, Sprite* start, const char* path, const char* text) {
    Sprite* clip;
    const char* name;
    if (!text || !SplitTargetAndVariable(start, path, &clip, &name) || !name) return false;
    player.variables.SetString(clip->instanceId, name, text);
    MarkOwnsVariables(clip);
    return true;
}

bool LinkPathString(Player& player, Sprite* start, const char* path, const char* text) {
    Sprite* clip;
    const char* name;
    if (!text || !SplitTargetAndVariable(start, path, &clip, &name) || !name) return false;
    player.variables.SetLinked(clip->instanceId, name, text);
    MarkOwnsVariables(clip);
    return true;
}

bool GetPathText(Player& player, Sprite* start, const char* path, char* buffer, size_t size) {
    // Emptied first, so an unresolved path leaves no stale text.
    if (buffer && size) buffer[0] = 0;
    Sprite* clip;
    const char* name;
    if (!SplitTargetAndVariable(start, path, &clip, &name) || !name) return false;
    return player.variables.GetText(clip->instanceId, name, buffer, size);
}

}  // namespace flash
