/*
 * Holds the built-in tip table and picks, shows, advances and takes away one tip at a time. Choose
 * goes from the current chapter's mask to a random draw, moves that draw to an allowed number and
 * hands it to Show, which fills the movies and records the kind and number. Update and Hide then
 * use the recorded kind to find the same movies again. They act on the movies only while both
 * enabled and shown are set. Movies are asked for at each use, so one that has gone is skipped.
 */
#include "game/ui/user_files/loading_tips.h"

#include <cstdio>
#include <cstring>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/objects/motions/fades.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/user_files/user_sys_base.h"

namespace {

// Columns follow LoadingTip: number, kind, title, text, second text, first clip, second clip. The
// number is also the tip's bit in a chapter's mask, so renumbering a row changes which chapters
// allow it. A new row needs kLoadingTipCount raised with it, and the count must stay below 64 for
// the shift in StepToAllowed.
constexpr LoadingTip kTips[kLoadingTipCount] = {
    {0, 1, 0xEA3D98691105ABAEull, 0x205D693A4908DD36ull, 0, "", ""},
    {1, 1, 0xD190474FE83C81B8ull, 0x2EA69ECB9CD84604ull, 0, "", ""},
    {2, 1, 0x2104F0AC011E8B30ull, 0x754B19841168EDFAull, 0, "", ""},
    {3, 1, 0xB90D5EC610516690ull, 0x70575DD664AFBED0ull, 0, "", ""},
    {4, 1, 0x6AF2BEF12B10A5D3ull, 0xB23FA87D224BC8BCull, 0, "", ""},
    {5, 1, 0xC0905641E83C81B8ull, 0x3FA68FC59CD84604ull, 0, "", ""},
    {6, 1, 0x621E4586C5E590B0ull, 0x22FA3D36B5836EE4ull, 0, "", ""},
    {7, 1, 0x058F98501B89FB07ull, 0xB988EB0F65A93E33ull, 0, "", ""},
    {8, 1, 0x8B0AB3B0851AFE0Bull, 0xE4F39211E10625D3ull, 0, "", ""},
    {9, 1, 0x3FB1977F03FAA169ull, 0x6BFE7E57138CC7A3ull, 0, "", ""},
    {10, 3, 0xCB9AF537CCD975E7ull, 0x02C0F627B827ADA7ull, 0, "", ""},
    {11, 1, 0x219530E30DBC85FBull, 0x75DAD9CB1DCAE331ull, 0, "", ""},
    {12, 3, 0xB7ED8DD0062662D9ull, 0x7EB78EC072D8BA99ull, 0, "", ""},
    {13, 1, 0xC8998B3C1B80BAD5ull, 0xD0A1E800ECC7872Aull, 0, "", ""},
    {14, 3, 0xEF4949F59984A815ull, 0x9BABBEC974DC69DCull, 0, "", ""},
    {15, 3, 0xF0398271000BBCBFull, 0x3A5973225806CA27ull, 0, "", ""},
    {16, 2, 0x57A881006B2B6A96ull, 0x785D3B725BAEC3AAull, 0, "v_cables", "nothing____"},
    {17, 2, 0x767A2DDD5C17E877ull, 0x0298DAE1B14F29BEull, 0, "v_glove", "v_sun_visor"},
    {18, 2, 0x89223FA033C4368Full, 0xE284F81455D74B6Dull, 0xE284F81555D74B6Dull, "v_pierce", "v_fill_bottle"},
    {19, 3, 0x71E7BFEC2B1AABCCull, 0xA92AA9602241C6A3ull, 0, "", ""},
    {20, 2, 0x972A38A933C43694ull, 0x7387BB79BC6D56BBull, 0, "i_burn_petrol", "nothing____"},
    {21, 2, 0x504F3D410B68906Eull, 0xEC484E1E7548555Aull, 0, "handle", "nothing____"},
    {22, 2, 0x9C2433AF3CC02496ull, 0x7889B07FB36944B9ull, 0, "handle_f", "nothing____"},
    {23, 4, 0x3C2D718B0BEF8970ull, 0x686298A31B99EFBAull, 0, "", ""},
    {24, 4, 0x389858F41E059D30ull, 0x6CD7B1DC0E73FBFAull, 0, "", ""},
    {25, 4, 0xFA359F621006ADA0ull, 0x30556E31480BDB38ull, 0, "", ""},
    {26, 1, 0xD48485211B80BAC4ull, 0xCCBCE61DECC7873Bull, 0, "", ""},
    {27, 1, 0xFC57B50B664270A7ull, 0xBCB3CDBB16248EF3ull, 0, "", ""},
    {28, 4, 0x921FB1AF851AF411ull, 0xFDE6900EE1062FC9ull, 0, "", ""},
    {29, 4, 0x61E3A3FD2B0EA2DEull, 0xB92EB5712255CFB1ull, 0, "", ""},
    {30, 2, 0x75653EA95C17E862ull, 0x0187C995B14F29ABull, 0, "i_rope", "nothing____"},
    {31, 2, 0x75653EAA5C17E862ull, 0x0187C996B14F29ABull, 0, "i_rope", "nothing____"},
    {32, 2, 0x75653EAB5C17E862ull, 0x0187C997B14F29ABull, 0, "i_rope", "nothing____"},
    {33, 2, 0x75653EAC5C17E862ull, 0x0187C990B14F29ABull, 0, "i_rope", "nothing____"},
    {34, 4, 0x941BAAA5851AEB05ull, 0xFBE28B04E10630DDull, 0, "", ""},
};

// A movie record can exist without a player. Every Flash call below needs the player, so both are
// tested.
bool Usable(const CFlashMovie* movie) {
    return movie && movie->player;
}

// The language text of the id as a linked string; a text the language files lack shows empty.
void LinkText(CFlashMovie* movie, const char* path, uint64_t id) {
    const char* text = g_GeneralUi.Text(id);
    flash::Player::LinkVariable(movie->player, path, text ? text : "");
}

void SetTipType(CFlashMovie* movie, int32_t value) {
    // The longest result, "TL_" with an eleven-character negative number and the terminator, takes
    // 15 characters and fits.
    char type[16];
    std::snprintf(type, sizeof type, "TL_%d", value);
    flash::Player::SetPathVariableString(movie->player, "/:tipType", type);
}

// The movie's root plays from the label (a movie that was stopped plays again).
void PlayFrom(CFlashMovie* movie, const char* label) {
    flash::Player::GotoClipLabel(movie->player, "/", label, true);
    movie->playing = true;
}

// Unlike PlayFrom, this leaves the movie's playing flag as it was.
void StopAt(CFlashMovie* movie, const char* label) {
    flash::Player::GotoClipLabel(movie->player, "/", label, false);
}

}  // namespace

