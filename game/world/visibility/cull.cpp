// The portal walk: locating a point, culling one view through portals and occluders, and the two
// collections of places that registration uses.
#include "game/world/visibility/portal_helpers.h"
#include "game/world/visibility/portals.h"

namespace {

// The centre is copied so that w can be set to 1 for the plane tests without writing to the stored
// sphere.
bool SpherePartlyInside(const ConvexVolume& volume, const BoundingSphere& sphere) {
    Vec4 centre = sphere.centre;
    centre.w = 1.0f;
    return SphereInsideConvex(volume, centre, sphere.radius);
}

bool SphereFullyInside(const ConvexVolume& volume, const BoundingSphere& sphere) {
    Vec4 centre = sphere.centre;
    centre.w = 1.0f;
    return SphereInsideConvexFully(volume, centre, sphere.radius);
}

// The instance test of a walk: the sphere, then the box when the sphere only crosses the volume.
bool InstancePasses(const ConvexVolume& volume, const CSceneryInstance& instance) {
    // A sphere wholly inside settles the test without looking at the box; the box is tested only
    // for a sphere that crosses the boundary.
    const int c = SphereClassifyConvex(volume, instance.sphere.centre, instance.sphere.radius);
    if (c == kSphereOutside) return false;
    return c == kSphereInside || AabbIntersectsConvex(volume, instance.box);
}

// A shadow volume with neither planes nor a bounding sphere bounds nothing, so the hiding tests
// below skip such an occluder.
bool OccluderUsable(const COccluder& occluder) {
    return occluder.shadow.planeCount > 0 || occluder.shadow.boundingSphere;
}

// Hidden by a list: the sphere touches one shadow volume and the box lies inside one.
bool HiddenBy(const CWorldList<COccluder>& list, const CSceneryInstance& instance) {
    // The two flags are gathered independently, so two different occluders may set them. The loop
    // stops as soon as both are set.
    bool touches = false, inside = false;
    for (const COccluder* o = list.head; o && !(touches && inside); o = o->listNext) {
        if (!OccluderUsable(*o)) continue;
        touches = touches || SphereInsideConvex(o->shadow, instance.sphere.centre, instance.sphere.radius);
        inside = inside || AabbInsideConvexFully(o->shadow, instance.box);
    }
    return touches && inside;
}

// A container is hidden when its box lies inside one shadow volume of the list.
bool BoxHiddenBy(const CWorldList<COccluder>& list, const Aabb& box) {
    // Shadow volumes are not merged: a box covered half by one occluder and half by another still
    // counts as seen.
    for (const COccluder* o = list.head; o; o = o->listNext)
        if (OccluderUsable(*o) && AabbInsideConvexFully(o->shadow, box)) return true;
    return false;
}

// A container's sphere, then its box when the sphere only crosses the volume.
bool ContainerPasses(const ConvexVolume& volume, const CVisibilityContainer& node) {
    Vec4 centre = node.sphere.centre;
    centre.w = 1.0f;
    const int c = SphereClassifyConvex(volume, centre, node.sphere.radius);
    if (c == kSphereOutside) return false;
    return c == kSphereInside || AabbIntersectsConvex(volume, node.box);
}

// The container's and its descendants' bits for the view, and their instances', cleared.
void ClearContainerView(CVisibilityContainer& node, uint32_t view) {
    // For view 2 the shifted bit is 4 and the mask 0xFB, so the other seven views keep their bits.
    const uint8_t mask = uint8_t(~(1u << view));
    node.visible &= mask;
    for (PooledListNode* n = node.lists[view].head; n; n = n->next) {
        auto* instance = static_cast<CSceneryInstance*>(n->object);
        instance->visible &= mask;
        instance->submitted &= mask;
    }
    for (CVisibilityContainer* child = node.firstChild; child; child = child->nextSibling)
        ClearContainerView(*child, view);
}

// An occluder that belongs to the excepted system is passed over, which lets a caller test a
// building without its own hull hiding it. With a null exception every usable occluder counts.
bool SphereHiddenBy(const CWorldList<COccluder>& list, const BoundingSphere& sphere,
                    const CPortalSystem* except = nullptr) {
    for (const COccluder* o = list.head; o; o = o->listNext)
        if (OccluderUsable(*o) && (!except || o->containedSystem != except) &&
            SphereFullyInside(o->shadow, sphere))
            return true;
    return false;
}

// The item's own links are rewritten, so a loop over the source list must read listNext before
// calling this. Pushing to the front also reverses the order: moving a, b, c gives c, b, a.
template <class T>
void MoveTo(CWorldList<T>& from, CWorldList<T>& to, T* item) {
    from.Remove(item);
    to.PushFront(item);
}

// Relinks the node itself, so callers fetch n->next first. An instance's registrations point at
// these nodes, and HomeList depends on a node keeping its identity while it moves.
void MoveNode(PooledList& from, PooledList& to, PooledListNode* node) {
    from.Unlink(node);
    to.InsertBefore(node, nullptr);
}

// The walk common to the view culler and the cell collector: the occluders made active for it, the
// candidate systems, and the lists set aside per level of nesting.
class CPortalWalker {
  public:
    // The volume is held by reference and must outlive the walker. View 3 gives bit 8.
    CPortalWalker(CPortalWorld& world, const ConvexVolume& volume, uint32_t view)
        : world_(world), volume_(volume), view_(view), bit_(uint8_t(1u << view)) {}
    virtual ~CPortalWalker() = default;

