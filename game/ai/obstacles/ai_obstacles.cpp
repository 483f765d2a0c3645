/*
 * Keeps two sets of box obstacles, physics bodies and fire areas, and answers point, segment and
 * trace queries against them. The gather functions refill a game-side list, the publish functions
 * copy it field by field to an AI-side list, and a split tree is built of links to the records of
 * the list it is given. Published physics records still lack their world box and inverse matrix,
 * so UpdateObstacleTransforms has to run between publishing and building the tree; fire areas
 * arrive with both. The tree points into the list, so refilling that list calls for a rebuild
 * before the next query. Queries write a counter, stamps and the segment's data into the tree and
 * its records, so a tree serves one query at a time.
 */
#include "game/ai/obstacles/ai_obstacles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/ai/class_registry.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/entities/ai_entities.h"

// ---- Lists -------------------------------------------------------------------------------------------

bool ObstacleList::Create(int32_t capacity) {
    // Destroying first lets a list be created again without leaking its block, but it invalidates
    // the record pointers handed out before.
    Destroy();
    if (capacity <= 0) return false;
    block_ = new (std::nothrow) ObstacleRecord[static_cast<size_t>(capacity)];
    if (!block_) return false;
    capacity_ = capacity;
    // The free list runs through the records' next links, first record first.
    for (int32_t i = 0; i < capacity; ++i)
        block_[i].next = i + 1 < capacity ? &block_[i + 1] : nullptr;
    // The list counts as usable only from here: a failed allocation returned earlier with no
    // capacity and no free record, so Take then gives null.
    free_ = block_;
    return true;
}

// Leaves an empty list with no capacity. Records are freed as one block, so pointers to them,
// including those in a tree's links, are stale afterwards.
void ObstacleList::Destroy() {
    delete[] block_;
    block_ = nullptr;
    capacity_ = count_ = 0;
    free_ = head_ = tail_ = nullptr;
}

// Returns null when the records are used up. The count rises here and not in PushHead, and a taken
// record is in neither chain until it is pushed; ClearObstacleList finds only pushed ones.
ObstacleRecord* ObstacleList::Take() {
    if (!free_ || count_ >= capacity_) return nullptr;
    ObstacleRecord* record = free_;
    // The free link has to be read before the reset below wipes it.
    free_ = record->next;
    *record = ObstacleRecord{};
    ++count_;
    return record;
}

// Expects a record from Take that is not linked yet. The first record pushed into an empty list
// becomes the tail as well.
void ObstacleList::PushHead(ObstacleRecord* record) {
    record->previous = nullptr;
    record->next = head_;
    if (head_)
        head_->previous = record;
    else
        tail_ = record;
    head_ = record;
}

// Moves the records back to the free chain one by one without freeing memory. With the list C, B,
// A the free chain starts A, B, C afterwards, so the next Take hands out A. The contents stay
// until Take resets them.
void ClearObstacleList(ObstacleList& list) {
    while (ObstacleRecord* record = list.head_) {
        list.head_ = record->next;
        record->previous = nullptr;
        record->next = list.free_;
        list.free_ = record;
        --list.count_;
    }
    list.tail_ = nullptr;
}

// ---- Trees -------------------------------------------------------------------------------------------

bool ObstacleTree::CreatePools(int32_t depth, int32_t items, int32_t nodes, int32_t links, bool flatTree) {
    // Dropping the old pools first makes a second call valid; it also drops the old tree, whose
    // nodes live in those pools.
    DestroyPools();
    maxDepth = depth;
    minItems = items;
    flat = flatTree ? 1 : 0;
    // At least one element is allocated even for a size of 0, but the free chains below follow the
    // requested sizes, so that spare element is not handed out.
    nodeBlock = new (std::nothrow) ObstacleTreeNode[static_cast<size_t>(std::max(nodes, 1))];
    linkBlock = new (std::nothrow) ObstacleLink[static_cast<size_t>(std::max(links, 1))];
    if (!nodeBlock || !linkBlock) {
        DestroyPools();
        return false;
    }
    nodeCapacity = nodes;
    linkCapacity = links;
    // Free nodes chain through their low child, free links through next.
    for (int32_t i = 0; i < nodes; ++i)
        nodeBlock[i].low = i + 1 < nodes ? &nodeBlock[i + 1] : nullptr;
    nodeFree = nodes > 0 ? nodeBlock : nullptr;
    for (int32_t i = 0; i < links; ++i)
        linkBlock[i].next = i + 1 < links ? &linkBlock[i + 1] : nullptr;
    linkFree = links > 0 ? linkBlock : nullptr;
    nodeCount = linkCount = 0;
    return true;
}

// The nodes and links go with their blocks, so the tree needs no walk here; clearing the root
// keeps later queries from following a stale pointer.
void ObstacleTree::DestroyPools() {
    root = nullptr;
    delete[] nodeBlock;
    delete[] linkBlock;
    nodeBlock = nullptr;
    linkBlock = nullptr;
    nodeFree = nullptr;
    linkFree = nullptr;
    nodeCount = linkCount = 0;
}

// Gives the whole tree back to the pools and keeps the pools. The root is returned separately
// because ReleaseTreeNode empties a node but leaves returning it to the caller.
void ObstacleTree::Release() {
    if (root) {
        ReleaseTreeNode(root);
        ReturnNode(root);
        root = nullptr;
    }
    // The next query's increment wraps this to 0. Records freshly stamped 0xFFFFFFFF therefore
    // differ from the first query's number and are not skipped.
    queryCounter = 0xFFFFFFFFu;
}

