// The loading screen's animation: a small animated picture in the bottom-right corner of the screen while
// something loads. Whoever begins it owns it; nested begins of the owner are counted, and only the owner's
// ends count. Main thread only.
#pragma once

#include <cstdint>

class CLoadingAnim {
  public:
    // A begin while another owner holds it is counted for that owner (the first owner keeps it).
    void Begin(int32_t owner);
    // Only the owner's ends count; the last one stops the animation.
    void End(int32_t owner);
    bool IsActive() const { return active_; }
    int32_t Owner() const { return owner_; }

  private:
    bool active_ = false;
    int32_t owner_ = -1;
    int32_t nesting_ = 0;
};

extern CLoadingAnim g_LoadingAnim;
