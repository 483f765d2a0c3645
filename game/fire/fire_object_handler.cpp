/*
 * Groups the burning elements of listed brushes into boxes on the fire thread, then drives
 * effects, sounds and lights from them; ash decals follow the owners' own counters. Two sides of
 * entries and parts alternate: ThreadUpdate fills the current one, ThreadPublish sends its boxes
 * to the active heart's clusters in the same step, Exchange flips, and PostExchange feeds the
 * finished side to the emitters. The parts of entry e start at e times partsPerBrush_, and the
 * readers depend on that layout. Start has to allocate both sides first; without them the gather
 * and the emitter pass do nothing.
 */
#include "game/fire/fire_object_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "game/fire/burnable_part.h"
#include "game/fire/fire_elements.h"
#include "game/fire/fire_heart_link.h"
#include "game/objects/actors/actor_entity.h"

namespace {

CFireObjectBrushHandler g_ObjectHandler;

// Copying the bytes reads the bits without breaking the aliasing rules; 1.0f gives 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The part an element's fire belongs to: 0 growing, 1 burning, 2 dying down; -1 for none.
int32_t PartOf(const CFireElement& e) {
    if (e.state == kFireIgnited) return 0;
    if (e.state == kFireBurning) return e.decrease > 0.0f ? 2 : 1;
    return -1;
}

bool Burns(const CFireBrushState::Buffer& b) {
    // Heating and cooling elements count too, so a brush burns until the last one has cooled.
    return b.heating + b.burning + b.cooling > 0;
}

// The cast is unchecked: only brushes whose owner is a burnable part, or null, may come here.
CBurnablePart* PartOwner(const CFireBrushState* brush) {
    return brush ? static_cast<CBurnablePart*>(brush->owner) : nullptr;
}

}  // namespace

CFireObjectBrushHandler& FireObjectBrushHandler() {
    return g_ObjectHandler;
}

// ---- The effect handlers' common side ---------------------------------------------------------------

CFireFxBrushHandler::CFireFxBrushHandler(int32_t partsPerBrush, uint32_t jobKind)
    : partsPerBrush_(partsPerBrush), jobKind_(jobKind) {}

CFireFxBrushHandler::~CFireFxBrushHandler() {
    // A virtual call in a destructor stops at this class, so the buffers are freed by the Stop
    // below whatever a derived handler overrides.
    Stop();
}

// Buffers are made only when missing, so a second Start without a Stop reuses them and just clears
// the counts. A failed allocation leaves a null pointer, which the gather and the loops over parts
// test before use.
void CFireFxBrushHandler::Start() {
    CFireBrushHandler::Start();
    for (int32_t s = 0; s < 2; ++s) {
        if (!entries_[s]) entries_[s] = new (std::nothrow) CFireFxEntry[kEntries];
        if (!parts_[s])
            parts_[s] = new (std::nothrow) CFirePartRecord[size_t(kEntries) * size_t(partsPerBrush_)];
        entryCount_[s] = partCount_[s] = 0;
    }
    side_ = 0;
    gathered_ = 0;
    boundsValid_ = false;
}

void CFireFxBrushHandler::Stop() {
    for (int32_t s = 0; s < 2; ++s) {
        delete[] entries_[s];
        delete[] parts_[s];
        entries_[s] = nullptr;
        parts_[s] = nullptr;
        entryCount_[s] = partCount_[s] = 0;
    }
    CFireBrushHandler::Stop();
}

// Clears the box counts of the current side only. Readers loop up to boxCount, so the old boxes
// behind it can stay; the part and entry counts are kept.
void CFireFxBrushHandler::Reset() {
    CFirePartRecord* parts = parts_[side_];
    for (int32_t i = 0; parts && i < partCount_[side_]; ++i)
        parts[i].boxCount = parts[i].secondCount = 0;
}

int32_t CFireFxBrushHandler::StepParts(const CFirePartRecord*& parts) const {
    parts = parts_[side_];
    return parts ? partCount_[side_] : 0;
}

