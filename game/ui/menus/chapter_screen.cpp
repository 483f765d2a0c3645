/*
 * Drives the chapter selection movie by reading and writing its variables; the movie itself keeps
 * the chapter index, the scroll position and the selected line. OnOpen sets the chapter, and
 * OnCommand answers the movie's words by filling the visible lines, moving the selection or
 * handing the chosen sequence to the pause manager. Drawing works through two fields:
 * OnBeginDrawClip picks a picture into replacement, and the next MapTexture call hands it out in
 * place of the movie's own texture. The lock state decides both the picture and the message shown
 * for a sequence.
 */
#include "game/ui/menus/chapter_screen.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/strings/name_hash.h"
#include "game/objects/hashes.h"
#include "game/resources/ref_lists.h"
#include "game/ui/flash/lists/scroll_list.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/user_files/user_files.h"
#include "game/world/chapters/chapter.h"

namespace {

// The order is that of the Command enum, because the position of a matching id is used as the
// command. A new word needs its enumerator at the same place.
constexpr const char* kWords[] = {"load",     "main",    "changnam", "sequroll", "opensequ", "sequscru",
                                  "sequscrd", "loadbmp", "changbmp", "startavi", "stopavi",  "fla_sync"};
constexpr const char kLockName[] = "info_lock";

int32_t IntOf(CFlashMovie* movie, const char* path) {
    return flash::Player::GetVariableInt(movie->player, path);
}

void SetInt(CFlashMovie* movie, const char* path, int32_t value) {
    flash::Player::SetVariableInt(movie->player, path, value);
}

void SetText(CFlashMovie* movie, const char* path, const char* text) {
    SetMovieText(movie, path, text);
}

bool Usable(const CFlashMovie* movie) {
    return movie && movie->player && g_PauseManager.IsOpen(CPauseManager::kChapters);
}

int32_t CountSequences(const CChapter* chapter) {
    return chapter ? chapter->CountNumberedChildren() : 0;
}

}  // namespace

void FormatLockMessage(const char* format, int32_t score, int32_t count, char* out, size_t capacity) {
    const int32_t values[2] = {score, count};
    FormatLockMessage(format, values, 2, out, capacity);
}

void FormatLockMessage(const char* format, const int32_t* values, int count, char* out, size_t capacity) {
    if (!capacity) return;
    size_t used = 0;
    int taken = 0;
    auto put = [&](const char* text, size_t length) {
        for (size_t i = 0; i < length && used + 1 < capacity; ++i)
            out[used++] = text[i];
    };
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        const char* q = p + 1;
        while (*q == '-' || *q == '+' || *q == ' ' || *q == '0')
            ++q;
        while (*q >= '0' && *q <= '9')
            ++q;
        // Only flags, a width and "d" or "i" are accepted, and only while values remain; otherwise
        // the "%" is copied as text. The limit of 12 bounds spec: at most 11 characters, the "d"
        // and the NUL make 13 of its 16 bytes. "%05d" with 42 gives "00042".
        if (taken < count && (*q == 'd' || *q == 'i') && q - p < 12) {
            char spec[16];
            std::snprintf(spec, sizeof spec, "%.*sd", int(q - p), p);
            char number[48];
            const int length = std::snprintf(number, sizeof number, spec, values[taken++]);
            // snprintf returns the length it wanted to write, which a large width can push past
            // the buffer, so the stored length is measured instead.
            if (length > 0) put(number, std::strlen(number));
            p = q + 1;
            continue;
        }
        put(p++, 1);
    }
    out[used] = '\0';
}

CChapterScreen::CChapterScreen() {
    for (int i = 0; i < kCommandCount; ++i)
        ids_[i] = PackString8ToU64(kWords[i]);
    lockedId_ = HashStringUpper64("locked", 6);
}

CChapter* CChapterScreen::ChapterAt(int32_t index) {
    return index >= 1 ? CChapter::GetNumberedRoot(index) : nullptr;
}