ObstacleTreeNode* ObstacleTree::TakeNode() {
    if (!nodeFree) return nullptr;
    ObstacleTreeNode* node = nodeFree;
    nodeFree = node->low;
    *node = ObstacleTreeNode{};
    // The back pointer is how SplitTreeNode and the release functions find the pools, so it has to
    // be set after the reset.
    node->tree = this;
    ++nodeCount;
    return node;
}

// The low child link is reused for the free chain, so the node's children and links must have been
// returned before; otherwise they are lost to the pools.
void ObstacleTree::ReturnNode(ObstacleTreeNode* node) {
    node->low = nodeFree;
    node->high = nullptr;
    node->tree = nullptr;
    nodeFree = node;
    --nodeCount;
}

// Returns null when the pool is empty. SplitTreeNode checks the free count beforehand and uses the
// result without a test.
ObstacleLink* ObstacleTree::TakeLink() {
    if (!linkFree) return nullptr;
    ObstacleLink* link = linkFree;
    linkFree = link->next;
    *link = ObstacleLink{};
    ++linkCount;
    return link;
}

// Does not touch the list the link was in; the caller has to step past the link first, as next is
// overwritten here.
void ObstacleTree::ReturnLink(ObstacleLink* link) {
    link->record = nullptr;
    link->previous = nullptr;
    link->next = linkFree;
    linkFree = link;
    --linkCount;
}

