// The breakable controller's grouping: pieces joined by unbroken links form groups, and each group
// becomes one body of the world (a compound over its pieces' shapes) when the groups change.
#include "engine/physics/breakables/breakable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/physics/breakables/breakable_internal.h"
#include "engine/physics/breakables/phys_break_solver.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"

using breakable_internal::Cross;
using breakable_internal::kNoPieceGroup;
using breakable_internal::RecordBody;

namespace {

// Whether two rigid transforms place a piece alike (within a hundredth of a millimetre or a radian).
bool SamePlace(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r)
        if (std::fabs(a.r[r].x - b.r[r].x) > 1e-5f || std::fabs(a.r[r].y - b.r[r].y) > 1e-5f ||
            std::fabs(a.r[r].z - b.r[r].z) > 1e-5f)
            return false;
    return true;
}

}  // namespace

// ---- Grouping ---------------------------------------------------------------------------------------------

bool oxPhysControllerBreakable::ComputeGroups(uint32_t groupByte) {
    const int32_t count = PieceCount();
    groupCount_ = 0;
    std::fill(groupUsed_.begin(), groupUsed_.end(), 0);
    auto newGroup = [&](int32_t piece) -> int32_t {
        // A new group takes the next bucket; there are as many as pieces, and each group starts with a
        // piece that had none, so they cannot run out.
        const int32_t g = groupCount_++;
        groupUsed_[static_cast<size_t>(g)] = 1;
        groupHeads_[static_cast<size_t>(g)] = groupTails_[static_cast<size_t>(g)] = piece;
        groupSize_[static_cast<size_t>(g)] = 1;
        groupNext_[static_cast<size_t>(piece)] = -1;
        pieces_[static_cast<size_t>(piece)].groupBytes[groupByte] = static_cast<uint8_t>(g);
        return g;
    };
    auto join = [&](int32_t g, int32_t piece) {
        groupNext_[static_cast<size_t>(groupTails_[static_cast<size_t>(g)])] = piece;
        groupTails_[static_cast<size_t>(g)] = piece;
        groupNext_[static_cast<size_t>(piece)] = -1;
        ++groupSize_[static_cast<size_t>(g)];
        pieces_[static_cast<size_t>(piece)].groupBytes[groupByte] = static_cast<uint8_t>(g);
    };
    auto merge = [&](int32_t from, int32_t into) {
        for (int32_t p = groupHeads_[static_cast<size_t>(from)]; p >= 0;
             p = groupNext_[static_cast<size_t>(p)])
            pieces_[static_cast<size_t>(p)].groupBytes[groupByte] = static_cast<uint8_t>(into);
        groupNext_[static_cast<size_t>(groupTails_[static_cast<size_t>(into)])] =
            groupHeads_[static_cast<size_t>(from)];
        groupTails_[static_cast<size_t>(into)] = groupTails_[static_cast<size_t>(from)];
        groupSize_[static_cast<size_t>(into)] += groupSize_[static_cast<size_t>(from)];
        groupUsed_[static_cast<size_t>(from)] = 0;
    };
    const bool current = groupByte == 1;
    for (int32_t i = 0; i < count; ++i) {
        oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        piece.groupBytes[groupByte] = kNoPieceGroup;
        if (current) piece.groupBytes[2] = i == rootPiece_ ? 3 : 0;
        if (!current) newGroup(i);
    }
    const std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    for (const oxPhysDataIndexEntry& entry : data_->constraints.index) {
        if (entry.record >= records.size()) continue;
        const uint32_t flags = records[entry.record].flags;
        const int32_t a = entry.pieceA < count ? entry.pieceA : -1;
        const int32_t b = entry.pieceB < count ? entry.pieceB : -1;
        const bool shapeA = a >= 0 && pieces_[static_cast<size_t>(a)].shape;
        const bool shapeB = b >= 0 && pieces_[static_cast<size_t>(b)].shape;
        if (!current) {
            if ((flags & kBreakRecordBroken) || !shapeA || !shapeB) continue;
            const uint8_t ga = pieces_[static_cast<size_t>(a)].groupBytes[0];
            const uint8_t gb = pieces_[static_cast<size_t>(b)].groupBytes[0];
            if (ga != gb) merge(gb, ga);
            continue;
        }
        if (!(flags & kBreakRecordLink) && !(flags & kBreakRecordWelded)) {
            for (int32_t p : {a, b})
                if (p >= 0 && pieces_[static_cast<size_t>(p)].groupBytes[2] == 0)
                    pieces_[static_cast<size_t>(p)].groupBytes[2] = 1;
            continue;
        }
        if ((flags & kBreakRecordBroken) && !(flags & kBreakRecordWelded)) continue;
        if (!shapeA || !shapeB) {
            // Held by the anchor: a group of its own, ranked above the free pieces.
            const int32_t other = shapeA ? a : shapeB ? b : -1;
            if (other < 0) continue;
            oxPhysBreakablePiece& p = pieces_[static_cast<size_t>(other)];
            if (p.groupBytes[1] == kNoPieceGroup) newGroup(other);
            p.groupBytes[2] = std::max<uint8_t>(p.groupBytes[2], 2);
            continue;
        }
        const uint8_t ga = pieces_[static_cast<size_t>(a)].groupBytes[1];
        const uint8_t gb = pieces_[static_cast<size_t>(b)].groupBytes[1];
        if (ga == kNoPieceGroup && gb == kNoPieceGroup) {
            join(newGroup(a), b);
        } else if (ga == kNoPieceGroup) {
            join(gb, a);
        } else if (gb == kNoPieceGroup) {
            join(ga, b);
        } else if (ga != gb) {
            merge(gb, ga);
        }
    }
    if (current) breakState &= ~kBreakStateGroupsStale;
    return true;
}