const LoadingTip* FindLoadingTip(int32_t number) {
    // Rows are matched by their number field, not by position. The pointer returned is into the
    // constant table, so it stays valid and is not to be freed.
    for (const LoadingTip& tip : kTips)
        if (tip.number == number) return &tip;
    return nullptr;
}

uint64_t CLoadingTips::MaskFor(const void* chapter) const {
    if (!hooks.tipMask) return 0;
    // A broken chain that loops back is walked no further than the tree could be deep.
    for (int depth = 0; chapter && depth < 256; ++depth) {
        // The first mask that is not zero ends the walk, even if its only bits are 35 or above.
        // StepToAllowed then refuses it and no parent is tried.
        if (const uint64_t mask = hooks.tipMask(chapter)) return mask;
        chapter = hooks.parentChapter ? hooks.parentChapter(chapter) : nullptr;
    }
    return 0;
}

int32_t CLoadingTips::StepToAllowed(uint64_t mask, int32_t draw) {
    // Only bits 0 to 34 are kept. At least one must be left, or the loop below would never end.
    const uint64_t tips = mask & ((uint64_t(1) << kLoadingTipCount) - 1);
    if (!tips || draw < 0 || draw >= kLoadingTipCount) return -1;
    int32_t n = draw;
    // With tips 3 and 20 allowed, a draw of 21 runs up to 34, wraps to 0 and stops at 3. The odds
    // follow the gaps: draws 4 to 20 give tip 20, and the other 18 give tip 3.
    while (!(tips >> n & 1u))
        n = (n + 1) % kLoadingTipCount;
    return n;
}

void CLoadingTips::Choose() {
    // Cleared first, so every early return below leaves no tip shown. The kind and number of an
    // earlier tip stay until Hide or the next successful Show.
    shown = false;
    const void* chapter = hooks.currentChapter ? hooks.currentChapter() : nullptr;
    if (!enabled || !chapter) return;
    const uint64_t mask = MaskFor(chapter);
    if (!mask) return;
    const int32_t draw =
        hooks.random ? hooks.random(0, kLoadingTipCount - 1) : RandomIntInRange(0, kLoadingTipCount - 1);
    const int32_t tip = StepToAllowed(mask, draw);
    if (tip < 0) return;
    shown = Show(tip);
}