void CFireFxBrushHandler::JobWords(int32_t chunk, uint32_t out[5]) const {
    out[0] = FloatBits(viewer_.x);
    out[1] = FloatBits(viewer_.y);
    out[2] = FloatBits(viewer_.z);
    out[3] = uint32_t(chunk);
    out[4] = jobKind_;
}

// Expects blank parts, because counts, power and box corners accumulate into what is there. It
// takes two passes: the spread over boxes needs each part's total before its first element is
// placed.
void CFireFxBrushHandler::ClusterBrush(const CFireBrushState& brush, CFirePartRecord* parts) const {
    const CFireElement* elements = FireElements(brush);
    int32_t totals[3] = {};
    for (int32_t i = 0; elements && i < brush.cellCount; ++i) {
        const int32_t p = PartOf(elements[i]);
        if (p >= 0 && p < partsPerBrush_) ++totals[p];
    }
    // The elements of a part, in their order, spread over up to eight boxes of near-equal counts. A box's
    // power sum counts each element's power as a share of the brush's MaxPower, so that the sum times
    // MaxPower over the count is the elements' mean power.
    const float maxPower = brush.material[0] > 0.0f ? brush.material[0] : 1.0f;
    int32_t seen[3] = {};
    for (int32_t i = 0; elements && i < brush.cellCount; ++i) {
        const CFireElement& e = elements[i];
        const int32_t p = PartOf(e);
        if (p < 0 || p >= partsPerBrush_) continue;
        CFirePartRecord& part = parts[p];
        const int32_t boxes = std::min(totals[p], 8);
        // With 10 elements there are 8 boxes, and elements 0 to 9 go to boxes 0, 0, 1, 2, 3, 4, 4,
        // 5, 6, 7. The total is at least 1 here, since the first pass counted this element, and
        // the 64-bit product keeps large counts from overflowing.
        const int32_t box = int32_t(int64_t(seen[p]++) * boxes / totals[p]);
        const Vec4 v = e.position[0];
        // The first element sets both corners. Merging it with the zeroed box instead would
        // stretch the box to the brush's origin.
        if (part.counts[box] == 0) {
            part.boxes[box][0] = part.boxes[box][1] = {v.x, v.y, v.z, 1.0f};
        } else {
            Vec4& lo = part.boxes[box][0];
            Vec4& hi = part.boxes[box][1];
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z), 1.0f};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z), 1.0f};
        }
        ++part.counts[box];
        part.power[box] += e.power / maxPower;
        part.boxCount = uint32_t(std::max(int32_t(part.boxCount), box + 1));
    }
    for (int32_t p = 0; p < partsPerBrush_; ++p) {
        CFirePartRecord& part = parts[p];
        for (uint32_t b = 0; b < part.boxCount; ++b) {
            // The middle of the box, not the average position of its elements.
            part.centres[b] = {0.5f * (part.boxes[b][0].x + part.boxes[b][1].x),
                               0.5f * (part.boxes[b][0].y + part.boxes[b][1].y),
                               0.5f * (part.boxes[b][0].z + part.boxes[b][1].z), 1.0f};
            // Elements of power 50 and 100 under a MaxPower of 100 sum to 1.5 and give a value of
            // 0.75.
            part.value[b] = part.counts[b] ? part.power[b] / float(part.counts[b]) : 0.0f;
        }
    }
}

