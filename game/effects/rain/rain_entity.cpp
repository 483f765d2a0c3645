/*
 * Chooses, each frame, which pooled rain instances are shown, and leans them with the viewer's or
 * vehicle's speed. Load reads the settings and light ids; Enable resolves the lights, wraps each
 * pooled entity in a record, attaches the shared block to its render instances and builds the
 * quadtree. UpdateRain then queries the tree through the visitor, refreshes the block, and
 * compares this frame's choice with each record's taken mark to release and take entities. Records
 * keep the entity's own matrix, which has to be put back before the entity returns to the pool.
 * The tree and the visitor point into the records and the allocator, so teardown follows a fixed
 * order.
 */
#include "game/effects/rain/rain_entity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/effects/rain/rain_world.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/bounds.h"
#include "game/resources/display_instances.h"

namespace {

// The pooled-class kind bit of the entities owned by the pool manager.
constexpr uint32_t kPooledClassKind = 0x400;
constexpr float kDegreesToRadians = 0.0174533f;
// The far clipping distance in the cockpit view lies this far beyond the near one.
constexpr float kCockpitClipDepth = 0.5f;

CRainWorld s_defaultWorld;
CRainWorld* s_world = &s_defaultWorld;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A colour as four floats of an array, or as an X, Y, Z, W record; (0, 0, 0, 1) when absent.
void ReadColour(const oxXMBNode& node, Vec4& out) {
    out = {0, 0, 0, 1};
    if (!node.HasValue()) return;
    if (node.IsArray()) {
        float* c = &out.x;
        // Writes through x as an array of four. A shorter array keeps the defaults for the rest,
        // so three items give an alpha of 1.
        for (int32_t i = 0; i < std::min(node.GetArraySize(), 4); ++i)
            c[i] = node.GetArrayItem(i).GetFloat();
        return;
    }
    ReadXmbVector4(node, &out.x);
}

}  // namespace

CRainWorld& RainWorld() {
    return *s_world;
}

void SetRainWorld(CRainWorld* world) {
    // Null brings the default world back, so RainWorld can dereference without a check. Only the
    // pointer is kept: the caller's world has to outlive its use here.
    s_world = world ? world : &s_defaultWorld;
}

// ---- Records -------------------------------------------------------------------------------------------

Aabb CRainInstanceRecord::GetBox() const {
    const CEntity* entity = Instance();
    // An instance that has gone yields a default box instead of a read through null.
    if (!entity) return {};
    return TransformAabb(localBox, entity->worldMatrix);
}

void CRainInstanceRecord::GetBounds(Vec4& min, Vec4& max) const {
    const Aabb box = GetBox();
    min = box.min;
    max = box.max;
}

// ---- Visitor -------------------------------------------------------------------------------------------

uint32_t CRainQuadTreeVisitor::SelectChildren(const CQuadTreeNode& node, const Aabb& box) {
    if (!tree) return 0;
    Aabb boxes[4];
    // Depth 1: the tree's own transform is the identity, so no depth needs it.
    tree->ChildBoxes(boxes, box, 1);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const CQuadTreeNode* child = node.children[i];
        if (!child) continue;
        Aabb b = boxes[i];
        // The height of the split box is replaced by the range UpdateBounds stored in the child,
        // which fits the records' own boxes.
        b.min.y = child->minY;
        b.max.y = child->maxY;
        // Clamping the camera into the box gives the box's nearest point, and the camera itself
        // when it is inside, for a distance of 0. With rangeSq 400, a box 12 away in x and 16 in z
        // gives 144 + 256 = 400 and is left out, as the test is strict.
        const float dx = Clamp(camera.x, b.min.x, b.max.x) - camera.x;
        const float dy = Clamp(camera.y, b.min.y, b.max.y) - camera.y;
        const float dz = Clamp(camera.z, b.min.z, b.max.z) - camera.z;
        if (dx * dx + dy * dy + dz * dz < rangeSq && RainWorld().IsBoxInView(b)) mask |= 1u << i;
    }
    return mask;
}