    // Begin takes occluders and systems out of the world's lists and End puts them back, so End
    // has to run on every path, including the one where the located system cannot be entered.
    void Run(CPortalLocation& location) {
        Begin();
        // The candidates have left the world's list by now, so Locate must be given them to
        // search. The incoming location serves as a hint and is overwritten with the result.
        world_.Locate(volume_.origin, location, &candidates_);
        Located(location);
        if (CPortalCell* cell = location.cell) {
            CPortalSystem* system = cell->system;
            if (system && EnterSystem(*system)) {
                CellWalk(volume_, *system, cell, false);
                LeaveSystem(*system);
            }
        } else {
            OutsideWalk(volume_, nullptr, false);
        }
        End();
    }

  protected:
    // These hooks do nothing here. A subclass that leaves ClearView, TestInstances and MarkSystem
    // alone walks the portals without touching any visibility bit.
    virtual void ClearView() {}
    virtual void TestInstances() {}
    virtual void Located(CPortalLocation& location) { (void)location; }
    virtual void MarkSystem(CPortalSystem& system) { (void)system; }
    virtual void EnterCell(CPortalSystem& system, CPortalCell& cell, const ConvexVolume& volume) {
        (void)system, (void)cell, (void)volume;
    }
    // Entering an outside walk at a depth, from a system or not, with the linking filter.
    virtual void EnterOutside(uint32_t depth, const ConvexVolume& volume, bool fromSystem, bool filter) {
        (void)depth, (void)volume, (void)fromSystem, (void)filter;
    }
    // Runs while this depth's occluders and candidates are still set aside, and before the depth
    // number is given up.
    virtual void LeaveOutside(uint32_t depth) { (void)depth; }
    virtual void Finish() {}