void CFireFxBrushHandler::ThreadUpdate(float dt) {
    (void)dt;
    const int32_t s = side_;
    if (!entries_[s] || !parts_[s]) return;
    // Gather: the side emptied, every listed brush appended with its cluster values.
    entryCount_[s] = 0;
    gathered_ = 0;
    // Brushes beyond the first kEntries of the list get no entry, and so no parts, in this step.
    for (int32_t i = 0; i < list_.Count() && entryCount_[s] < kEntries; ++i) {
        CFireBrushState* brush = list_.Items()[i];
        CFireFxEntry& entry = entries_[s][entryCount_[s]++];
        entry.brush = brush;
        ClusterValues(*brush, entry.cluster);
        // Counts every cell of the brush, burning or not; a negative count is taken as 0.
        entry.elements = uint32_t(std::max(brush->cellCount, 0));
        gathered_ += entry.elements;
    }
    // Post and wait: blank parts, then each brush's elements grouped into its parts.
    partCount_[s] = entryCount_[s] * partsPerBrush_;
    for (int32_t e = 0; e < entryCount_[s]; ++e) {
        CFirePartRecord* parts = parts_[s] + e * partsPerBrush_;
        for (int32_t p = 0; p < partsPerBrush_; ++p) {
            // The storage still holds an earlier step's boxes, which ClusterBrush would otherwise
            // add to.
            parts[p] = CFirePartRecord();
            parts[p].brush = entries_[s][e].brush;
        }
        ClusterBrush(*entries_[s][e].brush, parts);
    }
}

// With three parts of up to eight boxes a brush can give 24 points, so 86 brushes can already
// exceed the 2048 limit. What is over is cut off in part order.
int32_t CFireFxBrushHandler::BuildFlamePoints(int32_t side, CFireFlamePoint* out, int32_t capacity,
                                              const Vec4& viewer) const {
    const CFirePartRecord* parts = parts_[side & 1];
    const int32_t limit = std::min(capacity, kMaxFlamePoints);
    int32_t n = 0;
    for (int32_t i = 0; parts && i < partCount_[side & 1]; ++i) {
        const CFirePartRecord& part = parts[i];
        for (uint32_t b = 0; b < part.boxCount && b < 8; ++b) {
            if (n >= limit) return n;
            CFireFlamePoint& point = out[n++];
            point = CFireFlamePoint();
            point.count = part.counts[b];
            point.countF = float(part.counts[b]);
            point.one = 1.0f;
            // The mean power share per element; ThreadPublish puts the box's power sum into the
            // same field.
            point.value = part.value[b];
            point.centre = part.centres[b];
            point.toViewer = Vec4SubXYZ(part.centres[b], viewer);
        }
    }
    return n;
}

bool CFireFxBrushHandler::GetFxBounds(Vec4& minimum, Vec4& maximum) const {
    if (!boundsValid_) return false;
    minimum = bounds_[0];
    maximum = bounds_[1];
    return true;
}

void CFireFxBrushHandler::AccumulateBounds(const Vec4& minimum, const Vec4& maximum) {
    // The first box replaces the stored bounds, which may still be those of an earlier frame.
    if (!boundsValid_) {
        bounds_[0] = minimum;
        bounds_[1] = maximum;
        boundsValid_ = true;
        return;
    }
    bounds_[0] = {std::min(bounds_[0].x, minimum.x), std::min(bounds_[0].y, minimum.y),
                  std::min(bounds_[0].z, minimum.z), 1.0f};
    bounds_[1] = {std::max(bounds_[1].x, maximum.x), std::max(bounds_[1].y, maximum.y),
                  std::max(bounds_[1].z, maximum.z), 1.0f};
}

// ---- Burnable objects -------------------------------------------------------------------------------

bool CFireObjectBrushHandler::OnRegister(CFireBrushState* brush) {
    // A refused append leaves the part untouched.
    if (!list_.Append(brush)) return false;
    if (CBurnablePart* part = PartOwner(brush)) part->emitterState = 0;
    return true;
}

void CFireObjectBrushHandler::OnUnregister(CFireBrushState* brush) {
    // The emitters must be stopped here: PostExchange skips brushes that have left the list, and
    // would leave them running.
    if (CBurnablePart* part = PartOwner(brush))
        for (CFireFxInstance& e : part->emitters)
            e.Stop();
    list_.Remove(brush);
}

// Each value is settled on its own: the part's quality when it is not negative, else the burner's,
// else 150, 200 or 250. A part quality of -1 with a burner quality of 180 gives 180.
void CFireObjectBrushHandler::ClusterValues(const CFireBrushState& brush, float out[3]) const {
    const CBurnablePart* part = PartOwner(&brush);
    const CActorBurner* burner = part ? part->burner : nullptr;
    const float defaults[3] = {burner ? burner->qualityIncrease : 150.0f,
                               burner ? burner->qualityBurning : 200.0f,
                               burner ? burner->qualityDecrease : 250.0f};
    for (int32_t k = 0; k < 3; ++k)
        out[k] = part && part->qualities[k] >= 0.0f ? part->qualities[k] : defaults[k];
}

