#include "game/ui/menus/loading_anim.h"

CLoadingAnim g_LoadingAnim;

void CLoadingAnim::Begin(int32_t owner) {
    if (!active_) {
        active_ = true;
        owner_ = owner;
        nesting_ = 0;
    }
    ++nesting_;
}

void CLoadingAnim::End(int32_t owner) {
    if (!active_ || owner != owner_) return;
    if (--nesting_ > 0) return;
    active_ = false;
    owner_ = -1;
    nesting_ = 0;
}