void oxPhysControllerBreakable::ComputeStaticGroups(bool force) {
    if (!data_ || detached_ || (!force && !(breakState & kBreakStateStaticGroups))) return;
    ComputeGroups(0);
    breakState &= ~kBreakStateStaticGroups;
}

// ---- Rebuild ----------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::Rebuild() {
    if (!data_ || detached_) return;
    const int32_t count = PieceCount();
    // Where every piece lies and moves before the bodies change (scratch arrays sized at creation: a warm
    // regroup takes no memory of its own).
    std::vector<Mat44>& world = scratchWorld_;
    std::vector<Vec4>& linear = scratchLinear_;
    std::vector<Vec4>& angular = scratchAngular_;
    world.resize(static_cast<size_t>(count));
    linear.resize(static_cast<size_t>(count));
    angular.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        world[static_cast<size_t>(i)] = GetPieceTransform(i);
        const kit::Body* body = GetPieceBody(i);
        const oxPhysBreakablePiece& p = pieces_[static_cast<size_t>(i)];
        if (breakState & kBreakStateImpulseAtHit) {
            linear[static_cast<size_t>(i)] = p.savedVelocities[0];
            angular[static_cast<size_t>(i)] = p.savedVelocities[1];
        } else if (body) {
            linear[static_cast<size_t>(i)] =
                PhysFromKit(body->GetPointVelocity(PhysToKit(world[static_cast<size_t>(i)].r[3])), 0);
            angular[static_cast<size_t>(i)] = PhysFromKit(body->GetAngularVelocity(), 0);
        } else {
            linear[static_cast<size_t>(i)] = angular[static_cast<size_t>(i)] = {0, 0, 0, 0};
        }
    }
    ComputeGroups(1);

    // The bodies to build, as lists of member pieces (leader first): the anchor, the root alone when it
    // has no group, the groups (the root's first, then the larger), then every other free piece.
    std::vector<int32_t>& builtMembers = builtMembers_;
    std::vector<int32_t>& builtStart = builtStart_;
    builtMembers.clear();
    builtStart.clear();
    auto single = [&](int32_t piece) {
        builtStart.push_back(static_cast<int32_t>(builtMembers.size()));
        builtMembers.push_back(piece);
    };
    if (hasAnchor_) single(0);
    const oxPhysBreakablePiece& root = pieces_[static_cast<size_t>(rootPiece_)];
    if (root.groupBytes[1] == kNoPieceGroup && !(hasAnchor_ && rootPiece_ == 0)) single(rootPiece_);
    std::vector<int32_t>& groups = scratchGroups_;
    groups.clear();
    for (int32_t g = 0; g < groupCount_; ++g)
        if (groupUsed_[static_cast<size_t>(g)]) groups.push_back(g);
    auto weight = [&](int32_t g) {
        int32_t best = groupHeads_[static_cast<size_t>(g)];
        for (int32_t p = best; p >= 0; p = groupNext_[static_cast<size_t>(p)])
            if (pieces_[static_cast<size_t>(p)].groupBytes[2] >
                pieces_[static_cast<size_t>(best)].groupBytes[2])
                best = p;
        return groupSize_[static_cast<size_t>(g)] +
               (pieces_[static_cast<size_t>(best)].groupBytes[2] == 3 ? 65535 : 0);
    };
    // Heavier groups first, the lower number first among equals (the order they were listed in): a sort
    // that takes no memory, unlike a stable one.
    std::vector<int32_t>& weights = scratchWeights_;
    for (int32_t g : groups)
        weights[static_cast<size_t>(g)] = weight(g);
    std::sort(groups.begin(), groups.end(), [&](int32_t a, int32_t b) {
        const int32_t wa = weights[static_cast<size_t>(a)], wb = weights[static_cast<size_t>(b)];
        return wa != wb ? wa > wb : a < b;
    });
    for (int32_t g : groups) {
        const size_t first = builtMembers.size();
        builtStart.push_back(static_cast<int32_t>(first));
        for (int32_t p = groupHeads_[static_cast<size_t>(g)]; p >= 0; p = groupNext_[static_cast<size_t>(p)])
            builtMembers.push_back(p);
        // The leader (highest rank, the first met among equals) goes first.
        size_t leader = first;
        for (size_t m = first + 1; m < builtMembers.size(); ++m)
            if (pieces_[static_cast<size_t>(builtMembers[m])].groupBytes[2] >
                pieces_[static_cast<size_t>(builtMembers[leader])].groupBytes[2])
                leader = m;
        std::rotate(builtMembers.begin() + static_cast<std::ptrdiff_t>(first),
                    builtMembers.begin() + static_cast<std::ptrdiff_t>(leader),
                    builtMembers.begin() + static_cast<std::ptrdiff_t>(leader) + 1);
    }
    for (int32_t i = hasAnchor_ ? 1 : 0; i < count; ++i)
        if (i != rootPiece_ && pieces_[static_cast<size_t>(i)].groupBytes[1] == kNoPieceGroup) single(i);
    const size_t builtCount = builtStart.size();
    builtStart.push_back(static_cast<int32_t>(builtMembers.size()));

    // The ordinary joints' frames go to world space while their bodies are as they were.
    JointFramesToWorld();
    // The bodies no longer built leave the world; a body built again keeps its place in it while its shape
    // changes (its pairs lose their contacts), so that a regroup takes no broadphase memory. The
    // stabilisers are made again between the new bodies.
    ReleaseStabiliserInstances();
    kit::World* inWorld = nullptr;
    for (size_t r = 0; r < pieceRecords_.size(); ++r) {
        kit::Body* body = RecordBody(*data_, pieceRecords_[r]);
        if (!body || !body->GetWorld()) continue;
        inWorld = body->GetWorld();
        if (r >= builtCount) inWorld->RemoveBody(body);
    }
    if (provider_) provider_->Reset();

    for (size_t i = 0; i < builtCount; ++i) {
        const std::span<const int32_t> members(builtMembers.data() + builtStart[i],
                                               static_cast<size_t>(builtStart[i + 1] - builtStart[i]));
        kit::Body* body = RecordBody(*data_, pieceRecords_[i]);
        const int32_t leader = members.front();
        const Mat44& frame = world[static_cast<size_t>(leader)];
        for (size_t m = 0; m < members.size(); ++m) {
            oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(members[m])];
            piece.currentBody = static_cast<int32_t>(i);
            piece.bodyPosition = static_cast<uint16_t>(m);
            const Mat44 relative = Mat44Mul(world[static_cast<size_t>(members[m])], Mat44InverseRigid(frame));
            // A piece that keeps its place in its body keeps its wrappers (and the exact place it had).
            const bool wrapped =
                piece.childWrapper || (!piece.childWrappers.empty() && piece.childWrappers[0]);
            if (wrapped && (members.size() == 1 || !SamePlace(relative, piece.relative)))
                piece.ReleaseWrappers();
            const bool kept = piece.childWrapper || (!piece.childWrappers.empty() && piece.childWrappers[0]);
            if (!kept) piece.relative = relative;
            piece.bodyChild = 0;
        }
        if (!body) continue;  // the anchor
        kit::Shape* shape = nullptr;
        Vec4 centre{0, 0, 0, 1}, inertia{0, 0, 0, 0};
        float mass = 0;
        if (members.size() == 1) {
            const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(leader)];
            shape = piece.shape;
            centre = piece.centreOfMass;
            inertia = piece.inertia;
            mass = piece.mass;
        } else {
            int32_t first = provider_ ? provider_->GetChildCount() : 0;
            Vec4 weighted{0, 0, 0, 0};
            auto* convex = dynamic_cast<oxPhysInPlaceListShapesProviderConvex*>(provider_.get());
            auto* concave = dynamic_cast<oxPhysInPlaceListShapesProviderConcave*>(provider_.get());
            auto add = [&](kit::Shape* child, uint32_t filter) {
                return child &&
                       (convex ? convex->AddChild(child) : concave && concave->AddChild(child, filter));
            };
            bool added = true;
            for (int32_t p : members) {
                oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(p)];
                piece.bodyChild = static_cast<uint16_t>(provider_->GetChildCount() - first);
                if (piece.flags & oxPhysBreakablePiece::kConvexList) {
                    // Each child of the list at its place in the piece, then the piece's in the body.
                    for (size_t k = 0; k < piece.childWrappers.size() && added; ++k) {
                        if (!piece.childWrappers[k]) {
                            kit::Shape* child = piece.shape->GetChild(static_cast<int>(k));
                            Mat44 place = piece.relative;
                            if (child->GetType() == kit::ShapeType::kConvexTransform) {
                                place = Mat44Mul(PhysFromKit(child->GetWrapperTransform()), piece.relative);
                                child = child->GetWrapped();
                            }
                            piece.childWrappers[k] = kit::CreateConvexTransformShape(child, PhysToKit(place));
                        }
                        added = add(
                            piece.childWrappers[k],
                            piece.shape->GetChildFilterInfo(static_cast<int>(k)) == kit::kUseOwnerFilterInfo
                                ? piece.filterWord
                                : piece.shape->GetChildFilterInfo(static_cast<int>(k)));
                    }
                } else {
                    if (!piece.childWrapper)
                        piece.childWrapper =
                            kit::CreateConvexTransformShape(piece.shape, PhysToKit(piece.relative));
                    added = add(piece.childWrapper, piece.filterWord);
                }
                if (!added) break;
                const Vec4 c = MatrixTransformPoint(piece.centreOfMass, piece.relative);
                weighted = Vec4AddXYZ(weighted, Vec4Scale(c, piece.mass));
                mass += piece.mass;
            }
            const int32_t children = provider_ ? provider_->GetChildCount() - first : 0;
            if (convex)
                shape = convex->CreateShape(first, children, 0.0f);
            else if (concave)
                shape = concave->CreateShape(first, children);
            if (mass > 0) centre = Vec4Scale(weighted, 1.0f / mass);
            centre.w = 1;
            // Each member's moments about the common centre (parallel axes; the members' own axes are taken
            // as the body's).
            for (int32_t p : members) {
                const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(p)];
                const Vec4 d = Vec4SubXYZ(MatrixTransformPoint(piece.centreOfMass, piece.relative), centre);
                inertia.x += piece.inertia.x + piece.mass * (d.y * d.y + d.z * d.z);
                inertia.y += piece.inertia.y + piece.mass * (d.x * d.x + d.z * d.z);
                inertia.z += piece.inertia.z + piece.mass * (d.x * d.x + d.y * d.y);
            }
        }
        if (!shape) {
            g_oxPhys.Error("Breakable %016llx: a body of %zu pieces could not be built\n",
                           static_cast<unsigned long long>(data_->hash), members.size());
            shape = pieces_[static_cast<size_t>(leader)].shape;
        }
        body->SetShape(shape, PhysToKit(centre));
        body->SetTransform(PhysToKit(frame));
        if (mass > 0) body->SetMassProperties(mass, PhysToKit(inertia));
        // The kit takes a body out of its world and back to change its motion type: only for a change.
        const oxPhysBreakablePiece& lead = pieces_[static_cast<size_t>(leader)];
        const uint32_t type = PhysPieceModeToMotionType(lead.motionMode);
        if (body->GetMotionType() != type) body->SetMotionType(type);
        const Vec4 centreWorld = MatrixTransformPoint(centre, frame);
        const Vec4 origin = frame.r[3];
        const Vec4& w = angular[static_cast<size_t>(leader)];
        const Vec4 v =
            Vec4AddXYZ(linear[static_cast<size_t>(leader)], Cross(w, Vec4SubXYZ(centreWorld, origin)));
        // A fixed body stands still.
        if (type != kit::kMotionFixed) {
            body->SetLinearVelocity(PhysToKit(Vec4{v.x, v.y, v.z, 0}));
            body->SetAngularVelocity(PhysToKit(w));
            if (v.x != 0 || v.y != 0 || v.z != 0 || w.x != 0 || w.y != 0 || w.z != 0) body->Activate();
        }
        if (lead.motionMode != kPieceDynamic) {
            if (lead.motionMode == kPieceKeyframed) body->SetQuality(kit::kQualityKeyframed);
        } else {
            body->SetQuality(PhysPieceQualityToKit(lead.quality));
        }
        const uint64_t groups = body->GetProperty(kPhysPropertyGroupByte);
        body->SetProperty(kPhysPropertyGroupByte,
                          (groups & ~0xFF00ull) | (uint64_t(lead.groupBytes[1]) << 8));
    }
    builtBodies_ = static_cast<int32_t>(builtCount);

    // The data now names the built bodies: one record each, every piece's keys on the body carrying it.
    data_->bodies.records.assign(pieceRecords_.begin(), pieceRecords_.begin() + builtBodies_);
    data_->bodies.index = pieceIndex_;
    for (oxPhysDataIndexEntry& e : data_->bodies.index) {
        if (e.record >= pieces_.size()) continue;
        const oxPhysBreakablePiece& piece = pieces_[e.record];
        e.record = static_cast<uint16_t>(piece.currentBody);
        e.subIndex = piece.bodyChild;
    }
    if (inWorld) {
        for (int32_t i = 0; i < builtBodies_; ++i)
            if (kit::Body* body = RecordBody(*data_, pieceRecords_[static_cast<size_t>(i)])) {
                if (!body->GetWorld()) inWorld->AddBody(body);
                body->Activate();
            }
    }
    rootBody = BodyOf(rootHash);
    if (!rootBody)
        for (int32_t i = 0; i < builtBodies_ && !rootBody; ++i)
            rootBody = RecordBody(*data_, pieceRecords_[static_cast<size_t>(i)]);
    // The ordinary joints' frames back into the new bodies' spaces.
    JointFramesToBodies(false);
    PlaceJoints(inWorld);
    SyncStabilisers();
    breakState = (breakState & ~kBreakStateCreation) | kBreakStateStaticGroups;
}
