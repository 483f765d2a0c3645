/*
 * Runs the gallery page on the main movie: the movie's own variables hold the 1-based episode,
 * sequence and chapter positions, and Find turns them into chapter nodes. Open seeds those
 * positions from the chapter in play, then fills the grid and the titles. A command from the movie
 * only redraws or records a choice in selected; Update, called repeatedly, compares it with
 * previewing and stops or starts the preview video. Validate hands the chosen node to
 * g_PauseManager and closes the menus.
 */
#include "game/ui/menus/video_gallery.h"

#include <cstdio>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "game/objects/hashes.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/lists/scroll_list.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/chapter_screen.h"
#include "game/ui/menus/pause_manager.h"
#include "game/world/chapters/chapter.h"

namespace {

// The order is that of the command enumeration: OnCommand uses the index of the matching word as
// the command in its switch, so a word moved here would run another command's case.
constexpr const char* kGalleryWords[] = {"skchtxep", "skchtxse", "skchtxch",
                                         "skchgaug", "skviload", "skvalid"};
// An array, not a pointer, so that sizeof counts the characters: 11 with the terminator, and 10
// are hashed.
constexpr const char kGalleryLockName[] = "video_lock";

bool GalleryUsable(const CFlashMovie* movie) {
    return movie && movie->player;
}

int32_t GalleryInt(CFlashMovie* movie, const char* path) {
    return flash::Player::GetVariableInt(movie->player, path);
}

void GallerySetInt(CFlashMovie* movie, const char* path, int32_t value) {
    flash::Player::SetVariableInt(movie->player, path, value);
}

void GallerySetText(CFlashMovie* movie, const char* path, const char* text) {
    SetMovieText(movie, path, text);
}

// Clamps a count to 1..kGridSize. An empty list still gives one cell, which RefreshGrid fills from
// the parent node or marks as locked.
int32_t GalleryAtMost(int32_t count) {
    if (count < 1) return 1;
    return count > CVideoGallery::kGridSize ? CVideoGallery::kGridSize : count;
}

// A node's 1-based position among the listed nodes of its list; 1 when it has none.
int32_t GalleryPosition(const CChapter* node) {
    // A node without a parent is numbered among the roots, any other among its siblings. Results
    // below 1 become 1, so the movie always gets a valid 1-based position.
    if (!node) return 1;
    const int32_t at = node->parent ? node->GetNumber() : CChapter::GetRootNumber(node);
    return at >= 1 ? at : 1;
}

const char* GalleryTitle(const CChapter* node) {
    if (!node) return "";
    const char* title = node->GetTitleText();
    return title && title[0] ? title : node->Name();
}

}  // namespace

CVideoGallery::CVideoGallery() {
    for (int i = 0; i < kCommandCount; ++i)
        ids_[i] = PackString8ToU64(kGalleryWords[i]);
}

CVideoGallery::~CVideoGallery() {
    previewing.Reset();
    selected.Reset();
}

CChapter* CVideoGallery::EpisodeAt(int32_t position) {
    return position >= 1 ? CChapter::GetNumberedRoot(position) : nullptr;
}

CChapter* CVideoGallery::ChildAt(const CChapter* node, int32_t position) {
    return node && position >= 1 ? node->GetNumberedChild(position) : nullptr;
}

// Null counts as not locked, so a caller that wants a missing node shown as locked has to test for
// null itself, as RefreshGrid does.
bool CVideoGallery::IsLocked(const CChapter* node) {
    return node && !node->MeetsSkipMenuRequirements(nullptr, nullptr);
}

// Builds the preview's path from the node's name, or one shared "locked" video when the node's
// requirements are not met. A longer path is cut to the capacity.
void CVideoGallery::PreviewName(const CChapter* node, char* out, size_t capacity) {
    std::snprintf(out, capacity, "%s%s.bik", "Preview\\",
                  IsLocked(node) ? "locked"
                  : node         ? node->Name()
                                 : "");
}

