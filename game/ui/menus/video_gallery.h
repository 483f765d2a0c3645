// The video gallery (screen bit 3 of the pause manager, a page of the MainMenu movie): the chapter tree as
// a grid of episodes, their sequences and the sequences' chapters, at most 6 x 6, each cell telling whether
// it has a video and whether it is locked, with the titles and the summary (or the lock message) of the
// selection, and a preview movie of the selected chapter ("Preview\<name>.bik", or "Preview\locked.bik"
// while it is locked) played by the movie manager and drawn in the movie's "lure" clip. Validating makes
// the selected chapter the one the pause manager starts once the menus close.
//
// The movie keeps the three 1-based positions ("/:num_episode", "/:num_sequence", "/:num_chapter")
// among the listed (numbered) nodes; the gallery reads them on its commands. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/weak_ref.h"

class CChapter;
class CFlashMovie;

class CVideoGallery {
  public:
    static constexpr int32_t kGridSize = 6;
    static constexpr size_t kSummarySize = 256;

    // What the gallery needs of the movie manager and the language files; an empty hook does nothing and
    // answers false or null.
    struct Hooks {
        bool (*playPreview)(const char* name) = nullptr;  // queued below the movie folder as a preview
        void (*stopMovies)() = nullptr;
        bool (*moviePlaying)() = nullptr;            // a movie plays or is queued
        const char* (*text)(uint64_t id) = nullptr;  // the localized text of an id
    };

    CVideoGallery();
    ~CVideoGallery();
    CVideoGallery(const CVideoGallery&) = delete;
    CVideoGallery& operator=(const CVideoGallery&) = delete;

    void Open(CFlashMovie* movie);
    void Close();
    // The preview follows the selection, one stopped frame behind.
    void Update(CFlashMovie* movie);
    // The gallery's six words; false for any other.
    bool OnCommand(CFlashMovie* movie, uint64_t id);

    // The nodes the movie's positions name; null where a position names none.
    static CChapter* EpisodeAt(int32_t position);
    static CChapter* ChildAt(const CChapter* node, int32_t position);
    // Locked unless the cheat: the node or one above it asks for more progress than the player has.
    static bool IsLocked(const CChapter* node);
    // The preview file of a node: "Preview\locked.bik" or "Preview\<name>.bik".
    static void PreviewName(const CChapter* node, char* out, size_t capacity);
    CChapter* Selected() const { return static_cast<CChapter*>(selected.value); }
    CChapter* Previewing() const { return static_cast<CChapter*>(previewing.value); }

    uintptr_t replacement = 0;  // one-shot: the next texture the main movie draws becomes this one
    CWeakRef previewing;
    CWeakRef selected;
    char summary[kSummarySize] = {};
    Hooks hooks;

  private:
    enum Command : int { kEpisode, kSequence, kChapter, kGauge, kLoaded, kValid, kCommandCount };
    void Find(CFlashMovie* movie, CChapter** episode, CChapter** sequence, CChapter** chapter) const;
    void RefreshGrid(CFlashMovie* movie);
    void RefreshTitles(CFlashMovie* movie);
    void SelectFromMovie(CFlashMovie* movie);
    void Validate(CFlashMovie* movie);
    void StopMovies() {
        if (hooks.stopMovies) hooks.stopMovies();
    }
    uint64_t ids_[kCommandCount];
    // The selection whose preview could not start: not asked again until the selection changes. Only
    // compared, never followed.
    const void* refused_ = nullptr;
};
