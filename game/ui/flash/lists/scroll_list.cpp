/*
 * Keeps a window of nbLines rows over a list of items and mirrors it in a movie: start is the
 * first item shown, curLine the cursor row and their sum the selected item. Open reads the layout
 * from the movie, so Bind must come first. After that HandleCommand and UpdateInput change start
 * and curLine, and Refresh clamps them, writes them back and has the derived class fill the
 * visible rows through RefreshLine. The movie can also move the cursor itself, in which case
 * ReadBack takes its values over.
 */
#include "game/ui/flash/lists/scroll_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"

namespace {

constexpr uint32_t kKeyLeft = 1, kKeyRight = 2, kKeyUp = 14, kKeyDown = 15;

// Packs four characters with the first in the top byte, so "open" becomes 0x6F70656E. The uint8_t
// casts keep a negative char from spreading its sign over the other bytes.
constexpr uint32_t ListCommand4(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// The channel of the first device of the type pressed this frame.
bool ListKeyPressed(int32_t deviceType, const char* channel) {
    const oxDevice* device = oxDevFindDeviceByType(deviceType);
    if (!device) return false;
    const int32_t index = oxDevFindChannelByName(device, channel);
    return index >= 0 && index < device->channelCount && (device->channels[index].state & kChannelPressed);
}

}  // namespace

void SetMovieText(CFlashMovie* movie, const char* path, const char* text) {
    if (!movie || !movie->player || !path) return;
    if (!text) text = "";
    if (std::strlen(text) > 31)
        flash::Player::LinkVariable(movie->player, path, text);
    else
        flash::Player::SetPathVariableString(movie->player, path, text);
    // With the commands logged, so is each text a screen shows, as the movie's variable holds it.
    if (g_FlashManager.logFsCommands && g_FlashManager.log) {
        char shown[1024];
        if (!flash::Player::GetVariableText(movie->player, path, shown, sizeof shown)) shown[0] = '\0';
        g_FlashManager.log->Message("Menus: text %s \"%s\"\n", path, shown);
    }
}

void CFlashScrollList::Bind(CFlashMovie* target, const char* clipPath) {
    movie = target;
    std::snprintf(path, sizeof path, "%s", clipPath ? clipPath : "");
}

const char* CFlashScrollList::Name(char* out, int size, const char* suffix) const {
    std::snprintf(out, size_t(size), "%s%s", path, suffix);
    return out;
}

void CFlashScrollList::SetInt(const char* suffix, int32_t value) {
    if (!movie || !movie->player) return;
    char name[160];
    flash::Player::SetVariableInt(movie->player, Name(name, sizeof name, suffix), value);
}

int32_t CFlashScrollList::GetInt(const char* suffix) const {
    if (!movie || !movie->player) return 0;
    char name[160];
    return flash::Player::GetVariableInt(movie->player, Name(name, sizeof name, suffix));
}

void CFlashScrollList::PlayClip(const char* suffix, const char* label, bool play) {
    if (!movie || !movie->player) return;
    char name[160];
    flash::Player::GotoClipLabel(movie->player, Name(name, sizeof name, suffix), label, play);
}

void CFlashScrollList::PlayLineClip(int32_t line, const char* sub, const char* label, bool play) {
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "/line%d%s", line + 1, sub);
    PlayClip(suffix, label, play);
}

void CFlashScrollList::ClampStart() {
    // min comes first because a short list makes the limit negative: 5 items in 8 rows give -3,
    // raised to 0. With 20 items a start of 15 becomes 12.
    start = std::max(0, std::min(start, ItemCount() - nbLines));
}

void CFlashScrollList::ResetChangeLine() {
    if (!movie || !movie->player) return;
    char name[160];
    flash::Player::GotoFrame(movie->player, Name(name, sizeof name, "/change_line"), 0, false);
}

// ---- Commands ---------------------------------------------------------------------------------------