bool CLoadingTips::Show(int32_t n) {
    const LoadingTip* tip = FindLoadingTip(n);
    CFlashMovie* general = g_GeneralUi.movie;
    // The main menu's movie is only required to be there; nothing is written to it here.
    if (!tip || !Usable(general) || !Usable(UserSysServices().MainMenuMovie())) return false;
    switch (tip->kind) {
        case 1:
        case 4: {
            CFlashMovie* inventory = hooks.inventoryMovie ? hooks.inventoryMovie() : nullptr;
            // Tested before anything is written, so a refusal leaves the General movie untouched
            // too. Kind 2 does the same with its own movie.
            if (!Usable(inventory)) return false;
            if (tip->kind == 4) LinkText(inventory, "/:title_tips", tip->title);
            LinkText(inventory, "/:tips_txt", tip->text);
            LinkText(inventory, "/:msg_loading", kLoadingText);
            // Kind 1 sends its number plus one, so tip 0 gives "TL_1". "TL_0" is left for kind 4,
            // which shows its title in this movie instead.
            SetTipType(inventory, tip->kind == 1 ? n + 1 : 0);
            PlayFrom(inventory, "tips");
            LinkText(general, "/:title_tips", tip->title);
            PlayFrom(general, "loading_tips");
            break;
        }
        case 2: {
            CFlashMovie* tips = hooks.helperTipsMovie ? hooks.helperTipsMovie() : nullptr;
            if (!Usable(tips)) return false;
            // "nothing____" is compared with its terminator: a longer name that begins so is a clip.
            uint32_t count = 0;
            // Tip 17 names two clips and counts 2; tip 21 has "nothing____" second and counts 1.
            // Reading 12 bytes stays inside the 32-character fields even for a shorter name.
            for (const char* clip : {tip->firstClip, tip->secondClip})
                if (std::memcmp(clip, kNoClip, 12) != 0) ++count;
            flash::Player::SetVariableUnsigned(tips->player, "/:nb_tips", count);
            flash::Player::SetPathVariableString(tips->player, "/:tips_1", tip->firstClip);
            flash::Player::SetPathVariableString(tips->player, "/:tips_2", tip->secondClip);
            LinkText(tips, "/:txt_tips_1", tip->text);
            if (count == 2) LinkText(tips, "/:txt_tips_2", tip->secondText);
            PlayFrom(tips, "loading_in");
            LinkText(general, "/:title_tips", tip->title);
            StopAt(general, "loading_tips_helpers");
            break;
        }
        case 3:
            LinkText(general, "/:title_tips", tip->title);
            LinkText(general, "/:tips_txt", tip->text);
            SetTipType(general, n + 1);
            StopAt(general, "loading_tips_picture");
            break;
        default:
            return false;
    }
    // Recorded only once the movies are filled, as Update and Hide choose their movies by kind.
    // The shown flag is set by Choose from the result, so a direct caller of Show has to set it
    // for Update and Hide to act.
    kind = tip->kind;
    number = n;
    if (log) log->Message("Loading tip %d (kind %u) shown after %.2f s\n", n, kind, double(timer));
    return true;
}

void CLoadingTips::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (hooks.mainBankLoaded && !hooks.mainBankLoaded()) {
        // The movies may go with the bank.
        enabled = false;
        return;
    }
    if (!enabled || !shown) return;
    if (Usable(g_GeneralUi.movie)) g_FlashManager.UpdateInput(g_GeneralUi.movie, false);
    CFlashMovie* other = nullptr;
    if (kind == 1 || kind == 4)
        other = hooks.inventoryMovie ? hooks.inventoryMovie() : nullptr;
    else if (kind == 2)
        other = hooks.helperTipsMovie ? hooks.helperTipsMovie() : nullptr;
    // Kind 3 has no second movie, so other stays null and only the General movie is advanced.
    if (Usable(other)) g_FlashManager.UpdateInput(other, false);
}

void CLoadingTips::Hide() {
    // Once Update has turned tips off because the bank went away, the movies are not touched and
    // only the record is reset.
    if (enabled && shown) {
        if (Usable(g_GeneralUi.movie)) StopAt(g_GeneralUi.movie, "default");
        if (kind == 1 || kind == 4) {
            if (hooks.showInventoryLabel) hooks.showInventoryLabel("in_game");
        } else if (kind == 2) {
            CFlashMovie* tips = hooks.helperTipsMovie ? hooks.helperTipsMovie() : nullptr;
            if (Usable(tips)) {
                flash::Player::GotoClipLabel(tips->player, "/", "loading_out", true);
                CFlashManager::Stop(tips);
            }
        }
    }
    // Reset last, since the branches above still need the kind. The enabled flag and the timer are
    // left as they are.
    kind = 0;
    shown = false;
    number = -1;
}