CChapter* CChapterScreen::SequenceAt(const CChapter* chapter, int32_t position) {
    // Positions count from 0 and the numbered children from 1, so position 0 is child 1. A null
    // chapter or a negative position gives null.
    return chapter && position >= 0 ? chapter->GetNumberedChild(position + 1) : nullptr;
}

CChapter* CChapterScreen::SelectedSequence(CFlashMovie* movie) const {
    return SequenceAt(ChapterAt(IntOf(movie, "/:c_ChapterIndex")), IntOf(movie, "menu/sequences:cur_line"));
}

bool CChapterScreen::IsLocked(const CChapter* sequence) {
    return sequence && !sequence->MeetsSkipMenuRequirements(nullptr, nullptr);
}

uintptr_t CChapterScreen::SequencePicture(const CChapter* sequence) const {
    RefGroup* group = pictures ? pictures() : nullptr;
    if (!group || !sequence) return 0;
    const uint64_t name = sequence->Name()[0] ? HashString(sequence->Name()) : 0;
    // Locked sequences share one picture, so their own bitmap is not shown before they are
    // unlocked.
    const uint64_t wanted = IsLocked(sequence) ? lockedId_ : name;
    for (int32_t i = 0; i < group->count; ++i)
        if (group->items[i].id == wanted) return reinterpret_cast<uintptr_t>(group->items[i].object);
    return 0;
}

void CChapterScreen::RefreshTitle(CFlashMovie* movie) {
    const CChapter* chapter = ChapterAt(IntOf(movie, "/:c_ChapterIndex"));
    if (!chapter) {
        SetText(movie, "/:title_chapter", "INVALID CHAPTER");
        return;
    }
    const char* title = chapter->GetTitleText();
    SetText(movie, "/:title_chapter", title && title[0] ? title : chapter->Name());
}

void CChapterScreen::FillList(CFlashMovie* movie) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CChapter* chapter = ChapterAt(IntOf(movie, "/:c_ChapterIndex"));
    const int32_t count = CountSequences(chapter);
    // nb_lines is what fits on screen and total_lines what can be scrolled through: a chapter of 8
    // sequences gives 5 and 8.
    SetInt(movie, "menu/sequences:nb_lines", count < kLines ? count : kLines);
    SetInt(movie, "menu/sequences:total_lines", count);
    const int32_t start = IntOf(movie, "menu/sequences:start_line");
    for (int32_t line = 1; line <= kLines; ++line) {
        const CChapter* sequence = SequenceAt(chapter, start + line - 1);
        char path[64];
        std::snprintf(path, sizeof path, "menu/sequences/line%d/txt:name", int(line));
        SetText(movie, path, sequence ? sequence->Name() : "");
        std::snprintf(path, sizeof path, "menu/sequences/line%d:lock", int(line));
        SetInt(movie, path, IsLocked(sequence) ? 1 : 0);
    }
}

void CChapterScreen::OnOpen(CFlashMovie* movie) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!Usable(movie)) return;
    const int32_t chapters = CChapter::CountNumberedRoots();
    SetInt(movie, "/:c_NbChapters", chapters > 1 ? chapters : 1);
    // The selection opens on the chapter being played, found through its root, and on the first
    // one when nothing is played or the root has no number.
    int32_t index = 1;
    if (CChapter* playing = ChapterWorld().CurrentChapter()) {
        const CChapter* root = playing->GetRoot();
        const int32_t number = root ? CChapter::GetRootNumber(root) : 0;
        if (number >= 1) index = number;
    }
    SetInt(movie, "/:c_ChapterIndex", index);
    RefreshTitle(movie);
    replacement = 0;
    flags = 0;
    drawnLine = -1;
}

void CChapterScreen::OnClose(CFlashMovie*) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_PauseManager.IsOpen(CPauseManager::kChapters)) return;
    replacement = 0;
    flags = 0;
    drawnLine = -1;
}