void CFireObjectBrushHandler::Update() {
    for (int32_t i = 0; i < list_.Count(); ++i) {
        CFireBrushState* brush = list_.Items()[i];
        CBurnablePart* part = PartOwner(brush);
        if (!part) continue;
        const CFireBrushState::Buffer& b = part->WriteBuffer();
        // With 10 elements, 4 intact and 6 burnt out end the effects, while 10 intact mean that
        // the fire never started and nothing is stopped.
        const int32_t n = brush->cellCount;
        // Something has been ignited and nothing burns any more: the effects end.
        if (b.intact != n && b.intact + b.burntOut >= n)
            for (CFireFxInstance& e : part->emitters)
                e.Stop();
        // Ash comes only from a broken part, and only for the difference between target and
        // generated: from 3 to 5 it spawns two decals.
        if (!part->broken || !part->ashGenerate || part->ashTarget <= part->ashGenerated) continue;
        const CFireElement* elements = FireElements(*brush);
        const CBurnablePartHooks& hooks = BurnablePartHooks();
        for (int32_t k = part->ashGenerated; k < part->ashTarget; ++k) {
            if (elements && n > 0 && hooks.spawnAsh) {
                // Each decal picks its element at random, so two may land on the same one. The
                // test of n above also keeps the modulo from dividing by zero.
                const CFireElement& e = elements[Rand15() % n];
                hooks.spawnAsh(MatrixTransformPoint(e.position[0], b.matrix));
            }
        }
        // Advances even when no decal could be spawned, so the same ash is not tried again on the
        // next Update.
        part->ashGenerated = part->ashTarget;
        if (hooks.log && hooks.logBurners && hooks.logBurners()) {
            const CActorEntity* actor = part->Actor();
            char line[160];
            std::snprintf(line, sizeof(line), "Burner %s: %d of %d ash decals\n",
                          actor && actor->name ? actor->name : "", part->ashGenerated, part->ashCount);
            hooks.log(line);
        }
    }
}