void CRainQuadTreeVisitor::VisitItems(const CQuadTreeItem* first) {
    for (const CQuadTreeItem* item = first; item; item = item->next)
        if (!(item->object->flags & CQuadTreeObject::kQuadTreeReported))
            found.push_back(static_cast<CRainInstanceRecord*>(item->object));
}

void CRainQuadTreeVisitor::UpdateBounds(CQuadTreeNode* node) {
    if (!node) return;
    // Starts inverted, so the first child or record sets both ends.
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (CQuadTreeNode* child : node->children) {
        if (!child) continue;
        // Children come first, since their fresh ranges are what this node's range is made of.
        UpdateBounds(child);
        lo = std::min(lo, child->minY);
        hi = std::max(hi, child->maxY);
    }
    for (const CQuadTreeItem* item = node->head; item; item = item->next) {
        Vec4 min, max;
        item->object->GetBounds(min, max);
        lo = std::min(lo, min.y);
        hi = std::max(hi, max.y);
    }
    // Still inverted means nothing was found below; the node then keeps the range it had.
    if (lo <= hi) {
        node->minY = lo;
        node->maxY = hi;
    }
}

// ---- Entity --------------------------------------------------------------------------------------------

CEntityClassDesc CRainEntity::s_ClassDesc = EntityClassDescOf<CRainEntity>(
    MakeClassCode("RAIP"), &g_EntityPoolManager, kPooledClassKind, &CEntity::s_ClassDesc);

void RegisterRainClass() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CRainEntity::s_ClassDesc);
}

CRainEntity::CRainEntity() {
    // The range is read once, at construction. A world or setting changed later does not reach
    // this entity's visitor.
    const float range = RainWorld().Settings().farVisibility;
    visitor_.rangeSq = range * range;
}

CRainEntity::~CRainEntity() {
    // The render instances point at block_, a member, so it has to come off them before the
    // members are destroyed.
    DetachBlock();
    FreeTree();
}

void CRainEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CPoolEntity::Load(owner, node);
    // A value that is not finite would tilt or shade every drop with NaN: its default stands, said once.
    const auto usable = [this](const char* key, float value, float fallback) {
        // The fallback covers a value that is present but NaN or infinite; an absent key already
        // got the default from the reader.
        if (std::isfinite(value)) return value;
        ObjectLog().Error("Rain %s: \"%s\" is not a finite value; %g is used\n", name ? name : "?", key,
                          double(fallback));
        return fallback;
    };
    angleWalking = usable("angle_walking", XmbReadFloat(node, "angle_walking", kDefaultAngle), kDefaultAngle);
    angleDriving = usable("angle_driving", XmbReadFloat(node, "angle_driving", kDefaultAngle), kDefaultAngle);
    angleCockpit = usable("angle_cockpit", XmbReadFloat(node, "angle_cockpit", kDefaultAngle), kDefaultAngle);
    fadeDepth =
        usable("dist_to_fade", XmbReadFloat(node, "dist_to_fade", kDefaultFadeDepth), kDefaultFadeDepth);
    for (const auto& [key, colour] :
         {std::pair{"diffuse_start", &diffuseStart}, std::pair{"diffuse_end", &diffuseEnd}}) {
        ReadColour(node.GetChildByName(key), *colour);
        if (!(std::isfinite(colour->x) && std::isfinite(colour->y) && std::isfinite(colour->z) &&
              std::isfinite(colour->w))) {
            ObjectLog().Error("Rain %s: \"%s\" holds a value that is not finite; black is used\n",
                              name ? name : "?", key);
            *colour = {0, 0, 0, 1};
        }
    }
    // Cleared first so that loading again does not add to the old ids. They stay plain ids until
    // Enable looks the entities up.
    lightIds_.clear();
    const oxXMBNode lights = node.GetChildByName("LightUsed");
    for (int32_t i = 0; i < lights.GetArraySize(); ++i)
        lightIds_.push_back(lights.GetArrayItem(i).GetUInt64());
}

void CRainEntity::ClearRuntime() {
    lightIds_.clear();
    lights_.clear();
    inUse.Clear();
    CPoolEntity::ClearRuntime();
}