namespace {

float Axis(const Vec4& v, int32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void SetAxis(Vec4& v, int32_t axis, float value) {
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}

// Overwrites both neighbours of the link, so a caller that moves links out of another list must
// read the old next beforehand.
void LinkAtHead(ObstacleTreeNode* node, ObstacleLink* link, ObstacleRecord* record) {
    link->record = record;
    link->previous = nullptr;
    link->next = node->head;
    if (node->head)
        node->head->previous = link;
    else
        node->tail = link;
    node->head = link;
    ++node->itemCount;
}

void ReturnOwnLinks(ObstacleTreeNode* node) {
    ObstacleTree* tree = node->tree;
    while (ObstacleLink* link = node->head) {
        // The head advances before the link is returned, because ReturnLink redirects next into
        // the free chain.
        node->head = link->next;
        if (tree) tree->ReturnLink(link);
    }
    node->tail = nullptr;
}

// Also overrides the split axis that SplitTreeNode has already stored as the kind. The node keeps
// its links, since queries read them from leaves.
void MakeLeaf(ObstacleTreeNode* node) {
    node->kind = ObstacleTreeNode::kLeaf;
    node->split = 0.0f;
}

}  // namespace

// Empties a node and its whole subtree, children before their parent, and clears the child
// pointers. The recursion goes no deeper than the tree's depth limit.
void ReleaseTreeNode(ObstacleTreeNode* node) {
    if (!node) return;
    // Kept in a local because a child has lost its own tree pointer by the time it is returned.
    ObstacleTree* tree = node->tree;
    ReturnOwnLinks(node);
    for (ObstacleTreeNode** child : {&node->low, &node->high}) {
        if (!*child) continue;
        ReleaseTreeNode(*child);
        if (tree) tree->ReturnNode(*child);
        *child = nullptr;
    }
    node->itemCount = 0;
    node->tree = nullptr;
}

// Expects a released tree and records with valid world boxes. An empty list leaves the root null,
// which the queries answer as clear.
void BuildObstacleTree(ObstacleTree& tree, const ObstacleList& list) {
    if (!list.Head()) return;
    // The box starts inside out, so within plus and minus 100000 the first record sets both
    // corners and later ones only widen it.
    Vec4 lo = {100000.0f, 100000.0f, 100000.0f, 1.0f};
    Vec4 hi = {-100000.0f, -100000.0f, -100000.0f, 1.0f};
    for (const ObstacleRecord* r = list.Head(); r; r = r->next) {
        lo = {std::min(lo.x, r->worldMin.x), std::min(lo.y, r->worldMin.y), std::min(lo.z, r->worldMin.z),
              1.0f};
        hi = {std::max(hi.x, r->worldMax.x), std::max(hi.y, r->worldMax.y), std::max(hi.z, r->worldMax.z),
              1.0f};
    }
    tree.boundsMin = lo;
    tree.boundsMax = hi;
    ObstacleTreeNode* root = tree.TakeNode();
    if (!root) return;
    tree.root = root;
    for (ObstacleRecord* r = list.Head(); r; r = r->next) {
        // The new tree counts its queries from the start again: a stamp left by the old tree's queries
        // would make the new one skip the record.
        r->stamp = 0xFFFFFFFFu;
        // The link pool holds as many links as the list has records, so the root always takes them all.
        ObstacleLink* link = tree.TakeLink();
        if (!link) break;
        LinkAtHead(root, link, r);
    }
    // The root's box is the union of the records' boxes. Each split only cuts it in two, so a
    // record linked in a subtree lies within the boxes of the nodes that link it.
    root->boxMin = lo;
    root->boxMax = hi;
    SplitTreeNode(root, 0);
}

// Splits at the middle of the records' extent, not of the node's box. Records spanning 0 to 10 and
// 30 to 40 give a split at 20 and go to different children; one spanning 15 to 25 is linked in
// both. A box that just touches the split counts as straddling.
void SplitTreeNode(ObstacleTreeNode* node, int32_t depth) {
    ObstacleTree& tree = *node->tree;
    // A flat tree alternates between x and z and leaves height out; the other kind cycles through
    // x, y and z.
    const int32_t axis = tree.flat ? ((depth & 1) ? 2 : 0) : depth % 3;
    node->kind = axis;
    // With the pools made here, a depth of 8 and 4 items, a node with four records or fewer stays
    // a leaf, and so does a node at depth 8.
    if (depth >= tree.maxDepth || node->itemCount <= tree.minItems) return MakeLeaf(node);
    float lo = 100000.0f, hi = -100000.0f;
    for (const ObstacleLink* l = node->head; l; l = l->next) {
        lo = std::min(lo, Axis(l->record->worldMin, axis));
        hi = std::max(hi, Axis(l->record->worldMax, axis));
    }
    const float split = (hi - lo) * 0.5f + lo;
    // Count first: a side without a record of its own keeps the node a leaf, and so do pools that cannot
    // hold both children and the second link of every record that straddles the split.
    int32_t lowOnly = 0, highOnly = 0, both = 0;
    for (const ObstacleLink* l = node->head; l; l = l->next) {
        const float a = Axis(l->record->worldMin, axis), b = Axis(l->record->worldMax, axis);
        if (a > split)
            ++highOnly;
        else if (b < split)
            ++lowOnly;
        else
            ++both;
    }
    // When one side has no record of its own, the child on the other side would hold all of them
    // again, so a split would use up nodes without separating anything.
    if (lowOnly == 0 || highOnly == 0) return MakeLeaf(node);
    // Checking both pools before any change is what lets the code below use TakeNode and TakeLink
    // without null tests, and it leaves no half-split node behind.
    if (tree.FreeNodes() < 2 || tree.FreeLinks() < both) return MakeLeaf(node);
    ObstacleTreeNode* low = tree.TakeNode();
    ObstacleTreeNode* high = tree.TakeNode();
    // The node's own links move to the children (in list order, each to the head of its child); a
    // straddling record also gets a new link in the high child. A full list can so still be split.
    ObstacleLink* next = nullptr;
    for (ObstacleLink* l = node->head; l; l = next) {
        // LinkAtHead rewrites the link's next, so the walk has to save it first.
        next = l->next;
        ObstacleRecord* record = l->record;
        const float a = Axis(record->worldMin, axis), b = Axis(record->worldMax, axis);
        if (a > split) {
            LinkAtHead(high, l, record);
        } else if (b < split) {
            LinkAtHead(low, l, record);
        } else {
            LinkAtHead(low, l, record);
            LinkAtHead(high, tree.TakeLink(), record);
        }
    }
    // The links belong to the children now. The item count is left as it was, so on an inner node
    // it tells how many records came in, not how many links it holds.
    node->head = node->tail = nullptr;
    node->split = split;
    node->low = low;
    node->high = high;
    // Both children start with the parent's box and are then cut at the split, so together they
    // cover it and the other two axes stay unchanged.
    low->boxMin = high->boxMin = node->boxMin;
    low->boxMax = high->boxMax = node->boxMax;
    SetAxis(low->boxMax, axis, split);
    SetAxis(high->boxMin, axis, split);
    // The low subtree is finished first and so has first claim on the remaining nodes and links;
    // when they run short, the high side ends in larger leaves.
    SplitTreeNode(low, depth + 1);
    SplitTreeNode(high, depth + 1);
}

// Needed whenever the list has been refilled, since the old links point at records that may have
// been reused. The release restarts the query counter, which matches the stamps the build resets.
void RebuildObstacleTree(ObstacleTree& tree, const ObstacleList& list) {
    tree.Release();
    BuildObstacleTree(tree, list);
}

// ---- Dynamic obstacles -------------------------------------------------------------------------------

bool InitDynamicObstacles(DynamicObstacles& exchange) {
    // AddPhysicsObstacle compares with a strict greater-than, so a dynamic body of mass exactly 2
    // does not pass.
    exchange.minVolume = 0.1f;
    exchange.minThickness = 0.1f;
    exchange.minMass = 2.0f;
    exchange.lastBlocker = nullptr;
    bool ok = exchange.aiSide.Create(DynamicObstacles::kRecords);
    // The call stands before the test of ok, so the later parts are created even if an earlier one
    // failed.
    ok = exchange.gameSide.Create(DynamicObstacles::kRecords) && ok;
    ok = exchange.tree.CreatePools(8, 4, 512, 2048, true) && ok;
    return ok;
}

// Takes down the tree and its pools only; the two lists are not touched here. The last blocker is
// cleared so that it does not outlive the data it came from.
void TermDynamicObstacles(DynamicObstacles& exchange) {
    exchange.tree.Release();
    exchange.tree.DestroyPools();
    exchange.lastBlocker = nullptr;
}

// Decides per object whether its bodies are considered, and sets forced when they are to skip the
// size and mass limits. An object without an owner is accepted but not forced. The order matters:
// the flags and the character test reject even a door.
bool AcceptObstacleOwner(const CObstacleOwnerView& owner, const Vec4& camera, uint8_t& forced) {
    forced = 0;
    if (!owner.exists) return true;
    if ((owner.flags & 0x80u) || (owner.flags & 0x1000u) || (owner.secondFlags & 0x40u)) return false;
    if (owner.npc || owner.hero) return false;
    // A door returns before the distance test below, so it is accepted however far the camera is.
    if (owner.door) {
        forced = 1;
        return true;
    }
    // A deformable owner is forced once it is ready, but it goes on to the actor test and can
    // still be rejected there.
    if (owner.deformable) {
        if (!owner.deformableReady) return false;
        forced = 1;
    }
    if (owner.actor) {
        const float dx = owner.sphereCentre.x - camera.x, dy = owner.sphereCentre.y - camera.y,
                    dz = owner.sphereCentre.z - camera.z;
        // Measured from the surface of the owner's sphere: with a radius of 4 the reach is 100, so
        // a centre 99 from the camera is accepted and one at 101 is not. Comparing squares avoids
        // the root.
        const float reach = owner.sphereRadius + 96.0f;
        return dx * dx + dy * dy + dz * dz <= reach * reach;
    }
    return true;
}

// Turns one body into a game-side record: a box centred on its own origin plus the matrix that
// places it in the world. The filters come before Take, so a rejected body uses up no record.
void AddPhysicsObstacle(DynamicObstacles& exchange, CObstaclePhysics& physics, void* body, void* object,
                        uint8_t forced, const CObstacleOwnerView& owner) {
    const uint64_t key = physics.BodyKey(object, body);
    if (!IsObstacleLayer(physics.BodyLayer(object, key))) return;
    physics.RefreshPoses(object, 0);
    Vec4 min, max;
    Mat44 local;
    physics.LocalBox(object, key, min, max, local);
    const Vec4 c = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f, 1.0f};
    const Vec4 s = {max.x - min.x, max.y - min.y, max.z - min.z, 0.0f};
    Mat44 toWorld = kMat44Identity;
    // The matrices apply from left to right: the shift to the box's centre, then the box's own
    // matrix, then the body's world matrix. A box from (0, 0, 0) to (2, 1, 4) becomes plus and
    // minus (1, 0.5, 2) with a first shift of (1, 0.5, 2).
    toWorld.r[3] = {c.x, c.y, c.z, toWorld.r[3].w};
    toWorld = Mat44Mul(Mat44Mul(toWorld, local), physics.WorldMatrix(object, key));
    const float volume = s.x * s.y * s.z;
    const float thickness = std::min({s.x, s.y, s.z});
    const float mass = physics.BodyMass(body);
    const bool dynamic = physics.MainMotionClass(object) == 0;
    // The limits apply to dynamic bodies only; for others all three conditions hold, so thin or
    // light fixed pieces still count.
    const bool heavy = mass > exchange.minMass || !dynamic;
    const bool large = volume > exchange.minVolume || !dynamic;
    const bool thick = thickness > exchange.minThickness || !dynamic;
    // A dynamic body must pass all three. A 1 by 1 by 0.05 panel of mass 50 is heavy enough, but
    // its volume and thickness of 0.05 drop it unless it is forced.
    if (!forced && !(heavy && large && thick)) return;
    ObstacleRecord* record = exchange.gameSide.Take();
    // With the list full, further bodies are left out without a report.
    if (!record) return;
    record->localMin = {-s.x * 0.5f, -s.y * 0.5f, -s.z * 0.5f, 1.0f};
    record->localMax = {s.x * 0.5f, s.y * 0.5f, s.z * 0.5f, 1.0f};
    record->localToWorld = toWorld;
    // Eligible compares this with the entity's breaking strength; a dynamic body resists with its
    // mass, others with the fixed constant.
    record->resistance = dynamic ? mass : DynamicObstacles::kNotDynamicResistance;
    record->physicsObject = object;
    // The two exemptions answer to different query flags: the first to the one that skips doors,
    // the second to the general one.
    record->exemptFirst = owner.exists && owner.door ? 1 : 0;
    record->exemptSecond = owner.exists && owner.actor && physics.HeroHandling(object, key) ? 1 : 0;
    record->stamp = 0xFFFFFFFFu;
    exchange.gameSide.PushHead(record);
}