    // The order matters: ClearView goes through the world's system list and so must run before
    // candidates leave it, and both the candidate test and TestInstances need the free-standing
    // occluders already active.
    void Begin() {
        ClearView();
        // Active occluders: near enough and in view, with a shadow volume that hides something.
        const Vec4 eye = volume_.origin;
        for (COccluder* o = world_.Occluders().head; o;) {
            COccluder* next = o->listNext;
            const Vec4 d = Vec4SubXYZ(o->sphere.centre, eye);
            // Distance from the eye to the sphere's surface, negative when the eye is inside. A
            // centre 50 away with radius 8 gives 42, which passes an activation distance of 42 or
            // more.
            const float distance = SqrtF(Vec4DotXYZ(d, d)) - o->sphere.radius;
            if (o->hullFaceCount > 0 && distance <= o->activationDistance &&
                SpherePartlyInside(volume_, o->sphere)) {
                // Occluders past the limit stay in the world's list and hide nothing in this walk,
                // so the result can show more but not less.
                if (activeCount_ >= kMaxActiveOccluders) {
                    world_.ReportLimit("more than 64 active occluders");
                    break;
                }
                const OccluderMesh mesh = {o->hullVertices, o->hullFaces, o->hullFaceCount};
                OccluderVolume(o->shadow, world_.Arena(), eye, mesh);
                world_.NoteArenaUse();
                // A volume that came out empty is released at once, while its planes are still the
                // newest taken from the arena.
                if (!OccluderUsable(*o)) {
                    ReleaseVolumePlanes(o->shadow);
                } else {
                    active_[activeCount_++] = o;
                    // Occluders tied to a system are kept apart because EnterSystem must be able
                    // to lift a building's own hull, while the free-standing ones apply to whole
                    // systems and instances up front.
                    MoveTo(world_.Occluders(), o->containedSystem ? systemOccluders_ : plainOccluders_, o);
                }
            }
            o = next;
        }
        // Candidate systems: holding instances, in view, not hidden by a free-standing occluder.
        for (CPortalSystem* s = world_.Systems().head; s;) {
            CPortalSystem* next = s->listNext;
            // A system that fails here stays in the world's list, so no outside walk of this run
            // will enter it.
            if (s->HasInstances() && SpherePartlyInside(volume_, s->sphere) &&
                !SphereHiddenBy(plainOccluders_, s->sphere))
                MoveTo(world_.Systems(), candidates_, s);
            s = next;
        }
        TestInstances();
    }

    // Finish comes first so that a subclass can return what it borrowed. Shadow volumes are
    // released last, once no list is tested against them any more.
    void End() {
        Finish();
        world_.Systems().TakeAll(candidates_);
        world_.Occluders().TakeAll(plainOccluders_);
        world_.Occluders().TakeAll(systemOccluders_);
        // Shadow volumes go back in the reverse order of their planes.
        while (activeCount_ > 0)
            ReleaseVolumePlanes(active_[--activeCount_]->shadow);
    }

    // A true result must be paired with LeaveSystem, since the depth selects the list that holds
    // the hulls set aside. A false result has changed nothing and must not be paired.
    bool EnterSystem(CPortalSystem& system) {
        if (systemDepth_ >= kMaxWalkDepth) {
            world_.ReportLimit("systems nested deeper than 16");
            return false;
        }
        MarkSystem(system);
        // A building's own hull never hides its inside.
        CWorldList<COccluder>& aside = systemAside_[systemDepth_++];
        // The hulls stay aside through everything nested in this system. Looking out of building A
        // into B, A's hull waits at level 0 and B's at level 1, so neither hides what is seen
        // through their openings.
        for (COccluder* o = systemOccluders_.head; o;) {
            COccluder* next = o->listNext;
            if (o->containedSystem == &system) MoveTo(systemOccluders_, aside, o);
            o = next;
        }
        return true;
    }

    void LeaveSystem(CPortalSystem&) { systemOccluders_.TakeAll(systemAside_[--systemDepth_]); }

