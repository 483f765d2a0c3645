// A list drawn by a movie: the movie owns the list clip with its line clips ("line1" ... "lineN"), a scroll
// bar and a few variables; the game owns the items, the window over them (its first item and the cursor
// line), fills the visible lines and reacts to the menu keys, the mouse wheel and the list's own
// FSCommands. Owners derive from it for their items and call the per-frame input while the list is open.
// Every variable and clip is named from the list clip's path. Main thread only.
#pragma once

#include <cstdint>

class CFlashMovie;

// A text into a movie variable. A movie's value holds 31 characters: a longer text is linked instead, so it
// must outlive the movie's use of it (the language files' texts do). With [Flash] DebugLogFsCommands each
// text is logged as the movie's variable then holds it, "Menus: text <path> "<text>"".
void SetMovieText(CFlashMovie* movie, const char* path, const char* text);

class CFlashScrollList {
  public:
    static constexpr int kPathSize = 64;
    static constexpr float kRepeatDelay = 0.3f;    // the first repeat of a held arrow
    static constexpr float kRepeatRestart = 0.2f;  // then every 0.1 s

    virtual ~CFlashScrollList() = default;

    // The movie and the list clip's path (cut to 63 characters).
    void Bind(CFlashMovie* movie, const char* path);

    // ---- Operations a list may change
    // The list's commands ("open" ... "rlvr", by their first four characters); 0 for any other.
    virtual uint32_t HandleCommand(const char* command);
    virtual void Reserved(int32_t, int32_t) {}
    virtual int32_t ItemCount() const = 0;
    virtual void Refresh();
    virtual void SetPosition(int32_t item, int32_t line);
    virtual void Open();
    virtual void Close() { open = false; }
    virtual void SortByColumn() {}
    virtual void RefreshLine(int32_t item, int32_t line) = 0;
    virtual void Scroll(int32_t delta);
    virtual void AfterScroll() {}
    virtual void ScrollWithoutRedraw(int32_t delta);
    virtual void SelectionChanged() {}
    virtual void SelectUp();
    virtual void SelectDown();
    virtual void SelectLeft() { --curCol; }
    virtual void SelectRight() { ++curCol; }
    virtual void SetCurrentLine(int32_t line, bool notify);

    // ---- Line helpers (line from 0; the movie's names count from 1)
    void SetLineVariable(int32_t line, const char* name, const char* value);
    void SetLineText(int32_t line, const char* name, uint64_t textId);
    void ClearLine(int32_t line);

    // The per-frame input: the menu keys, HOME/END/PAGE keys, the wheel, paging and the held arrows.
    void UpdateInput(float seconds);
    // The cursor read back from the movie ("sync").
    void ReadBack();

    int32_t Selected() const { return start + curLine; }

    CFlashMovie* movie = nullptr;
    char path[kPathSize] = {};
    bool empty = true;
    int32_t nbLines = 0;
    int32_t curLine = 0;
    int32_t nbColumns = 0;
    int32_t curCol = 0;
    int32_t start = 0;
    bool sortDescending = false;
    bool open = false;
    bool leftRightPaging = false;
    bool pointerActive = true;
    bool headerSlot = false;
    bool headerSelected = false;
    bool headerLock = false;
    bool arrowPassthrough = true;
    bool wheelEnabled = false;
    bool keyboardPaging = false;
    bool repeatUp = false;
    bool repeatDown = false;
    float repeatTimer = 0.0f;

  protected:
    // "%s" + suffix, written into out.
    const char* Name(char* out, int size, const char* suffix) const;
    void SetInt(const char* suffix, int32_t value);
    int32_t GetInt(const char* suffix) const;
    void PlayClip(const char* suffix, const char* label, bool play);
    void PlayLineClip(int32_t line, const char* sub, const char* label, bool play);
    void ClampStart();
    void ResetChangeLine();
};