void CRainEntity::RenderInstances(CEntity& entity, std::vector<oxGfxInstance*>& out) {
    // An entity that is no actor, or has no display, adds nothing to the list; its record is still
    // made.
    auto* actor = dynamic_cast<CActorEntity*>(&entity);
    if (actor && actor->display) CollectInstanceChildren(*actor->display, out);
}

Aabb CRainEntity::LocalBox(CEntity& entity, const std::vector<oxGfxInstance*>& instances) {
    const auto* actor = dynamic_cast<const CActorEntity*>(&entity);
    // Extent along a single axis is enough for the data box to count; one with none falls through
    // to the geometry.
    if (actor && (actor->boundingBox.min.x < actor->boundingBox.max.x ||
                  actor->boundingBox.min.y < actor->boundingBox.max.y ||
                  actor->boundingBox.min.z < actor->boundingBox.max.z))
        return actor->boundingBox;
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    // Without this flag the first sphere would be joined to the origin: centre x = 5 and radius 1
    // would give 0 to 6 instead of 4 to 6.
    bool first = true;
    for (const oxGfxInstance* instance : instances) {
        const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(instance->geometry);
        if (!geometry) continue;
        const Sphere s = geometry->Bounds();
        const Aabb around = {{s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius, 1.0f},
                             {s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius, 1.0f}};
        if (first) {
            box = around;
            first = false;
        } else {
            ExtendAabb(box, around.min);
            ExtendAabb(box, around.max);
        }
    }
    return box;
}

void CRainEntity::Enable() {
    // Enabled again (a chapter's activation, a reset): what is in use comes back, and the pool announces
    // each instance once.
    ReleaseAll();
    ClearAvailable();
    CPoolEntity::Enable();
    DetachBlock();
    FreeTree();
    lights_.clear();
    const CRainSettings settings = RainWorld().Settings();
    // With no pool or no node budget the entity stays without tree and records, and UpdateRain
    // finds nothing to show.
    if (PoolCount() == 0 || settings.maxNodeAllocation <= 0 || settings.maxNodeObjectAllocation <= 0) return;

    for (uint64_t id : lightIds_) {
        // An id of 0 is not looked up and ends in the error branch with the ids that name no
        // light.
        CEntity* light = id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
        if (light && RainWorld().IsLightEntity(*light)) {
            lights_.push_back(light);
        } else {
            ObjectLog().Error("Rain %s: LightUsed %016llX is no light entity; it lights nothing\n",
                              name ? name : "?", static_cast<unsigned long long>(id));
        }
    }

    // Owns the nodes and items the tree is built from, so it is made before the tree and freed
    // after it.
    allocator_ = std::make_unique<CRainNodeAllocator>(uint32_t(settings.maxNodeAllocation),
                                                      uint32_t(settings.maxNodeObjectAllocation));
    Aabb overall = {};
    bool first = true;
    std::vector<oxGfxInstance*> instances;
    for (uint32_t i = 0; i < PoolCount(); ++i) {
        CEntity* entity = PoolEntity(i);
        if (!entity) continue;
        auto record = std::make_unique<CRainInstanceRecord>();
        record->instance.Assign(entity);
        // Taken after ReleaseAll has put the matrices back; otherwise last frame's lean would be
        // kept as the entity's own placement.
        record->ownMatrix = entity->worldMatrix;
        instances.clear();
        RenderInstances(*entity, instances);
        record->localBox = LocalBox(*entity, instances);
        for (oxGfxInstance* instance : instances) {
            instance->AddAttachment(&block_);
            // Held until the block is taken off again: the entity may let its display go first.
            instance->AddRef();
            attached_.push_back(instance);
        }
        const Aabb box = record->GetBox();
        // The first box replaces the default one, so that the root box does not stretch to the
        // origin for a distant cluster.
        if (first) {
            overall = box;
            first = false;
        } else {
            ExtendAabb(overall, box.min);
            ExtendAabb(overall, box.max);
        }
        records_.push_back(std::move(record));
    }
    if (records_.empty()) return;

    tree_ = std::make_unique<CQuadTree>();
    tree_->Init(overall.min, overall.max, allocator_.get());
    tree_->minDepth = uint32_t(std::max(settings.minSubdivLevel, 0));
    // Keeps the maximum at least one level below the minimum: a minimum of 3 with a maximum of 2
    // gives 4. Negative settings count as 0.
    tree_->maxDepth = std::max(uint32_t(std::max(settings.maxSubdivLevel, 0)), tree_->minDepth + 1);
    tree_->maxLeafObjects = uint32_t(std::max(settings.maxObjectPerLeaf, 0));
    tree_->queryBox = tree_->rootBox;
    tree_->root = allocator_->AllocNode();
    CQuadTreeItem* head = nullptr;
    int32_t count = 0;
    // Each item is put in front of the list, so walking backwards leaves it in record order. If
    // items run out, the earliest records stay out: with three records and two items, record 0 is
    // never found by a query.
    for (auto it = records_.rbegin(); tree_->root && it != records_.rend(); ++it) {
        CQuadTreeItem* item = allocator_->AllocItem();
        if (!item) break;
        *item = {head, it->get()};
        head = item;
        ++count;
    }
    if (!tree_->root) {
        ObjectLog().Error("Rain %s: no quadtree node left for its %u instances\n", name ? name : "?",
                          RecordCount());
        // The records and the attached block remain; UpdateRain checks for a missing tree, and the
        // next Enable or Term clears them.
        tree_.reset();
        return;
    }
    tree_->Build(tree_->root, tree_->rootBox, head, count, 0);
    // Has to follow Build, which fills the nodes. SelectChildren tests against these ranges.
    CRainQuadTreeVisitor::UpdateBounds(tree_->root);
    ObjectLog().Message("Rain %s: %u instances in a quadtree of %u nodes, %u render instances, %u lights\n",
                        name ? name : "?", RecordCount(), allocator_->nodeCount, uint32_t(attached_.size()),
                        LightCount());
}