    // Goes through the portals of a cell or, with a null cell, the system's outer portals as seen
    // from outside. The filter admits linking portals alone; it applies to this one step and is
    // dropped for the cells behind.
    void CellWalk(const ConvexVolume& volume, CPortalSystem& system, CPortalCell* cell, bool filter) {
        if (cell) EnterCell(system, *cell, volume);
        CPortal* const* portals = cell ? cell->portals : system.outerPortals;
        const uint32_t count = cell ? cell->portalCount : system.outerPortalCount;
        const Vec4 eye = volume.origin;
        for (uint32_t i = 0; i < count; ++i) {
            CPortal* p = portals[i];
            if (!p || !p->valid || (filter && !p->IsLinking())) continue;
            // The portal plane's positive side belongs to cell1, so distances are negated when
            // coming from cell2. An eye at -3 counts as 3 in front from cell2, but as behind from
            // cell1, where the portal is skipped. A null cell matches a null cell2 in the same
            // way.
            const bool back = cell == p->cell2;
            CPortalCell* far = back ? p->cell1 : p->cell2;
            // Visiting marks the cells on the current path, which stops the recursion from
            // circling. The mark is lifted on the way back, so another chain of portals may enter
            // the same cell again with a different volume.
            if (far && far->visiting) continue;
            float d = PlaneDistance(p->plane, eye);
            if (back) d = -d;
            if (!(d > kPortalBehindTolerance)) continue;
            if (!SpherePartlyInside(volume, p->sphere)) continue;
            // A bounding sphere limits the volume's range. If its centre is 12 in front of the
            // portal plane and its radius is 10, nothing beyond the portal can be reached.
            if (const Sphere* range = volume.boundingSphere) {
                float r = PlaneDistance(p->plane, range->centre);
                if (back) r = -r;
                if (r > range->radius) continue;
            }
            // Occluders are tested only against portals entered from outside; portals between
            // cells depend on clipping alone.
            if (!cell &&
                (SphereHiddenBy(plainOccluders_, p->sphere) || SphereHiddenBy(systemOccluders_, p->sphere)))
                continue;
            ConvexVolume through = volume;
            bool clipped = false;
            // With the eye almost in the portal's plane, planes through the eye and the portal's
            // edges would be degenerate, so the volume is passed on unclipped.
            if (d > kPortalOnPlane) {
                const PortalPolygon polygon = {p->polygon.vertices, p->polygon.indices,
                                               p->polygon.indexCount};
                through = {};
                ConvexVolumeClipPortal(polygon, p->plane, volume, through, world_.Arena(), back);
                world_.NoteArenaUse();
                clipped = true;
            }
            // An empty result means no part of the view passes through the portal, and the
            // recursion ends here.
            if (through.planeCount > 0 || through.boundingSphere) {
                if (cell) cell->visiting = 1;
                if (far)
                    CellWalk(through, system, far, false);
                else
                    OutsideWalk(through, &system, p->IsLinking());
                if (cell) cell->visiting = 0;
            }
            // Only a volume clipped here has planes of its own to release; the plain copy uses the
            // caller's. Releasing after the recursion keeps the arena in order, newest planes
            // first.
            if (clipped) ReleaseVolumePlanes(through);
        }
    }

    // A null source means the eye itself is outside; Begin has already filtered the lists for that
    // volume. Coming out of a system, the volume is narrower, so occluders and candidates outside
    // it are set aside for this depth.
    void OutsideWalk(const ConvexVolume& volume, CPortalSystem* source, bool filter) {
        if (outsideDepth_ >= kMaxWalkDepth) {
            world_.ReportLimit("outside walks nested deeper than 16");
            return;
        }
        const uint32_t depth = outsideDepth_++;
        if (source) {
            for (COccluder* o = plainOccluders_.head; o;) {
                COccluder* next = o->listNext;
                if (!SpherePartlyInside(volume, o->sphere)) MoveTo(plainOccluders_, occluderAside_[depth], o);
                o = next;
            }
            // The building just left is set aside so that the walk does not turn straight back
            // into it. It may not be among the candidates: Locate can accept the caller's previous
            // cell without consulting that list.
            if (candidates_.Holds(source)) MoveTo(candidates_, candidateAside_[depth], source);
            for (CPortalSystem* s = candidates_.head; s;) {
                CPortalSystem* next = s->listNext;
                if (!SpherePartlyInside(volume, s->sphere)) MoveTo(candidates_, candidateAside_[depth], s);
                s = next;
            }
        }
        EnterOutside(depth, volume, source != nullptr, filter);
        // The systems are copied to an array first because nested outside walks move candidates
        // between lists, which would break a loop running over the links.
        CPortalSystem* walk[kMaxWalkSystems];
        uint32_t n = 0;
        for (CPortalSystem* s = candidates_.head; s; s = s->listNext) {
            if (SphereHiddenBy(systemOccluders_, s->sphere, s)) continue;
            if (n >= kMaxWalkSystems) {
                world_.ReportLimit("more than 64 systems in one outside walk");
                break;
            }
            walk[n++] = s;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!EnterSystem(*walk[i])) continue;
            CellWalk(volume, *walk[i], nullptr, filter);
            LeaveSystem(*walk[i]);
        }
        LeaveOutside(depth);
        // Restored before returning, so that the next portal of the calling cell starts from the
        // full lists. The depth is released last, as it still indexes the lists being emptied.
        plainOccluders_.TakeAll(occluderAside_[depth]);
        candidates_.TakeAll(candidateAside_[depth]);
        --outsideDepth_;
    }