// Starts from an empty list each time, so an object that has gone or is no longer accepted drops
// out with the next gather.
void GatherDynamicObstacles(DynamicObstacles& exchange, CObstaclePhysics& physics) {
    ClearObstacleList(exchange.gameSide);
    Vec4 camera = {0, 0, 0, 1};
    // The position is set again after a failure, in case the call wrote part of it; actors are
    // then measured from the world origin.
    if (!physics.CameraPosition(camera)) camera = {0, 0, 0, 1};
    for (uint32_t type : {0u, 1u}) {
        for (void* object = physics.First(type); object; object = physics.Next(object)) {
            if (physics.Type(object) != type || !physics.InCurrentWorld(object)) continue;
            const CObstacleOwnerView owner = physics.Owner(object);
            uint8_t forced = 0;
            if (!AcceptObstacleOwner(owner, camera, forced)) continue;
            // Marked once per object and before its bodies are filtered, so an owner can be marked
            // although none of its bodies becomes a record.
            if (owner.exists) physics.MarkOwnerAccepted(object);
            const int32_t bodies = physics.BodyCount(object);
            for (int32_t i = 0; i < bodies; ++i)
                if (void* body = physics.Body(object, i))
                    AddPhysicsObstacle(exchange, physics, body, object, forced, owner);
        }
    }
}

// Copies single fields because a copy of the whole record would bring the game-side list links
// along. Pushing at the head reverses the order. The world box and the inverse matrix stay at
// their defaults until UpdateObstacleTransforms fills them.
void PublishDynamicObstacles(DynamicObstacles& exchange) {
    ClearObstacleList(exchange.aiSide);
    for (const ObstacleRecord* from = exchange.gameSide.Head(); from; from = from->next) {
        ObstacleRecord* to = exchange.aiSide.Take();
        if (!to) break;
        to->localMin = from->localMin;
        to->localMax = from->localMax;
        to->localToWorld = from->localToWorld;
        to->physicsObject = from->physicsObject;
        to->resistance = from->resistance;
        to->exemptFirst = from->exemptFirst;
        to->exemptSecond = from->exemptSecond;
        to->stamp = 0xFFFFFFFFu;
        exchange.aiSide.PushHead(to);
    }
}