void CRainEntity::ReleaseAll() {
    for (const auto& record : records_) {
        CEntity* entity = record->Instance();
        if (!entity || !record->taken) continue;
        record->taken = false;
        // The own matrix goes back before the entity is handed to the pool, so the lean does not
        // stay on it.
        entity->SetMatrix(record->ownMatrix, false);
        ReleaseEntity(entity);
    }
}

void CRainEntity::DetachBlock() {
    for (oxGfxInstance* instance : attached_) {
        // The block comes off while the reference from Enable still keeps the instance alive; only
        // then is that reference dropped.
        instance->RemoveAttachment(&block_);
        ReleaseGfxResource(instance);
    }
    attached_.clear();
}

void CRainEntity::FreeTree() {
    // The found list holds bare pointers to the records, so it is emptied before they are
    // destroyed. The tree goes before the records and the allocator that it points into.
    visitor_.found.clear();
    tree_.reset();
    while (!records_.empty()) {
        records_.back()->instance.Reset();
        records_.pop_back();
    }
    allocator_.reset();
}

void CRainEntity::Reset() {
    ReleaseAll();
    // The base's reset enables the entity again, which makes every pooled instance available anew.
    CPoolEntity::Reset();
}

void CRainEntity::Term() {
    // Runs before the base's Term, while the pool can still take entities back. The records it
    // walks are freed last.
    ReleaseAll();
    DetachBlock();
    lights_.clear();
    CPoolEntity::Term();
    FreeTree();
}

void CRainEntity::Manage() {
    CPoolEntity::Manage();
    UpdateRain();
}