    CPortalWorld& world_;
    const ConvexVolume& volume_;
    const uint32_t view_;
    const uint8_t bit_;
    // Each occluder or system sits in one list at a time: the world's, a working list here, or one
    // of the lists set aside. Hiding and walking look at the working lists alone.
    CWorldList<COccluder> plainOccluders_, systemOccluders_;
    CWorldList<CPortalSystem> candidates_;
    COccluder* active_[kMaxActiveOccluders] = {};
    uint32_t activeCount_ = 0;
    CWorldList<COccluder> occluderAside_[kMaxWalkDepth];
    CWorldList<CPortalSystem> candidateAside_[kMaxWalkDepth];
    CWorldList<COccluder> systemAside_[kMaxWalkDepth];
    uint32_t outsideDepth_ = 0, systemDepth_ = 0;
};

// TestInstances moves promising instances from containers and the unplaced list to a pending list
// without marking them. An outside walk marks those it sees and sends them home; Finish returns
// the rest unmarked. Standing in a closed room therefore shows none of them, while instances in
// cells are marked directly by EnterCell.
class CViewCuller final : public CPortalWalker {
  public:
    CViewCuller(CPortalWorld& world, const ConvexVolume& volume, uint32_t view)
        : CPortalWalker(world, volume, view), record_(world.ViewRecord(view)) {}

  private:
    void ClearInstance(CSceneryInstance& instance) const {
        instance.visible &= uint8_t(~bit_);
        instance.submitted &= uint8_t(~bit_);
    }

    void ClearView() override {
        for (CPortalSystem* s = world_.Systems().head; s; s = s->listNext) {
            if (s->instanceCount[view_] == 0) continue;
            s->visible &= uint8_t(~bit_);
            for (uint32_t i = 0; i < s->cellCount; ++i) {
                CPortalCell* cell = s->cells ? s->cells[i] : nullptr;
                if (!cell) continue;
                cell->visible &= uint8_t(~bit_);
                for (PooledListNode* n = cell->lists[view_].head; n; n = n->next)
                    ClearInstance(*static_cast<CSceneryInstance*>(n->object));
            }
        }
    }

    // Depth first, siblings in order: a node seen has its instances tested like unplaced ones; a node out of
    // view or hidden has its whole subtree's bits cleared.
    void CullContainer(CVisibilityContainer& node) {
        // This return skips the children as well, so it relies on a node's count covering its
        // whole subtree.
        if (node.counts[view_] == 0) return;
        if (!ContainerPasses(volume_, node) || BoxHiddenBy(plainOccluders_, node.box)) {
            ClearContainerView(node, view_);
            return;
        }
        node.visible |= bit_;
        for (PooledListNode* n = node.lists[view_].head; n;) {
            PooledListNode* next = n->next;
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            // Bits left from the previous cull are cleared before the test, because passing only
            // makes the instance pending; it becomes visible if an outside walk reaches it.
            ClearInstance(instance);
            if (InstancePasses(volume_, instance) && !HiddenBy(plainOccluders_, instance))
                MoveNode(node.lists[view_], pending_, n);
            n = next;
        }
        for (CVisibilityContainer* child = node.firstChild; child; child = child->nextSibling)
            CullContainer(*child);
    }

    // The list a pending instance came from: its container's for the view, or the view's unplaced list.
    PooledList& HomeList(PooledListNode* node) {
        auto* instance = static_cast<CSceneryInstance*>(node->object);
        for (CPortalRegistration* r = instance->registrations; r; r = r->next)
            if (r->nodes[view_] == node && r->location.container) return r->location.container->lists[view_];
        return record_.unplaced;
    }