uint32_t CFlashScrollList::HandleCommand(const char* command) {
    if (!command || std::strlen(command) < 4) return 0;
    const uint32_t id = ListCommand4(command);
    if (id == ListCommand4("open")) {
        Open();
    } else if (id == ListCommand4("clos")) {
        Close();
    } else if (id == ListCommand4("puon")) {
        pointerActive = true;
    } else if (id == ListCommand4("puof")) {
        pointerActive = false;
    } else if (id == ListCommand4("arru")) {
        repeatUp = true;
        Scroll(-1);
    } else if (id == ListCommand4("arrd")) {
        repeatDown = true;
        Scroll(1);
    } else if (id == ListCommand4("rlse")) {
        repeatUp = repeatDown = false;
    } else if (id == ListCommand4("scru")) {
        Scroll(-1);
    } else if (id == ListCommand4("scrd")) {
        Scroll(1);
    } else if (id == ListCommand4("scla")) {
        const int32_t count = ItemCount();
        start = std::max(0, count - nbLines);
        SetPosition(count - 1, count - 1 - start);
        Refresh();
    } else if (id == ListCommand4("selu")) {
        SelectUp();
    } else if (id == ListCommand4("seld")) {
        SelectDown();
    } else if (id == ListCommand4("sell")) {
        SelectLeft();
        SortByColumn();
    } else if (id == ListCommand4("selr")) {
        SelectRight();
        SortByColumn();
    } else if (id == ListCommand4("sort")) {
        sortDescending = !sortDescending;
        SortByColumn();
    } else if (id == ListCommand4("sync")) {
        ReadBack();
    } else if (id == ListCommand4("rlvr")) {
        const int32_t before = Selected();
        ReadBack();
        // ReadBack has replaced the cursor by now, so the comparison needs the item saved before
        // it; a command that stays on the same item sends no notice.
        if (Selected() != before) {
            SetInt(":start_line", Selected() + 1);
            headerSelected = false;
            SelectionChanged();
        }
    } else {
        return 0;
    }
    return 1;
}

// ---- Window and cursor ----------------------------------------------------------------------------

void CFlashScrollList::Open() {
    ZORVA_ASSERT_MAIN_THREAD();
    nbLines = curLine = nbColumns = curCol = start = 0;
    sortDescending = false;
    headerSelected = headerSlot;
    arrowPassthrough = true;
    const int32_t count = ItemCount();
    // Set ahead of Refresh, which plays "anim_loop" when rows appear while empty is still true; a
    // list opened with items therefore does not start it there.
    empty = count == 0;
    nbLines = std::max(0, GetInt(":nb_lines"));
    nbColumns = GetInt(":nb_columns");
    curCol = GetInt(":cur_col") - 1;
    SetInt(":total_lines", count);
    if (GetInt(":memo_last_line") == 1) {
        curLine = GetInt(":cur_line") - 1;
    } else if (GetInt(":last_line_selected") == 1) {
        start = std::max(0, count - nbLines);
        curLine = count - start - 1;
        SetInt(":start_line", start + 1);
        SetInt(":cur_line", curLine + 1);
    } else if (headerSlot) {
        headerSelected = true;
    }
    open = true;
    Refresh();
    if (count > 0) SelectionChanged();
}

void CFlashScrollList::Refresh() {
    const int32_t count = ItemCount();
    // Taken before ClampStart, so the cursor stays on its item when the window moves. If start is
    // 10, curLine 2 and the list shrinks to 15 items with 8 rows, start becomes 7 and item 12
    // lands on row 5.
    const int32_t selected = Selected();
    ClampStart();
    const int32_t visible = std::min(count - start, nbLines);
    SetInt(":total_lines", count);
    SetInt(":cur_list_line", start);
    SetInt(":start_line", selected + 1);
    SetInt(":cur_line", curLine + 1);
    if (visible <= 0) {
        // A list with a header still has something to select, so its rows are cleared and the
        // cursor goes to the header. empty is set in both cases, which keeps UpdateInput idle.
        if (headerSlot && !headerLock) {
            PlayClip("", "anim_loop", true);
            curLine = 0;
            headerSelected = true;
            for (int32_t line = 0; line < nbLines; ++line)
                ClearLine(line);
        } else {
            PlayClip("", "empty", false);
        }
        empty = true;
        return;
    }
    if (empty) {
        PlayClip("", "anim_loop", true);
        empty = false;
    }
    SetCurrentLine(std::min(selected - start, visible - 1), true);
    for (int32_t line = 0; line < visible; ++line)
        RefreshLine(start + line, line);
    for (int32_t line = visible; line < nbLines; ++line)
        ClearLine(line);
}