void CRainEntity::UpdateRain() {
    CRainWorld& world = RainWorld();
    const CRainSettings settings = world.Settings();
    // Counted up before anything is chosen. Records start at frame 0 and the first update is 1, so
    // a record not yet chosen does not look chosen.
    ++frame_;
    std::vector<CRainInstanceRecord*> chosen;
    Mat44 view;
    Vec4 motion;
    // With rendering off or no camera, chosen stays empty and the loop over the records below
    // returns everything in use to the pool.
    if (settings.enableRendering && world.CameraView(view, motion)) {
        visitor_.found.clear();
        visitor_.camera = view.r[3];
        visitor_.tree = tree_.get();
        if (tree_) tree_->Query(visitor_);

        const CRainDriving driving = world.Driving();
        const bool cockpit = driving.driving && driving.cockpit;
        float nearDistance = settings.clippingDistanceMin;
        float farDistance = settings.clippingDistanceMax;
        // Written as a negated test so that a NaN in w also drops the motion; the comparison w >=
        // 0.001 would let it through.
        if (!(std::abs(motion.w) < 0.001f)) motion = {0, 0, 0, 0};
        const float cameraSpeed = Vec4DotXYZ(motion, view.r[2]);
        const float vehicleSpeed = Vec4DotXYZ(driving.velocity, driving.vehicle.r[2]);
        // In the cockpit the near distance is how far the camera is from the bone: a bone 0.8 away
        // gives clipping from 0.8 to 1.3.
        if (cockpit && driving.hasCockpitBone) {
            const Vec4 d = Vec4SubXYZ(driving.cockpitBone, view.r[3]);
            nearDistance = std::sqrt(Vec4DotXYZ(d, d));
            farDistance = nearDistance + kCockpitClipDepth;
        }
        block_.SetClipping(nearDistance, farDistance);

        // Lights are added anew each frame, so the old ones go first. One without a render light
        // at the moment is skipped for this frame only.
        block_.ClearLights();
        for (CEntity* light : lights_)
            if (const oxGfxLight* render = world.RenderLight(*light)) block_.AddLight(render);

        Aabb area;
        const bool hasArea = world.AreaBox(bank, area);
        const float depth = RainFadeDistance(hasArea ? &area : nullptr, view.r[3], view.r[2], fadeDepth);
        colour = RainFadeColour(diffuseStart, diffuseEnd, depth, fadeDepth);
        block_.SetColour(colour);

        // The cockpit goes by the vehicle: its speed, its first matrix row as the axis and its own
        // limit. Driving with an outside view uses the camera's speed and axis with the driving
        // limit.
        const float limit = cockpit ? angleCockpit : (driving.driving ? angleDriving : angleWalking);
        tilt_ = RainTiltAngle(cockpit ? vehicleSpeed : cameraSpeed, driving.driving, limit);
        Vec4 axis = cockpit ? driving.vehicle.r[0] : view.r[0];
        axis.w = 0.0f;
        const Mat44 rotation = Mat44FromAxisAngle(axis, tilt_);

        for (CRainInstanceRecord* record : visitor_.found) {
            CEntity* entity = record->Instance();
            if (!entity) continue;
            Mat44 m = rotation;
            // Only the position comes from the own matrix; the shared rotation replaces the
            // instance's orientation and scale.
            m.r[3] = record->ownMatrix.r[3];
            entity->SetMatrix(m, false);
            // Tested after SetMatrix because GetBox uses the entity's current world matrix, so the
            // leaned box is what counts.
            if (world.IsBoxInView(record->GetBox())) {
                record->frame = frame_;
                chosen.push_back(record);
            } else if (!record->taken) {
                // A record not in use gets its matrix back here, since the release loop below
                // skips it. One in use is restored there.
                entity->SetMatrix(record->ownMatrix, false);
            }
        }
    }
    // What was in use and is not chosen again goes back to the pool with its own matrix; what is chosen
    // and was not in use is taken. An instance chosen again stays in use, so that it is not parked and
    // shown again within the frame.
    for (auto& record : records_) {
        CEntity* entity = record->Instance();
        if (!record->taken || record->frame == frame_) continue;
        // Cleared even when the entity has gone, so that the record does not count as in use for
        // good.
        record->taken = false;
        if (!entity) continue;
        entity->SetMatrix(record->ownMatrix, false);
        ReleaseEntity(entity);
    }
    for (CRainInstanceRecord* record : chosen) {
        if (record->taken) continue;
        // Keeps the result, so an instance that could not be taken is tried again at the next
        // update that chooses it.
        record->taken = TakeSpecific(record->Instance());
    }
}