    void TestInstances() override {
        for (CVisibilityContainer* root = world_.FirstRoot(); root; root = root->nextSibling)
            CullContainer(*root);
        for (PooledListNode* n = record_.unplaced.head; n;) {
            PooledListNode* next = n->next;
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            ClearInstance(instance);
            if (InstancePasses(volume_, instance) && !HiddenBy(plainOccluders_, instance))
                MoveNode(record_.unplaced, pending_, n);
            n = next;
        }
        // These instances stay in their list and are marked at once, whether or not the walk gets
        // outside. Only the view volume and the free-standing occluders can reject them.
        for (PooledListNode* n = record_.always.head; n; n = n->next) {
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            ClearInstance(instance);
            if (InstancePasses(volume_, instance) && !HiddenBy(plainOccluders_, instance))
                instance.visible |= bit_;
        }
    }

    void MarkSystem(CPortalSystem& system) override { system.visible |= bit_; }

    void EnterCell(CPortalSystem&, CPortalCell& cell, const ConvexVolume& volume) override {
        cell.visible |= bit_;
        for (PooledListNode* n = cell.lists[view_].head; n; n = n->next) {
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            // An instance can lie in several cells, and a cell can be entered through several
            // portals. One pass with any narrowed volume is enough, so a visible instance is not
            // tested again and a failed test clears nothing.
            if (!(instance.visible & bit_) && InstancePasses(volume, instance)) instance.visible |= bit_;
        }
    }

    void EnterOutside(uint32_t depth, const ConvexVolume& volume, bool fromSystem, bool filter) override {
        // Pending instances outside the narrowed volume wait at this depth until LeaveOutside,
        // because another opening may still show them.
        if (fromSystem) {
            for (PooledListNode* n = pending_.head; n;) {
                PooledListNode* next = n->next;
                if (!InstancePasses(volume, *static_cast<CSceneryInstance*>(n->object)))
                    MoveNode(pending_, pendingAside_[depth], n);
                n = next;
            }
        }
        // An outside reached through a linking portal serves as a passage to other systems, so its
        // own instances are not marked.
        if (filter) return;
        for (PooledListNode* n = pending_.head; n;) {
            PooledListNode* next = n->next;
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            // A marked instance goes home at once and later outside walks skip it. A hidden one
            // stays pending, since a walk with other hulls set aside may still see it.
            if (!HiddenBy(systemOccluders_, instance)) {
                instance.visible |= bit_;
                MoveNode(pending_, HomeList(n), n);
            }
            n = next;
        }
    }

    void LeaveOutside(uint32_t depth) override {
        while (PooledListNode* n = pendingAside_[depth].head)
            MoveNode(pendingAside_[depth], pending_, n);
    }

    // Nodes left in the pending list would be lost to their containers and to the unplaced list,
    // and the next cull would not find them.
    void Finish() override {
        while (PooledListNode* n = pending_.head)
            MoveNode(pending_, HomeList(n), n);
    }

    CPortalWorld::View& record_;
    PooledList pending_;
    PooledList pendingAside_[kMaxWalkDepth];
};

// Lists the places a walk reaches and writes no visibility bits. The view number 0 given to the
// base is not read by any hook in use here.
class CCellCollector final : public CPortalWalker {
  public:
    CCellCollector(CPortalWorld& world, const ConvexVolume& volume, CPlaceList& out)
        : CPortalWalker(world, volume, 0), out_(out) {}

  private:
    void Located(CPortalLocation& location) override {
        out_.Add(location.cell, false);
        first_ = location.cell;
    }
    void EnterCell(CPortalSystem&, CPortalCell& cell, const ConvexVolume&) override {
        // The located place was added without a check; every other cell counts once.
        for (uint32_t i = 1; i < out_.count; ++i)
            if (out_.cells[i] == &cell) return;
        // The walk enters the starting cell first, and Located has already listed it, so that
        // first entry is passed over once.
        if (&cell == first_ && !firstSeen_) {
            firstSeen_ = true;
            return;
        }
        out_.Add(&cell, false);
    }
    void EnterOutside(uint32_t, const ConvexVolume&, bool, bool filter) override {
        // A null cell stands for the outside. When it was reached through a linking portal it is
        // only passed through and adds nothing.
        if (!filter) out_.Add(nullptr, false);
    }