// Resolves top down: a missing parent makes the levels below it null too. Callers therefore take
// the deepest non-null node as the choice.
void CVideoGallery::Find(CFlashMovie* movie, CChapter** episode, CChapter** sequence,
                         CChapter** chapter) const {
    *episode = EpisodeAt(GalleryInt(movie, "/:num_episode"));
    *sequence = ChildAt(*episode, GalleryInt(movie, "/:num_sequence"));
    *chapter = ChildAt(*sequence, GalleryInt(movie, "/:num_chapter"));
}

void CVideoGallery::Open(CFlashMovie* movie) {
    ZORVA_ASSERT_MAIN_THREAD();
    StopMovies();
    replacement = 0;
    previewing.Reset();
    selected.Reset();
    refused_ = nullptr;
    if (!GalleryUsable(movie)) return;
    const int32_t episodes = CChapter::CountNumberedRoots();
    // From the chapter the game is in: its top-level ancestor is the episode, the one below the sequence.
    const CChapter* path[3] = {};
    if (const CChapter* current = ChapterWorld().CurrentChapter()) {
        // The chain runs from the current chapter up to its root, so it is read backwards. With
        // chapter C in sequence S in episode E, chain is {C, S, E} and depth 3: path[0] is
        // chain[2], E, and path[2] is chain[0], C. Levels the chain lacks stay null and become
        // position 1.
        const CChapter* chain[64];
        int32_t depth = 0;
        for (const CChapter* at = current; at && depth < 64; at = at->parent)
            chain[depth++] = at;
        for (int32_t level = 0; level < 3 && level < depth; ++level)
            path[level] = chain[depth - 1 - level];
    }
    GallerySetInt(movie, "/:num_episode", GalleryPosition(path[0]));
    GallerySetInt(movie, "/:num_sequence", GalleryPosition(path[1]));
    GallerySetInt(movie, "/:num_chapter", GalleryPosition(path[2]));
    GallerySetInt(movie, "/:nb_episode", episodes > 1 ? episodes : 1);
    GallerySetInt(movie, "/:video_loaded", 0);
    // Both refreshes read the positions back from the movie, so they must follow the writes above.
    RefreshGrid(movie);
    RefreshTitles(movie);
    summary[0] = '\0';
}

void CVideoGallery::Close() {
    ZORVA_ASSERT_MAIN_THREAD();
    StopMovies();
    replacement = 0;
    previewing.Reset();
    selected.Reset();
    refused_ = nullptr;
    summary[0] = '\0';
}

void CVideoGallery::RefreshGrid(CFlashMovie* movie) {
    CChapter* episode = EpisodeAt(GalleryInt(movie, "/:num_episode"));
    const int32_t sequences = GalleryAtMost(episode ? episode->CountNumberedChildren() : 0);
    GallerySetInt(movie, "/:nb_sequences", sequences);
    char path[64];
    for (int32_t s = 1; s <= sequences; ++s) {
        CChapter* sequence = ChildAt(episode, s);
        const int32_t chapters = GalleryAtMost(sequence ? sequence->CountNumberedChildren() : 0);
        std::snprintf(path, sizeof path, "/:nb_chapters_%d", int(s));
        GallerySetInt(movie, path, chapters);
        for (int32_t c = 1; c <= chapters; ++c) {
            const CChapter* chapter = ChildAt(sequence, c);
            // A sequence without chapters still has one cell, which shows the sequence's own video
            // and lock state; without a sequence the episode stands in. If sequence 2 is empty,
            // nb_chapters_2 is 1 and seq_2's chap_1 describes sequence 2.
            const CChapter* node = chapter ? chapter : sequence ? sequence : episode;
            std::snprintf(path, sizeof path, "/video/gauge/seq_%d/:chap_%d", int(s), int(c));
            GallerySetInt(movie, path, node && node->HasVideo() ? 1 : 0);
            std::snprintf(path, sizeof path, "/video/gauge/seq_%d/:chlk_%d", int(s), int(c));
            GallerySetInt(movie, path, !node || IsLocked(node) ? 1 : 0);
        }
    }
}