// Moves the window and the cursor, but the rows keep their old contents until a Refresh, which the
// callers here run next.
void CFlashScrollList::SetPosition(int32_t item, int32_t line) {
    const int32_t count = ItemCount();
    start = std::max(0, item - line);
    if (start + nbLines > count) start = std::max(0, count - nbLines);
    SetCurrentLine(line, true);
}

void CFlashScrollList::Scroll(int32_t delta) {
    // The cursor keeps its row while the window moves under it, so the selected item changes with
    // start. At either end of the list start stays put and the notice below is not sent, though
    // the redraw and AfterScroll still run.
    const int32_t before = Selected();
    ScrollWithoutRedraw(delta);
    Refresh();
    AfterScroll();
    if (Selected() != before) SelectionChanged();
}

void CFlashScrollList::ScrollWithoutRedraw(int32_t delta) {
    start += delta;
    ClampStart();
}

void CFlashScrollList::SelectUp() {
    // The header and the first row both have curLine 0 and are told apart by headerSelected, so
    // the step between them changes the flag alone.
    if (headerSlot && curLine == 0 && !headerSelected)
        headerSelected = true;
    else
        --curLine;
    SelectionChanged();
}

void CFlashScrollList::SelectDown() {
    if (headerSlot && curLine == 0 && headerSelected)
        headerSelected = false;
    else
        ++curLine;
    SelectionChanged();
}

void CFlashScrollList::SetCurrentLine(int32_t line, bool notify) {
    line = std::clamp(line, 0, std::max(0, nbLines - 1));
    if (line == curLine) return;
    char bar[32];
    // The clip names are built from curLine, so the old row's clips must be sent out before it is
    // replaced.
    std::snprintf(bar, sizeof bar, "/barre/sur%d", curLine + 1);
    PlayClip(bar, "out", true);
    PlayLineClip(curLine, "/sur", "out", true);
    PlayLineClip(curLine, "/text", "normal", false);
    curLine = line;
    SetInt(":cur_line", curLine + 1);
    SetInt(":start_line", start + curLine + 1);
    std::snprintf(bar, sizeof bar, "/barre/sur%d", curLine + 1);
    PlayClip(bar, "change", true);
    PlayLineClip(curLine, "/sur", "change", true);
    PlayLineClip(curLine, "/text", "selected", false);
    if (notify) SelectionChanged();
}

void CFlashScrollList::ReadBack() {
    curLine = GetInt(":cur_line") - 1;
    // ":cur_list_line" holds start as it is, from 0, unlike ":cur_line", which counts from 1.
    if (GetInt(":memo_last_line") != 1) start = GetInt(":cur_list_line");
}

// ---- Lines --------------------------------------------------------------------------------------------

void CFlashScrollList::SetLineVariable(int32_t line, const char* name, const char* value) {
    if (!movie || !movie->player) return;
    char variable[192];
    std::snprintf(variable, sizeof variable, "%s/line%d/:%s", path, line + 1, name);
    flash::Player::SetPathVariableString(movie->player, variable, value ? value : "");
}

void CFlashScrollList::SetLineText(int32_t line, const char* name, uint64_t textId) {
    if (!movie || !movie->player) return;
    char variable[192];
    // Unlike in SetLineVariable no colon is added, so name has to bring its own where the path
    // needs one.
    std::snprintf(variable, sizeof variable, "%s/line%d/%s", path, line + 1, name);
    const char* text = g_GeneralUi.Text(textId);
    flash::Player::SetPathVariableString(movie->player, variable, text ? text : "");
}

void CFlashScrollList::ClearLine(int32_t line) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "/line%d/:IsValid", line + 1);
    SetInt(suffix, 0);
    PlayLineClip(line, "", "empty", false);
}