    CPlaceList& out_;
    CPortalCell* first_ = nullptr;
    bool firstSeen_ = false;
};

}  // namespace

// Tries the cheapest answer first: the previous cell, then the rest of its system, then every
// other system in the list. Where cells overlap, a point therefore stays in its old cell. The
// incoming cell pointer is dereferenced, so it must be null or still valid.
void CPortalWorld::Locate(const Vec4& point, CPortalLocation& location, CWorldList<CPortalSystem>* candidates,
                          const Sphere* objectSphere, const Aabb* objectBox) {
    Vec4 p = point;
    p.w = 1.0f;
    if (location.cell && location.cell->ContainsPoint(p)) {
        location.container = nullptr;
        return;
    }
    const CPortalSystem* tried = nullptr;
    if (location.cell && location.cell->system) {
        tried = location.cell->system;
        if (CPortalCell* cell = tried->FindCell(p)) {
            location.cell = cell;
            location.container = nullptr;
            return;
        }
    }
    // A caller that has moved systems out of the world's list passes its own list, or they would
    // not be searched.
    CWorldList<CPortalSystem>& list = candidates ? *candidates : systems_;
    for (CPortalSystem* s = list.head; s; s = s->listNext) {
        if (s == tried) continue;
        if (CPortalCell* cell = s->FindCell(p)) {
            location.cell = cell;
            location.container = nullptr;
            return;
        }
    }
    location.cell = nullptr;
    // A container is looked up only for a point outside all searched cells, and only when both the
    // sphere and the box are given.
    location.container = objectSphere && objectBox ? FindContainer(*objectSphere, *objectBox) : nullptr;
}

void CPortalWorld::CullView(uint32_t view, const ConvexVolume& volume, CPortalLocation& location,
                            bool frustumOnly) {
    // A view number out of range or a world not yet created leaves the bits and the location as
    // they were.
    if (view >= kPortalViews || !Created()) return;
    if (!frustumOnly) {
        CViewCuller culler(*this, volume, view);
        culler.Run(location);
        return;
    }
    // The flat cull: systems by their sphere, no portal and no occluder.
    const uint8_t bit = uint8_t(1u << view);
    // Clears the submitted bit in both cases, so the view's earlier submission does not carry over
    // into the new result.
    auto mark = [bit](CSceneryInstance& instance, bool visible) {
        instance.submitted &= uint8_t(~bit);
        if (visible)
            instance.visible |= bit;
        else
            instance.visible &= uint8_t(~bit);
    };
    for (CPortalSystem* s = systems_.head; s; s = s->listNext) {
        // The cells and their instances take over the system's result without a test of their own.
        const bool in = SpherePartlyInside(volume, s->sphere);
        s->visible = in ? (s->visible | bit) : (s->visible & uint8_t(~bit));
        for (uint32_t i = 0; i < s->cellCount; ++i) {
            CPortalCell* cell = s->cells ? s->cells[i] : nullptr;
            if (!cell) continue;
            cell->visible = in ? (cell->visible | bit) : (cell->visible & uint8_t(~bit));
            for (PooledListNode* n = cell->lists[view].head; n; n = n->next)
                mark(*static_cast<CSceneryInstance*>(n->object), in);
        }
    }
    // The container tree: a node seen marks its instances by their own test, a node not seen clears its
    // subtree.
    struct ContainerWalk {
        const ConvexVolume& volume;
        uint32_t view;
        uint8_t bit;
        decltype(mark)& markInstance;
        // A local struct cannot capture the function's variables, so the volume, view, bit and
        // marking lambda are carried as fields for the recursion.
        void Cull(CVisibilityContainer& node) {
            if (node.counts[view] == 0) return;
            if (!ContainerPasses(volume, node)) {
                ClearContainerView(node, view);
                return;
            }
            node.visible |= bit;
            for (PooledListNode* n = node.lists[view].head; n; n = n->next) {
                auto& instance = *static_cast<CSceneryInstance*>(n->object);
                markInstance(instance, InstancePasses(volume, instance));
            }
            for (CVisibilityContainer* child = node.firstChild; child; child = child->nextSibling)
                Cull(*child);
        }
    } walk{volume, view, bit, mark};
    for (CVisibilityContainer* root = firstRoot_; root; root = root->nextSibling)
        walk.Cull(*root);
    for (PooledList* list : {&views_[view].unplaced, &views_[view].always})
        for (PooledListNode* n = list->head; n; n = n->next) {
            auto& instance = *static_cast<CSceneryInstance*>(n->object);
            mark(instance, InstancePasses(volume, instance));
        }
    // An instance registered both in a cell seen and in a container not seen is visible after all.
    if (!firstRoot_) return;
    // This pass must follow the container walk, which may have cleared a bit set through a cell.
    // It only sets bits, so it cannot undo an earlier success.
    for (CPortalSystem* s = systems_.head; s; s = s->listNext) {
        if (!(s->visible & bit)) continue;
        for (uint32_t i = 0; i < s->cellCount; ++i) {
            CPortalCell* cell = s->cells ? s->cells[i] : nullptr;
            if (!cell) continue;
            for (PooledListNode* n = cell->lists[view].head; n; n = n->next) {
                auto& instance = *static_cast<CSceneryInstance*>(n->object);
                if (InstancePasses(volume, instance)) instance.visible |= bit;
            }
        }
    }
}

