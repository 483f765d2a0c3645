// The chapter select (screen bit 5 of the pause manager): the Chapters movie's controller. The movie lists
// the sequences of a chapter, five lines at a time, with each sequence's lock, picture and title; "load"
// makes the selected sequence the chapter the pause manager starts once the menus close.
//
// Chapters are the numbered roots of the chapter tree, their sequences their numbered children (both
// counted from 1). A sequence is locked while it or a chapter above it asks for more finished sequences or
// a higher spectrometer than the player has, unless [Cheat] UnlockAllSequences. Main thread only.
#pragma once

#include <cstdint>

#include "game/ui/flash/flash_manager.h"

class CChapter;
struct RefGroup;

class CChapterScreen final : public CFlashScreen {
  public:
    static constexpr int32_t kLines = 5;

    CChapterScreen();
    void OnOpen(CFlashMovie* movie) override;
    void OnClose(CFlashMovie* movie) override;
    void OnPreUpdate(CFlashMovie* movie) override;
    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;
    uintptr_t MapTexture(CFlashMovie* movie, uintptr_t texture) override;
    void OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t id) override;

    // The picture of a sequence: its bitmap in the chapter pictures, or "locked" while it is locked; 0
    // without pictures.
    uintptr_t SequencePicture(const CChapter* sequence) const;
    static bool IsLocked(const CChapter* sequence);
    // The chapter of "/:c_ChapterIndex" and its sequence at a 0-based position.
    static CChapter* ChapterAt(int32_t index);
    static CChapter* SequenceAt(const CChapter* chapter, int32_t position);
    CChapter* SelectedSequence(CFlashMovie* movie) const;

    // The chapter pictures (the banks' kind-1669 group); null when none is known.
    RefGroup* (*pictures)() = nullptr;
    // The localized text of an id; null when there is none.
    const char* (*text)(uint64_t id) = nullptr;

    uintptr_t replacement = 0;
    int32_t drawnLine = -1;
    uint8_t flags = 0;

  private:
    void RefreshTitle(CFlashMovie* movie);
    void FillList(CFlashMovie* movie);

    enum Command : int {
        kLoad,
        kMain,
        kChangeName,
        kRoll,
        kOpen,
        kScrollUp,
        kScrollDown,
        kLoadBitmap,
        kChangeBitmap,
        kStartAvi,
        kStopAvi,
        kSync,
        kCommandCount
    };
    uint64_t ids_[kCommandCount];
    uint64_t lockedId_ = 0;
};

// The lock message: "%d" and "%i" conversions take the score, then the count; any other conversion is
// written as it stands.
void FormatLockMessage(const char* format, int32_t score, int32_t count, char* out, size_t capacity);
// The same with `count` values taken in turn.
void FormatLockMessage(const char* format, const int32_t* values, int count, char* out, size_t capacity);
