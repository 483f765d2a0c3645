/*
 * Keeps the list of burning-grid brushes and serves them at two points: PostExchange brings each
 * grid's display and render view up to date, and ThreadPublish turns burning cells into flame
 * points for the active fire heart. Both walk the same list, which OnRegister fills and
 * OnUnregister empties, and both get from a brush to its grid through GridOf. The burning-brush
 * hook receives 0 on registration, 1 at each exchange and 2 on removal, together with the grid's
 * render view.
 */
#include "game/fire/grids/fire_mesh_handler.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/fire_heart_link.h"
#include "game/fire/grids/burning_grid.h"

CFireMeshBrushHandler& FireMeshBrushHandler() {
    static CFireMeshBrushHandler handler;
    return handler;
}

CBurningGridFx* CFireMeshBrushHandler::GridOf(const CFireBrushState* brush) {
    if (!brush || brush->kind != 4 || !brush->owner) return nullptr;
    // The owner is read as the base class first and then downcast, so whoever sets it must store
    // that base pointer.
    return static_cast<CBurningGridFx*>(static_cast<CBurningGridFxBase*>(brush->owner));
}

bool CFireMeshBrushHandler::OnRegister(CFireBrushState* brush) {
    CBurningGridFx* grid = GridOf(brush);
    if (!grid || !grid->Ready()) return false;
    // A brush the list refuses is turned away before the hook hears of it, which keeps the hook's
    // 0 and 2 calls paired.
    if (!list_.Append(brush)) return false;
    // Its ember mesh is built now and shows from the frame after the render side commits it.
    const CFireGridHooks& hooks = FireGridHooks();
    grid->renderView.Refresh();
    if (hooks.burningBrush) hooks.burningBrush(0, &grid->renderView);
    return true;
}

void CFireMeshBrushHandler::OnUnregister(CFireBrushState* brush) {
    if (list_.Remove(brush))
        if (CBurningGridFx* grid = GridOf(brush); grid && FireGridHooks().burningBrush)
            FireGridHooks().burningBrush(2, &grid->renderView);
}

void CFireMeshBrushHandler::Start() {
    CFireBrushHandler::Start();
    frame_ = 0;
    lastDistribution_ = -1000;
}

// Frames since Start are counted here, and every sixth call deals the grids out anew; the first
// call after Start does so at once, because Start sets the last distribution far in the past. With
// 12 grids, per is 3, so i / 4 puts four grids on each of the offsets 0, 1 and 2.
void CFireMeshBrushHandler::Update() {
    ++frame_;
    if (frame_ - lastDistribution_ <= kDistributionFrames) return;
    lastDistribution_ = frame_;
    const int32_t count = list_.Count();
    const int32_t per = (count + kDistributionFrames - 1) / kDistributionFrames;
    for (int32_t i = 0; i < count && i < CFireNodePool::kNodes; ++i)
        updateFrames_[i] = frame_ + i / (per + 1);
}

int32_t CFireMeshBrushHandler::UpdateFrameOf(int32_t index) const {
    return index >= 0 && index < list_.Count() && index < CFireNodePool::kNodes ? updateFrames_[index] : -1;
}

void CFireMeshBrushHandler::PostExchange() {
    const CFireGridHooks& hooks = FireGridHooks();
    const bool paused = hooks.paused ? hooks.paused() : false;
    const float clock = hooks.clock ? hooks.clock() : 0.0f;
    const float dt = hooks.frameStep ? hooks.frameStep() : 0.0f;
    for (int32_t i = 0; i < list_.Count(); ++i)
        if (CBurningGridFx* grid = GridOf(list_.Items()[i])) {
            // The display goes first, so that the view and the hook see the grid as this exchange
            // leaves it.
            grid->UpdateDisplay(paused, clock, dt);
            grid->renderView.Refresh();
            if (hooks.burningBrush) hooks.burningBrush(1, &grid->renderView);
        }
}

// Each cell whose corners burn at 0.2 of their power or more is one flame point at the cell's centre.
int32_t CFireMeshBrushHandler::ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) {
    (void)side;
    IFireHeartLink* link = FireHeartLink();
    if (!activeHeart || !link) return 0;
    uint32_t points = 0;
    for (int32_t g = 0; g < list_.Count() && points < kMaxPointsPerCall; ++g) {
        const CFireBrushState* brush = list_.Items()[g];
        const CBurningGridFx* grid = GridOf(brush);
        if (!grid || !grid->omniLightPoolEntity || (grid->flags & kOwnerSkipsGather)) continue;
        const CFireBrushState::Buffer& b = brush->ReadBuffer();
        // A grid with no element heating, burning or cooling asks for no cluster and so takes none
        // of the heart's limited places.
        if (b.heating + b.burning + b.cooling == 0) continue;
        CFireClusterInput* input =
            link->GetCluster(activeHeart, 0, grid->omniLightPoolEntity, grid->spotLightPoolEntity, 0.0f);
        if (!input) continue;
        const CFireElement* e = FireElements(*brush);
        const int32_t L = grid->rowLength;
        const int32_t rows = std::max(1, grid->rows - 1), columns = std::max(1, L - 1);
        for (int32_t i = 0; i < rows && points < kMaxPointsPerCall; ++i)
            for (int32_t j = 0; j < columns && points < kMaxPointsPerCall; ++j) {
                // A grid of one row still gets one pass over i. Its second-row corners are skipped
                // when the brush holds just that row, so n can be 2, and the averages divide by n
                // rather than by 4.
                const int32_t corners[4] = {i * L + j, i * L + j + 1, (i + 1) * L + j, (i + 1) * L + j + 1};
                float power = 0.0f, relative = 0.0f;
                Vec4 centre = {0, 0, 0, 1};
                uint32_t n = 0;
                for (int32_t c : corners) {
                    if (c < 0 || c >= brush->cellCount) continue;
                    power += e[c].power;
                    relative += e[c].maxPower > 0.0f ? e[c].power / e[c].maxPower : 0.0f;
                    centre = {centre.x + e[c].position[0].x, centre.y + e[c].position[0].y,
                              centre.z + e[c].position[0].z, 1.0f};
                    ++n;
                }
                // The test uses the mean share of maximum power: 0.4, 0.4, 0.2 and 0 give 0.25 and
                // pass. The point's value is the summed power instead, which becomes its weight in
                // FireClusterPoints.
                if (n == 0 || relative / float(n) < 0.2f) continue;
                centre = {centre.x / float(n), centre.y / float(n) + 0.5f * grid->fireHeight,
                          centre.z / float(n), 1.0f};
                CFireFlamePoint point;
                point.count = n;
                point.countF = float(n);
                point.value = power;
                point.centre = MatrixTransformPoint(centre, b.matrix);
                point.centre.w = 1.0f;
                point.toViewer = Vec4SubXYZ(point.centre, viewer);
                point.spare[0] = 0.75f;  // half a cell's diagonal and its flame
                // Only points the input accepts count towards the limit, which covers all grids of
                // the call together.
                if (input->Append(point)) ++points;
            }
    }
    return int32_t(points);
}