// Looks one portal deep around the located place instead of walking on from cell to cell. Systems
// near the sphere are moved out of the world's list for the duration, so there must be no return
// before they are given back at the end.
void CPortalWorld::CollectCellsForBounds(CPlaceList& out, const BoundingSphere& sphere,
                                         CPortalLocation& location, const Vec4* reference, const Aabb* box) {
    CWorldList<CPortalSystem> near;
    for (CPortalSystem* s = systems_.head; s;) {
        CPortalSystem* next = s->listNext;
        if (SpheresOverlap(s->sphere, sphere)) MoveTo(systems_, near, s);
        s = next;
    }
    const Sphere objectSphere = {sphere.centre, sphere.radius};
    // The reference point, when given, decides the starting cell in place of the sphere's centre.
    // Without a box the object sphere is withheld too, and no container is looked up.
    Locate(reference ? *reference : sphere.centre, location, &near, box ? &objectSphere : nullptr, box);
    out.Add(location.cell, location.container, true);
    // The bounding spheres reject most portals cheaply before the exact polygon test.
    auto touches = [&sphere](const CPortal& p) {
        return p.valid && SpheresOverlap(p.sphere, sphere) &&
               PolygonTouchesSphere(p.polygon, p.plane, sphere);
    };
    // From outside, the exception is null and any touched outer portal adds its cell. From inside
    // a system, that system is skipped and the others contribute through linking portals alone.
    auto addLinkedInners = [&](const CPortalSystem* except) {
        for (CPortalSystem* s = near.head; s; s = s->listNext) {
            if (s == except) continue;
            for (uint32_t i = 0; i < s->outerPortalCount; ++i) {
                const CPortal* p = s->outerPortals[i];
                if (p && (except == nullptr || p->IsLinking()) && touches(*p))
                    out.Add(p->cell1 ? p->cell1 : p->cell2);
            }
        }
    };
    if (CPortalCell* cell = location.cell) {
        // A touched ordinary portal adds its far side directly. A linking one is only noted, and
        // the other systems are searched once afterwards however many were touched.
        bool linkingTouched = false;
        for (uint32_t i = 0; i < cell->portalCount; ++i) {
            const CPortal* p = cell->portals[i];
            if (!p || !touches(*p)) continue;
            if (p->IsLinking())
                linkingTouched = true;
            else
                out.Add(FarSide(*p, cell));
        }
        if (linkingTouched) addLinkedInners(cell->system);
    } else {
        addLinkedInners(nullptr);
    }
    systems_.TakeAll(near);
}

// The volume's origin acts as the eye, and Begin's occluders and candidate tests apply as they do
// in a view cull. In a world not yet created, the list and the location stay unchanged.
void CPortalWorld::CollectCellsByWalk(CPortalLocation& location, const ConvexVolume& volume,
                                      CPlaceList& out) {
    if (!Created()) return;
    CCellCollector collector(*this, volume, out);
    collector.Run(location);
}