void CChapterScreen::OnPreUpdate(CFlashMovie* movie) {
    if (!Usable(movie)) return;
    // Forgets the line of the last drawing, so that a picture clip drawn before a line clip does
    // not use an old line.
    drawnLine = -1;
    const CChapter* sequence = SelectedSequence(movie);
    if (!sequence || !IsLocked(sequence)) {
        SetText(movie, "/:info_lock", "");
        return;
    }
    const char* format =
        text ? text(HashNameCrc64(kLockName, int32_t(sizeof(kLockName) - 1), true)) : nullptr;
    char message[256];
    FormatLockMessage(format ? format : "", int32_t(ChapterWorld().Spectrometer()),
                      ChapterWorld().FinishedSequences(), message, sizeof message);
    SetText(movie, "/:info_lock", message);
}

bool CChapterScreen::OnCommand(CFlashMovie* movie, uint64_t id, const char*) {
    if (!movie || !movie->player) return false;
    int command = 0;
    while (command < kCommandCount && ids_[command] != id)
        ++command;
    switch (command) {
        case kLoad:
            // Has to happen before CloseAll, since the selection is read from the movie's
            // variables.
            g_PauseManager.chosenChapter = SelectedSequence(movie);
            g_PauseManager.messageLocalized = false;
            g_PauseManager.CloseAll();
            return true;
        case kMain:
            g_PauseManager.CloseScreen(CPauseManager::kChapters);
            g_PauseManager.CloseScreen(CPauseManager::kCredits);
            return true;
        case kChangeName:
            RefreshTitle(movie);
            return true;
        case kRoll:
            // Turns the line on screen into a position in the chapter: cur_list_line 2 with
            // start_line 3 gives 5, which SelectedSequence reads as child 6.
            SetInt(movie, "menu/sequences:cur_line",
                   IntOf(movie, "menu/sequences:cur_list_line") + IntOf(movie, "menu/sequences:start_line"));
            return true;
        case kOpen:
        case kScrollUp:
        case kScrollDown:
            FillList(movie);
            return true;
        case kLoadBitmap:
        case kChangeBitmap:
            SetInt(movie, "/:bitmapLoaded", 1);
            return true;
        case kStartAvi:
        case kStopAvi:
            return true;
        case kSync:
            g_UserSysInterface.SetState(30);
            return true;
        default:
            return false;
    }
}

uintptr_t CChapterScreen::MapTexture(CFlashMovie*, uintptr_t texture) {
    if (!replacement) return texture;
    // The replacement serves one texture only; later textures pass through unchanged until another
    // clip sets it.
    const uintptr_t out = replacement;
    replacement = 0;
    return out;
}

void CChapterScreen::OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t) {
    replacement = 0;
    if (!clip || !movie || !movie->player) return;
    // Clips named "v0" to "v9" announce the line whose contents are drawn next; the number is kept
    // for the picture clip that follows.
    if (clip[0] == 'v' && clip[1] >= '0' && clip[1] <= '9' && clip[2] == '\0') {
        drawnLine = clip[1] - '0';
        return;
    }
    if (strcasecmp(clip, "lure") != 0) return;
    const CChapter* chapter = ChapterAt(IntOf(movie, "/:c_ChapterIndex"));
    const int32_t start = IntOf(movie, "menu/sequences:start_line");
    // The selected sequence's picture comes first. Without one, the line being drawn decides:
    // start_line 2 and clip "v3" give position 4, the fifth sequence. If that fails too,
    // replacement stays 0 and the movie's own texture is used.
    uintptr_t picture = SequencePicture(SequenceAt(chapter, IntOf(movie, "menu/sequences:cur_line")));
    if (!picture && drawnLine >= 1) picture = SequencePicture(SequenceAt(chapter, start + drawnLine - 1));
    replacement = picture;
}