// ---- Input --------------------------------------------------------------------------------------------

void CFlashScrollList::UpdateInput(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The exits here and below also stop the repeat of a held arrow, and repeatTimer keeps its
    // value meanwhile.
    if (!pointerActive || !movie || !movie->player || empty) return;
    char changeLine[160];
    if (!flash::Player::ClipExists(movie->player, Name(changeLine, sizeof changeLine, "/change_line")))
        return;
    const int32_t count = ItemCount();
    const bool primary = movie->takesPrimaryKeys;
    // An up or down key takes the frame: HOME, END, the wheel and the page keys are skipped, while
    // left, right and the held arrows are still handled.
    const bool passed = arrowPassthrough && (g_FlashManager.IsKeyPressed(kKeyUp, primary) ||
                                             g_FlashManager.IsKeyPressed(kKeyDown, primary));
    if (passed) {
        ResetChangeLine();
    } else {
        if (keyboardPaging && ListKeyPressed(kDevKeyboard, "HOME")) {
            SetPosition(0, 0);
            Refresh();
        } else if (keyboardPaging && ListKeyPressed(kDevKeyboard, "END")) {
            // In a short list row nbLines - 1 is past the end, and Refresh pulls the cursor back:
            // with 5 items in 8 rows, row 7 becomes row 4.
            SetPosition(count - 1, nbLines - 1);
            Refresh();
        }
        const bool down = (wheelEnabled && ListKeyPressed(kDevMouse, "WHEEL_DOWN")) ||
                          (keyboardPaging && ListKeyPressed(kDevKeyboard, "PAGE_DOWN"));
        const bool up = (wheelEnabled && ListKeyPressed(kDevMouse, "WHEEL_UP")) ||
                        (keyboardPaging && ListKeyPressed(kDevKeyboard, "PAGE_UP"));
        if (down || up) {
            const int32_t selected = Selected();
            if (headerSlot && ((down && headerSelected) || (up && selected == 0))) {
                ResetChangeLine();
            } else {
                const int32_t target = std::clamp(selected + (up ? -3 : 3), 0, std::max(0, count - 1));
                int32_t delta = target - selected;
                // The clamped jump of three is shortened by one: from item 5 of 20 down, target is
                // 8 and delta goes from 3 to 2, so item 7 is selected. Next to an end it can
                // shrink to 0 and nothing moves.
                delta += delta < 0 ? 1 : delta > 0 ? -1 : 0;
                if (delta != 0) {
                    // Item and row move together, so the window stays until the row meets its
                    // edge. With 8 rows, item 5 on row 5 goes to item 7 on row 7; from there the
                    // next jump gives item 9, still on row 7, and start becomes 2.
                    SetPosition(std::clamp(selected + delta, 0, std::max(0, count - 1)),
                                std::clamp(curLine + delta, 0, std::max(0, nbLines - 1)));
                    Refresh();
                }
                ResetChangeLine();
            }
        }
    }
    if (leftRightPaging) {
        const int32_t selected = Selected();
        int32_t item = selected;
        // Both limits keep start between 0 and count - nbLines with the cursor on its row. With 20
        // items, 8 rows, start 8 and row 3, right wants item 19 but gets 15, so start is 12; left
        // gets item 3 and start 0.
        if (g_FlashManager.IsKeyPressed(kKeyLeft, primary))
            item = std::max(selected - nbLines, curLine);
        else if (g_FlashManager.IsKeyPressed(kKeyRight, primary))
            item = count > nbLines ? std::min(selected + nbLines, count - nbLines + curLine) : selected;
        if (item != selected) {
            start = item - curLine;
            Refresh();
            SelectionChanged();
        }
    }
    if (repeatUp || repeatDown) {
        repeatTimer += seconds;
        if (repeatTimer > kRepeatDelay) {
            // Set to a fixed value rather than reduced by the delay, so a long frame gives one
            // step, not several. When both flags are set, up wins.
            repeatTimer = kRepeatRestart;
            Scroll(repeatUp ? -1 : 1);
        }
    } else {
        repeatTimer = 0.0f;
    }
}