void CVideoGallery::RefreshTitles(CFlashMovie* movie) {
    CChapter *episode, *sequence, *chapter;
    Find(movie, &episode, &sequence, &chapter);
    GallerySetText(movie, "/:episode_title", GalleryTitle(episode));
    GallerySetText(movie, "/:sequence_title", GalleryTitle(sequence ? sequence : chapter));
    const CChapter* node = chapter ? chapter : sequence ? sequence : episode;
    if (!node) {
        GallerySetText(movie, "/:seq_summary", "_no_summary_");
        return;
    }
    int32_t requiredCount = 0;
    float requiredValue = 0.0f;
    // For a locked node the summary is replaced by a message giving what is required beside the
    // player's current progress.
    if (!node->MeetsSkipMenuRequirements(&requiredCount, &requiredValue)) {
        CChapterWorld& world = ChapterWorld();
        const char* format =
            hooks.text
                ? hooks.text(HashNameCrc64(kGalleryLockName, int32_t(sizeof(kGalleryLockName) - 1), true))
                : nullptr;
        // The order is fixed by the message text, which picks its values by place. The float
        // values lose their fraction: a requirement of 2.9 is given as 2.
        const int32_t values[5] = {int32_t(requiredValue), requiredCount, int32_t(world.Spectrometer()),
                                   world.FinishedSequences(), CChapter::CountFinished()};
        FormatLockMessage(format ? format : "", values, 5, summary, sizeof summary);
        GallerySetText(movie, "/:seq_summary", summary);
        return;
    }
    GallerySetText(movie, "/:seq_summary", node->GetSummaryText());
}

void CVideoGallery::SelectFromMovie(CFlashMovie* movie) {
    CChapter *episode, *sequence, *chapter;
    Find(movie, &episode, &sequence, &chapter);
    selected.Assign(chapter ? chapter : sequence ? sequence : episode);
    // A new choice clears the refusal, so picking the same node again gives its preview another
    // try.
    refused_ = nullptr;
}

// One step of the preview per call. With A playing and B selected, the first call stops A and
// leaves previewing at A; once the movie is reported as no longer playing, a later call resets
// previewing and starts B.
void CVideoGallery::Update(CFlashMovie* movie) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!GalleryUsable(movie)) return;
    // Must come before the comparison: a preview that ended by itself is forgotten here, and a
    // node still selected is then played again.
    if (!hooks.moviePlaying || !hooks.moviePlaying()) previewing.Reset();
    if (selected.value == previewing.value) return;
    if (!selected.value || previewing.value) {
        // The running preview stops first; the next frame after it stopped starts the new one.
        StopMovies();
        GallerySetInt(movie, "/:video_loaded", 0);
        return;
    }
    // Without this a preview that could not be started would be asked for again on every call.
    if (selected.value == refused_) return;
    char name[kSummarySize];
    PreviewName(Selected(), name, sizeof name);
    if (!hooks.playPreview || !hooks.playPreview(name)) {
        refused_ = selected.value;
        return;
    }
    GallerySetInt(movie, "/:video_loaded", 1);
    previewing.Assign(Selected());
}

void CVideoGallery::Validate(CFlashMovie* movie) {
    CChapter *episode, *sequence, *chapter;
    Find(movie, &episode, &sequence, &chapter);
    CChapter* chosen = chapter ? chapter : sequence ? sequence : episode;
    if (!chosen) return;
    // The choice is stored before the screens close, since Close drops the gallery's own
    // selection.
    g_PauseManager.chosenChapter = chosen;
    Close();
    g_PauseManager.CloseScreen(CPauseManager::kGallery);
    g_PauseManager.CloseAll();
}

bool CVideoGallery::OnCommand(CFlashMovie* movie, uint64_t id) {
    int command = 0;
    while (command < kCommandCount && ids_[command] != id)
        ++command;
    // False lets the caller offer the word elsewhere. A known word is answered with true even when
    // the movie is unusable, since it still belongs to this page.
    if (command == kCommandCount) return false;
    if (!GalleryUsable(movie)) return true;
    switch (command) {
        case kEpisode:
        case kSequence:
        case kChapter:
            RefreshTitles(movie);
            SelectFromMovie(movie);
            break;
        case kGauge:
            // Forgetting the preview while keeping selected makes the next Update ask for it
            // again, unless it was refused.
            previewing.Reset();
            RefreshGrid(movie);
            break;
        case kLoaded:
            SelectFromMovie(movie);
            break;
        case kValid:
            Validate(movie);
            break;
        default:
            break;
    }
    return true;
}