void UpdateObstacleTransforms(DynamicObstacles& exchange) {
    for (ObstacleRecord* r = exchange.aiSide.Head(); r; r = r->next) {
        // The rigid inverse holds for rotation and translation only, so the matrix must carry no
        // scale; the local tests also rely on distances staying the same in both spaces.
        r->worldToLocal = Mat44InverseRigid(r->localToWorld);
        // The box's centre carried over, and its half extents along each world axis.
        const Vec4 centre = {(r->localMin.x + r->localMax.x) * 0.5f, (r->localMin.y + r->localMax.y) * 0.5f,
                             (r->localMin.z + r->localMax.z) * 0.5f, 1.0f};
        const float h[3] = {(r->localMax.x - r->localMin.x) * 0.5f, (r->localMax.y - r->localMin.y) * 0.5f,
                            (r->localMax.z - r->localMin.z) * 0.5f};
        const Vec4 c = Vec4MulMat44(centre, r->localToWorld);
        const Mat44& m = r->localToWorld;
        // Each world extent sums the half sizes weighted by how far each box axis points that way.
        // Half sizes (2, 1, 0.5) turned by 90 degrees about y give (0.5, 1, 2); turned by 45
        // degrees, x and z both become about 1.77.
        const float ex = std::fabs(m.r[0].x) * h[0] + std::fabs(m.r[1].x) * h[1] + std::fabs(m.r[2].x) * h[2];
        const float ey = std::fabs(m.r[0].y) * h[0] + std::fabs(m.r[1].y) * h[1] + std::fabs(m.r[2].y) * h[2];
        const float ez = std::fabs(m.r[0].z) * h[0] + std::fabs(m.r[1].z) * h[1] + std::fabs(m.r[2].z) * h[2];
        r->worldMin = {c.x - ex, c.y - ey, c.z - ez, 1.0f};
        r->worldMax = {c.x + ex, c.y + ey, c.z + ez, 1.0f};
    }
}

// ---- Fire areas --------------------------------------------------------------------------------------

bool InitFireAreas(FireAreas& exchange) {
    // Limits of 0 still filter, since AddFireArea wants values strictly above them: an area with
    // no power or with a flat box is dropped.
    exchange.minVolume = exchange.minThickness = exchange.minPower = 0.0f;
    exchange.lastBlocker = nullptr;
    bool ok = exchange.aiSide.Create(FireAreas::kRecords);
    ok = exchange.gameSide.Create(FireAreas::kRecords) && ok;
    ok = exchange.tree.CreatePools(8, 4, 1024, 4096, true) && ok;
    return ok;
}

// As with the dynamic obstacles, the lists are left alone and only the tree and the last blocker
// go.
void TermFireAreas(FireAreas& exchange) {
    exchange.tree.Release();
    exchange.tree.DestroyPools();
    exchange.lastBlocker = nullptr;
}

void AddFireArea(FireAreas& exchange, const CFireArea& area) {
    const float sx = area.localMax.x - area.localMin.x, sy = area.localMax.y - area.localMin.y,
                sz = area.localMax.z - area.localMin.z;
    const float volume = sx * sy * sz;
    const float thickness = std::min({sx, sy, sz});
    // Written as a negated conjunction, so a NaN in any of the values rejects the area too. The
    // thickness test also catches a box with two inverted sides, whose volume would come out
    // positive.
    if (!(area.power > exchange.minPower && volume > exchange.minVolume && thickness > exchange.minThickness))
        return;
    if (area.flags & 0x4u) return;
    ObstacleRecord* record = exchange.gameSide.Take();
    if (!record) return;
    // The area brings its world box and both matrices, so these records need no transform update
    // before the tree is built.
    record->worldMin = area.worldMin;
    record->worldMax = area.worldMax;
    record->localMin = area.localMin;
    record->localMax = area.localMax;
    record->localToWorld = area.localToWorld;
    record->worldToLocal = area.worldToLocal;
    record->exemptFirst = (area.flags & 0x2u) ? 1 : 0;
    record->fireFlags = area.flags;
    record->resistance = area.power;
    record->stamp = 0xFFFFFFFFu;
    exchange.gameSide.PushHead(record);
}

// A null array or a count of 0 leaves the list empty, which clears the areas of the previous
// gather.
void GatherFireAreas(FireAreas& exchange, const CFireArea* areas, int32_t count) {
    ClearObstacleList(exchange.gameSide);
    for (int32_t i = 0; areas && i < count; ++i)
        AddFireArea(exchange, areas[i]);
}

// Unlike the physics copy, this one carries the world box and the inverse matrix, so the tree can
// be built straight from the result.
void PublishFireAreas(FireAreas& exchange) {
    ClearObstacleList(exchange.aiSide);
    for (const ObstacleRecord* from = exchange.gameSide.Head(); from; from = from->next) {
        ObstacleRecord* to = exchange.aiSide.Take();
        if (!to) break;
        to->worldMin = from->worldMin;
        to->worldMax = from->worldMax;
        to->localMin = from->localMin;
        to->localMax = from->localMax;
        to->localToWorld = from->localToWorld;
        to->worldToLocal = from->worldToLocal;
        to->exemptFirst = from->exemptFirst;
        to->fireFlags = from->fireFlags;
        to->resistance = from->resistance;
        to->stamp = 0xFFFFFFFFu;
        exchange.aiSide.PushHead(to);
    }
}