void CFireObjectBrushHandler::PostExchange() {
    if (renderingEnabled && !renderingEnabled()) return;
    if (camera) camera(viewer_);
    boundsValid_ = false;
    // The flip has already happened, so the finished step lies on the other side.
    const int32_t s = 1 - side_;
    if (!entries_[s] || !parts_[s]) return;
    for (int32_t e = 0; e < entryCount_[s]; ++e) {
        CFireBrushState* brush = entries_[s][e].brush;
        // The entry's pointer dates from the gather and the brush may have been unregistered
        // since. It is looked up in the list before anything is read through it.
        if (!list_.Contains(brush)) continue;
        CBurnablePart* part = PartOwner(brush);
        if (!part) continue;
        const CFireBrushState::Buffer& b = part->WriteBuffer();
        // The owner's present counts overrule the gathered boxes: a fire that has gone out since
        // the gather gets no new zones. Emitters that have neither zones nor an effect are left
        // alone.
        if (!Burns(b)) {
            for (CFireFxInstance& fx : part->emitters)
                if (fx.ZoneCount() > 0 || fx.Created()) fx.Stop();
            continue;
        }
        // The increase, burning, core and decrease effects take the growing, burning, burning and dying
        // parts' boxes as their zones.
        static const int32_t kPartOfEmitter[4] = {0, 1, 1, 2};
        // The 3 is this handler's partsPerBrush_ and has to match the layout written by
        // ThreadUpdate.
        const CFirePartRecord* parts = parts_[s] + e * 3;
        const CFireFxEmitterInfo sprite = {true, false, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        for (int32_t k = 0; k < 4; ++k) {
            CFireFxInstance& fx = part->emitters[k];
            const CFirePartRecord& record = parts[kPartOfEmitter[k]];
            if (record.boxCount == 0) {
                fx.ResetZonesForCount(0);
            } else {
                // Boxes beyond the emitter's capacity are dropped.
                for (uint32_t box = 0; box < record.boxCount && box < fx.Capacity(); ++box)
                    fx.SetMatrixZone(box, b.matrix, record.boxes[box], record.centres[box]);
            }
            // Called for an emptied emitter too, so that it is updated with no zones.
            fx.UpdateWithZones(&b.matrix, &sprite, 1);
        }
        part->UpdateEmitterSounds();
        AccumulateBounds(b.worldBox[0], b.worldBox[1]);
    }
    // A second call before the next exchange then finds nothing to replay. The part count stays,
    // so BuildFlamePoints can still read this side.
    entryCount_[s] = 0;
}

// The points lie half a unit from the box centre along each axis, in the brush's frame. Eight
// boxes need room for 48; a smaller capacity may cut a box's six points short.
int32_t CFireObjectBrushHandler::LightPoints(const CFirePartRecord& part, Vec4* out, int32_t capacity) {
    static const Vec4 kAround[6] = {{0.5f, 0, 0, 0},  {-0.5f, 0, 0, 0}, {0, 0.5f, 0, 0},
                                    {0, -0.5f, 0, 0}, {0, 0, 0.5f, 0},  {0, 0, -0.5f, 0}};
    int32_t n = 0;
    for (uint32_t b = 0; b < part.boxCount && b < 8; ++b) {
        if (part.value[b] < 0.001f || part.counts[b] == 0) continue;
        if (part.power[b] / float(part.counts[b]) < 0.2f) continue;
        for (const Vec4& d : kAround) {
            if (n >= capacity) return n;
            out[n++] = Vec4AddXYZ(part.centres[b], d);
        }
    }
    return n;
}

int32_t CFireObjectBrushHandler::ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) {
    (void)side;
    // The lights belong to the active fire heart; without one nothing is published.
    IFireHeartLink* link = FireHeartLink();
    if (!activeHeart || !link) return 0;
    // This runs in the step before the flip, so side_ is the side that ThreadUpdate filled.
    const int32_t s = side_ & 1;
    const CFirePartRecord* parts = parts_[s];
    int32_t points = 0;
    for (int32_t i = 0; parts && i < partCount_[s]; ++i) {
        // The growing and fully burning parts light; the dying-down one does not.
        if (i % 3 == 2) continue;
        const CFirePartRecord& part = parts[i];
        const CBurnablePart* owner = PartOwner(part.brush);
        const CActorBurner* burner = owner ? owner->burner : nullptr;
        if (!burner || !burner->omniLightPoolEntity) continue;
        CFireClusterInput* input =
            link->GetCluster(activeHeart, 0, burner->omniLightPoolEntity, burner->spotLightPoolEntity, 0.0f);
        // A full write side costs only this part; later parts still ask for their clusters.
        if (!input) continue;
        const Mat44& world = part.brush->ReadBuffer().matrix;
        for (uint32_t b = 0; b < part.boxCount && b < 8; ++b) {
            if (part.counts[b] == 0 || part.power[b] <= 0.0f) continue;
            CFireFlamePoint point;
            point.count = part.counts[b];
            point.countF = float(part.counts[b]);
            point.value = part.power[b];
            Vec4 centre = part.centres[b];
            // With w at 1 the matrix's translation applies to the centre.
            centre.w = 1.0f;
            point.centre = Vec4MulMat44(centre, world);
            point.centre.w = 1.0f;
            point.toViewer = Vec4SubXYZ(point.centre, viewer);
            // The box's half diagonal in the world: how far the fire reaches around its centre.
            const Vec4 half = Vec4Sub(part.boxes[b][1], part.boxes[b][0]);
            // A box of 3 by 4 by 12 has a diagonal of 13, so 6.5 is stored.
            point.spare[0] = 0.5f * std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
            // Only points the cluster kept are counted; Append notes refused ones in found.
            if (input->Append(point)) ++points;
        }
    }
    return points;
}