// ---- Tests -------------------------------------------------------------------------------------------

float BreakingStrength(const Kaim::CEntity* entity, uint32_t flags) {
    // A negative strength means that the entity breaks nothing, and Eligible then ignores the
    // resistance altogether.
    if (!entity || (flags & kQueryIgnoreBreaking)) return -1.0f;
    // The class test has to precede the static cast, since only an entity of that class has the
    // attribute.
    if (!Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())) return -1.0f;
    const CBreakAttribute* breaking = static_cast<const CZorvaAiBaseEntity*>(entity)->breaking;
    if (!breaking || !(breaking->abilities[0] || breaking->abilities[1])) return -1.0f;
    return breaking->reach;
}

// An extra margin that FireQuery adds to the radius; 0 for no entity, another class or the flag
// that turns it off.
float FireHint(const Kaim::CEntity* entity, uint32_t flags) {
    if (!entity || (flags & kQueryNoFireHint)) return 0.0f;
    if (!Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())) return 0.0f;
    return static_cast<const CZorvaAiBaseEntity*>(entity)->hint;
}

// Clips the ray against one pair of box faces after the other. From x = 0 along +x, a box from 4
// to 6 gives an entry of 4 with length 10 and a miss with length 3. A start inside gives 0,
// touching counts as a hit, and t is not written on a miss.
bool RayBoxEntry(const Vec4& origin, const Vec4& direction, float length, const Vec4& min, const Vec4& max,
                 float& t) {
    float enter = 0.0f, leave = length;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these faces would divide by zero; it can only hit if its start already
        // lies between them.
        if (d[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        if (enter > leave) return false;
    }
    t = enter;
    return true;
}

namespace {

// Gives 0 inside the box. A point 3 beyond a face in x and 4 beyond one in z gives 25, to be
// compared with a squared radius.
float SquaredDistanceToBox(const Vec4& p, const Vec4& min, const Vec4& max) {
    float sum = 0.0f;
    const float v[3] = {p.x, p.y, p.z}, lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int i = 0; i < 3; ++i) {
        const float d = v[i] < lo[i] ? lo[i] - v[i] : v[i] > hi[i] ? v[i] - hi[i] : 0.0f;
        sum += d * d;
    }
    return sum;
}

Vec4 Grow(const Vec4& v, float r, float w) {
    return {v.x + r, v.y + r, v.z + r, v.w + w};
}

bool BoxesOverlap(const Vec4& aMin, const Vec4& aMax, const Vec4& bMin, const Vec4& bMax) {
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

// One query's state over a tree.
struct Walk {
    ObstacleTree& tree;
    const CObstacleQuery& query;
    float R = 0.0f;
    Vec4 start = {0, 0, 0, 1};

    // Decided once per record and query: a record already stamped by this query is skipped.
    bool Eligible(ObstacleRecord* r) const {
        // A record that straddles a split is linked in several leaves; the stamp keeps the later
        // ones from testing it again.
        if (r->stamp == tree.queryCounter) return false;
        if (query.fire) {
            if (r->exemptFirst && (query.flags & kQuerySkipExempt)) return false;
        } else {
            // An entity passes what it can break: a strength of 50 skips a resistance of 30 or 50,
            // while a resistance of 80 is tested.
            if (!(query.breaking < 0.0f || query.breaking < r->resistance)) return false;
            if (r->exemptFirst && (query.flags & kQuerySkipDoors)) return false;
            if (r->exemptSecond && (query.flags & kQuerySkipExempt)) return false;
        }
        // Stamped before the shape test, whose outcome would be the same in another leaf because
        // it looks at the whole record, not at the node's part.
        r->stamp = tree.queryCounter;
        return true;
    }

    bool PointClear(const ObstacleTreeNode* node, const Vec4& p, ObstacleRecord** blocker) const {
        const float R2 = R * R;
        // The distance to the node's box is a lower bound for what it holds of a record; a
        // straddling record that is closer on the far side is found through the other child.
        if (SquaredDistanceToBox(p, node->boxMin, node->boxMax) > R2) return true;
        if (node->kind == ObstacleTreeNode::kLeaf) {
            for (const ObstacleLink* l = node->head; l; l = l->next) {
                ObstacleRecord* r = l->record;
                if (!Eligible(r)) continue;
                // The world box encloses the turned box, so it rejects cheaply before the point is
                // carried into local space. A distance of exactly R counts as clear.
                if (SquaredDistanceToBox(p, r->worldMin, r->worldMax) >= R2) continue;
                const Vec4 local = Vec4MulMat44({p.x, p.y, p.z, 1.0f}, r->worldToLocal);
                if (SquaredDistanceToBox(local, r->localMin, r->localMax) < R2) {
                    *blocker = r;
                    return false;
                }
            }
            return true;
        }
        // Stops at the first blocker in tree order, which need not be the nearest one.
        return (!node->low || PointClear(node->low, p, blocker)) &&
               (!node->high || PointClear(node->high, p, blocker));
    }

    // The four leaf tests; the entry distance of the last one in t.
    bool Blocks(const ObstacleRecord* r, float& t) const {
        // Runs from cheap to exact: the boxes of segment and record, the record's bounding sphere,
        // its grown world box, and last its grown local box, which gives the entry distance. Grown
        // boxes keep square corners, so near a corner this can block where the rounded distance of
        // PointClear would not.
        const Vec4& dir = tree.queryDirection;
        const float length = tree.queryLength;
        if (!BoxesOverlap(tree.queryMin, tree.queryMax, r->worldMin, r->worldMax)) return false;
        const Vec4 c = {(r->worldMin.x + r->worldMax.x) * 0.5f, (r->worldMin.y + r->worldMax.y) * 0.5f,
                        (r->worldMin.z + r->worldMax.z) * 0.5f, 1.0f};
        const float hx = r->worldMax.x - c.x, hy = r->worldMax.y - c.y, hz = r->worldMax.z - c.z;
        const float radius = std::sqrt(hx * hx + hy * hy + hz * hz) + R;
        const Vec4 oc = {c.x - start.x, c.y - start.y, c.z - start.z, 0.0f};
        const float b = dir.x * oc.x + dir.y * oc.y + dir.z * oc.z;
        const float cc = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - radius * radius;
        float entry = 0.0f;
        // A start inside the sphere skips the root and keeps an entry of 0. Otherwise, with the
        // centre 10 ahead and a radius of 3, b is 10, cc is 91, disc is 9 and the entry is 7.
        if (cc > 0.0f) {
            const float disc = b * b - cc;
            if (disc < 0.0f) return false;
            entry = b - std::sqrt(disc);
            if (entry < 0.0f) return false;  // outside the sphere with both roots behind the start
        }
        if (!(entry < length)) return false;
        float ignored = 0.0f;
        if (!RayBoxEntry(start, dir, length, Grow(r->worldMin, -R, 0.0f), Grow(r->worldMax, R, 0.0f),
                         ignored))
            return false;
        const Vec4 localStart = Vec4MulMat44({start.x, start.y, start.z, 1.0f}, r->worldToLocal);
        // The w of 0 keeps the translation out of the direction. It stays a unit vector under a
        // rigid matrix, so the same length applies in local space.
        const Vec4 localDir = Vec4MulMat44({dir.x, dir.y, dir.z, 0.0f}, r->worldToLocal);
        return RayBoxEntry(localStart, localDir, length, Grow(r->localMin, -R, 0.0f),
                           Grow(r->localMax, R, 0.0f), t);
    }

    // Skips a subtree whose grown box the segment misses; the box is widened by the same R as the
    // records.
    bool NodeReached(const ObstacleTreeNode* node) const {
        if (!BoxesOverlap(tree.queryMin, tree.queryMax, node->boxMin, node->boxMax)) return false;
        float t = 0.0f;
        return RayBoxEntry(start, tree.queryDirection, tree.queryLength, Grow(node->boxMin, -R, 0.0f),
                           Grow(node->boxMax, R, 0.0f), t);
    }

    bool SegmentClear(const ObstacleTreeNode* node, ObstacleRecord** blocker) const {
        if (!NodeReached(node)) return true;
        if (node->kind == ObstacleTreeNode::kLeaf) {
            for (const ObstacleLink* l = node->head; l; l = l->next) {
                ObstacleRecord* r = l->record;
                if (!Eligible(r)) continue;
                float t = 0.0f;
                if (Blocks(r, t)) {
                    *blocker = r;
                    return false;
                }
            }
            return true;
        }
        // One blocker settles the answer, so the high side is not visited once the low side has
        // found one.
        return (!node->low || SegmentClear(node->low, blocker)) &&
               (!node->high || SegmentClear(node->high, blocker));
    }

    // The nearest entry below the query length in the subtree; false when none.
    bool Trace(const ObstacleTreeNode* node, float& best, ObstacleRecord** blocker) const {
        if (!NodeReached(node)) return false;
        bool hit = false;
        if (node->kind == ObstacleTreeNode::kLeaf) {
            for (const ObstacleLink* l = node->head; l; l = l->next) {
                ObstacleRecord* r = l->record;
                if (!Eligible(r)) continue;
                float t = 0.0f;
                // Only a strictly nearer entry replaces the best one, so of two equal hits the
                // first visited is kept.
                if (Blocks(r, t) && t < tree.queryLength && t < best) {
                    best = t;
                    *blocker = r;
                    hit = true;
                }
            }
            return hit;
        }
        // Both children are visited even after a hit, because the nearer blocker can lie in the
        // second; best carries over between them.
        if (node->low && Trace(node->low, best, blocker)) hit = true;
        if (node->high && Trace(node->high, best, blocker)) hit = true;
        return hit;
    }
};

Vec4 Direction(const Vec4& start, const Vec4& end, float& length) {
    const Vec4 d = {end.x - start.x, end.y - start.y, end.z - start.z, 0.0f};
    length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Avoids dividing by zero; the direction is then an arbitrary unit vector for a length of 0.
    if (length <= 0.0f) return {0.0f, 0.0f, 1.0f, 0.0f};
    return {d.x / length, d.y / length, d.z / length, 0.0f};
}

// The factor is about the square root of 2, the distance to the corner of a square whose half side
// is the radius. A radius of 0.5 becomes 0.707, and for fire, with 0.1 added first, 0.849.
float Inflated(const CObstacleQuery& query) {
    return query.fire ? (query.radius + 0.1f) * 1.4142f : query.radius * 1.4142f;
}

// Has to run before SegmentClear or Trace, which read the segment's box, direction and length from
// the tree.
void PrepareSegment(ObstacleTree& tree, const Vec4& start, const Vec4& end, float R) {
    tree.queryMin = {std::min(start.x, end.x) - R, std::min(start.y, end.y) - R, std::min(start.z, end.z) - R,
                     1.0f - 1.0f};
    tree.queryMax = {std::max(start.x, end.x) + R, std::max(start.y, end.y) + R, std::max(start.z, end.z) + R,
                     1.0f + 1.0f};
    tree.queryDirection = Direction(start, end, tree.queryLength);
}

bool SamePoint(const Vec4& a, const Vec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

// Returns true for a clear point, also when there is no tree. The blocker pointer must not be null
// here, unlike in the overloads that take an exchange.
bool TreePointClear(ObstacleTree& tree, const Vec4& point, const CObstacleQuery& query,
                    ObstacleRecord** blocker) {
    // A new number for each query makes the stamps of earlier ones invalid without a pass over the
    // records.
    ++tree.queryCounter;
    *blocker = nullptr;
    if (!tree.root) return true;
    Walk walk{tree, query, Inflated(query), point};
    return walk.PointClear(tree.root, point, blocker);
}

bool TreeSegmentClear(ObstacleTree& tree, const Vec4& start, const Vec4& end, const CObstacleQuery& query,
                      ObstacleRecord** blocker) {
    ++tree.queryCounter;
    *blocker = nullptr;
    if (!tree.root) return true;
    Walk walk{tree, query, Inflated(query), start};
    // Equal ends give no direction to follow, so the segment is tested as a point.
    if (SamePoint(start, end)) return walk.PointClear(tree.root, start, blocker);
    PrepareSegment(tree, start, end, walk.R);
    return walk.SegmentClear(tree.root, blocker);
}

// Returns true when the way is clear, and then leaves reach unwritten unless both ends are the
// same point; a caller should preset it with the end.
bool TreeTrace(ObstacleTree& tree, const Vec4& start, const Vec4& end, const CObstacleQuery& query,
               Vec4& reach, ObstacleRecord** blocker) {
    ++tree.queryCounter;
    *blocker = nullptr;
    if (!tree.root) return true;
    Walk walk{tree, query, Inflated(query), start};
    if (SamePoint(start, end)) {
        reach = start;
        return walk.PointClear(tree.root, start, blocker);
    }
    PrepareSegment(tree, start, end, walk.R);
    float best = FLT_MAX;
    if (!walk.Trace(tree.root, best, blocker)) return true;
    // Stops 0.01 short of the blocker: an entry at 4 gives 3.99, and one at 0.005 is held at 0 so
    // that the result does not fall behind the start.
    const float t = std::max(0.0f, best - 0.01f);
    const Vec4& d = tree.queryDirection;
    reach = {start.x + d.x * t, start.y + d.y * t, start.z + d.z * t, start.w};
    return false;
}

namespace {

CObstacleQuery DynamicQuery(float radius, uint32_t flags, const Kaim::CEntity* entity) {
    return {radius, flags, BreakingStrength(entity, flags), false};
}

// The strength of -1 is only a filler, as the fire branch of Eligible does not look at it.
CObstacleQuery FireQuery(float radius, uint32_t flags, const Kaim::CEntity* entity) {
    return {radius + FireHint(entity, flags), flags, -1.0f, true};
}

}  // namespace

bool TreePointClear(DynamicObstacles& exchange, const Vec4& point, float radius, uint32_t flags,
                    const Kaim::CEntity* entity, ObstacleRecord** blocker) {
    const bool clear =
        TreePointClear(exchange.tree, point, DynamicQuery(radius, flags, entity), &exchange.lastBlocker);
    if (blocker) *blocker = exchange.lastBlocker;
    return clear;
}

bool TreeSegmentClear(DynamicObstacles& exchange, const Vec4& start, const Vec4& end, float radius,
                      const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker) {
    const bool clear = TreeSegmentClear(exchange.tree, start, end, DynamicQuery(radius, flags, entity),
                                        &exchange.lastBlocker);
    // The caller's own pointer is optional; the exchange's field takes the result in either case.
    if (blocker) *blocker = exchange.lastBlocker;
    return clear;
}

bool TreeTrace(DynamicObstacles& exchange, const Vec4& start, const Vec4& end, float radius, Vec4& reach,
               const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker) {
    // The entity's breaking strength can lengthen the trace, since obstacles it can break are
    // passed over as if absent.
    const bool clear = TreeTrace(exchange.tree, start, end, DynamicQuery(radius, flags, entity), reach,
                                 &exchange.lastBlocker);
    if (blocker) *blocker = exchange.lastBlocker;
    return clear;
}

bool TreePointClear(FireAreas& exchange, const Vec4& point, float radius, uint32_t flags,
                    const Kaim::CEntity* entity, ObstacleRecord** blocker) {
    const bool clear =
        TreePointClear(exchange.tree, point, FireQuery(radius, flags, entity), &exchange.lastBlocker);
    if (blocker) *blocker = exchange.lastBlocker;
    return clear;
}

bool TreeSegmentClear(FireAreas& exchange, const Vec4& start, const Vec4& end, float radius,
                      const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker) {
    const bool clear =
        TreeSegmentClear(exchange.tree, start, end, FireQuery(radius, flags, entity), &exchange.lastBlocker);
    if (blocker) *blocker = exchange.lastBlocker;
    return clear;
}

bool TreeTrace(FireAreas& exchange, const Vec4& start, const Vec4& end, float radius, Vec4& reach,
               const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker) {
    const bool clear =
        TreeTrace(exchange.tree, start, end, FireQuery(radius, flags, entity), reach, &exchange.lastBlocker);
    if (blocker) *blocker = exchange.lastBlocker;
    return clear;
}
