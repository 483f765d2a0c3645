/*
 * Runs an object made of pieces and links that can come apart: an intact link can keep its pieces
 * on one kit body, a broken one lets them part. Create checks the data, fixes the piece order,
 * builds the piece table, attaches the pure-dynamics base and builds the first bodies, and Detach
 * gives bodies and data tables back. In between, a piece reaches the body that carries it through
 * its currentBody number, so callers work with pieces while bodies are regrouped. Setters for
 * links, welds, the root, modes and qualities store the new value and raise bits in breakState,
 * which tell what has to be worked out again.
 */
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

using breakable_internal::IsCountedLink;
using breakable_internal::kNoPieceGroup;
using breakable_internal::RecordBody;

namespace {

// The sixteen floats are taken four to a row, so row 3 (floats 12 to 15) is the position that
// GetPosition reads as r[3].
Mat44 StateTransform(const oxPhysBodyInitState& state) {
    Mat44 m;
    for (int i = 0; i < 4; ++i)
        m.r[i] = {state.transform[4 * i], state.transform[4 * i + 1], state.transform[4 * i + 2],
                  state.transform[4 * i + 3]};
    return m;
}

// The motion type the data gives a body record: its initial state's, else its body's.
uint32_t RecordMotionType(const oxPhysData& data, size_t record) {
    const oxPhysDataExtra* extra = data.GetExtra();
    // IsDataCompatible gets here before Create has checked that there is one state per body, hence
    // the bounds test. A record with neither state nor body counts as fixed.
    if (extra && record < extra->bodyStates.size()) return extra->bodyStates[record].motionType;
    const kit::Body* body = RecordBody(data, data.bodies.records[record]);
    return body ? body->GetMotionType() : kit::kMotionFixed;
}

}  // namespace

// A mode that is neither fixed nor keyframed gives a dynamic body, so an unknown value does not
// fail.
uint32_t PhysPieceModeToMotionType(uint32_t mode) {
    return mode == kPieceFixed       ? kit::kMotionFixed
           : mode == kPieceKeyframed ? kit::kMotionKeyframed
                                     : kit::kMotionDynamic;
}

// Piece qualities 0 moving, 1 critical, 2 bullet are the kit's debris, moving and critical qualities.
uint32_t PhysPieceQualityToKit(uint32_t quality) {
    // Values other than 0 and 2, not just 1, end up as the kit's moving quality.
    return quality == 0 ? kit::kQualityDebris : quality == 2 ? kit::kQualityCritical : kit::kQualityMoving;
}

// The way back from kit values to piece values, and it loses detail: a keyframed body gets quality
// 1 whatever its kit quality is, and a kit quality that is neither debris nor critical also
// becomes 1.
void PhysPieceModeFromKit(uint32_t motionType, uint32_t quality, uint32_t& mode, uint32_t& pieceQuality) {
    if (motionType == kit::kMotionKeyframed) {
        mode = kPieceKeyframed;
        pieceQuality = 1;
        return;
    }
    mode = motionType == kit::kMotionFixed ? kPieceFixed : kPieceDynamic;
    pieceQuality = quality == kit::kQualityDebris ? 0 : quality == kit::kQualityCritical ? 2 : 1;
}

oxPhysControllerBreakable::oxPhysControllerBreakable() = default;

// The teardown has to run in this destructor, while pieces_ and provider_ still exist; by the time
// the base destructor runs they are gone. An earlier Detach has set detached_, so the work is not
// done twice.
oxPhysControllerBreakable::~oxPhysControllerBreakable() {
    if (data_ && !detached_) Detach();
}

// ---- Creation --------------------------------------------------------------------------------------------

bool oxPhysControllerBreakable::IsDataCompatible(const oxPhysData* data) {
    if (!data || data->bodies.records.empty()) return false;
    for (size_t r = 0; r < data->bodies.records.size(); ++r) {
        // A record without a kit body passes whatever its state says. One with a body must be
        // non-fixed both by the body itself and by its initial state, because Create later picks
        // the anchor by the state's motion type.
        const kit::Body* body = RecordBody(*data, data->bodies.records[r]);
        // A fixed body in breakable data is a shapeless anchor: a record without a kit body.
        if (body &&
            (body->GetMotionType() == kit::kMotionFixed || RecordMotionType(*data, r) == kit::kMotionFixed))
            return false;
    }
    return true;
}

// The five floats are read by position: linear damping, angular damping, the two minimum collision
// speeds, flotation. Provider kind 2 leads Create to the concave provider, with false as the last
// argument of its Init.
bool oxPhysControllerBreakable::CreateDefault(oxPhysData* data, uint64_t rootKey, const float parameters[5]) {
    oxPhysBreakableDesc desc;
    desc.linearDamping = parameters[0];
    desc.angularDamping = parameters[1];
    desc.highCollisionMinLinearSpeed = parameters[2];
    desc.highCollisionMinAngularSpeed = parameters[3];
    desc.flotationCoefficient = parameters[4];
    desc.providerKind = 2;
    return Create(data, rootKey, desc);
}

// Takes data once: a controller that holds data or has been detached refuses. The checks down to
// the one for progressive breakage come before the first write, so a refusal there leaves data and
// controller as they were. From the assignment of data_ on, the data's tables are reordered and
// the steps build on one another, so keep new checks above that point.
bool oxPhysControllerBreakable::Create(oxPhysData* data, uint64_t rootKey, const oxPhysBreakableDesc& desc) {
    if (data_ || detached_ || !data) return false;
    const unsigned long long name = static_cast<unsigned long long>(data->hash);
    if (!IsDataCompatible(data)) {
        g_oxPhys.Error("Breakable %016llx: no body, or a fixed body with a shape\n", name);
        return false;
    }
    if (desc.providerKind > 2) {
        g_oxPhys.Error("Breakable %016llx: provider kind %u is not 0, 1 or 2\n", name, desc.providerKind);
        return false;
    }
    const oxPhysDataExtra* extra = data->GetExtra();
    const size_t recordCount = data->bodies.records.size();
    // Each piece keeps a pointer to the state with its own record number, and the anchor's move
    // shifts records and states alike; both need the two lists to be equally long.
    if (!extra || extra->bodyStates.size() != recordCount) {
        g_oxPhys.Error("Breakable %016llx: the data has no initial state for each body\n", name);
        return false;
    }
    if (recordCount > static_cast<size_t>(kBreakableMaxPieces) ||
        data->constraints.records.size() > static_cast<size_t>(kBreakableMaxLinks)) {
        g_oxPhys.Error("Breakable %016llx: %zu bodies and %zu links exceed the limits %d and %d\n", name,
                       recordCount, data->constraints.records.size(), kBreakableMaxPieces,
                       kBreakableMaxLinks);
        return false;
    }
    // Counts what the pieces would add to one compound: a convex list of 4 children and two boxes
    // give 4 + 1 + 1 = 6. The sum is checked against the piece limit and later sizes the shape
    // provider.
    int32_t children = 0;
    for (const oxPhysDataRecord& record : data->bodies.records) {
        const kit::Body* body = RecordBody(*data, record);
        if (!body) continue;
        const kit::Shape* shape = body->GetShape();
        if (!kit::IsConvex(shape->GetType())) {
            g_oxPhys.Error(
                "Breakable %016llx: a piece's shape is neither a convex primitive nor a convex list\n", name);
            return false;
        }
        // A convex list gives a compound body each of its children.
        children += shape->GetType() == kit::ShapeType::kConvexList ? shape->GetChildCount() : 1;
    }
    if (children > kBreakableMaxPieces) {
        g_oxPhys.Error("Breakable %016llx: its pieces give %d children, more than the limit %d\n", name,
                       children, kBreakableMaxPieces);
        return false;
    }
    for (const oxPhysDataRecord& record : data->constraints.records) {
        const auto key = static_cast<unsigned long long>(record.name);
        // IsOrdinaryJoint turns away a record with the link bit, so a link that is not counted
        // would be neither a link for the grouping nor a joint carried from body to body.
        if ((record.flags & kBreakRecordLink) && !IsCountedLink(record.flags)) {
            g_oxPhys.Error("Breakable %016llx: constraint %016llx is a link that is not counted\n", name,
                           key);
            return false;
        }
        if (!IsOrdinaryJoint(record)) continue;
        // An ordinary joint follows its pieces from body to body: it needs frames to carry, and bodies
        // that are pieces of this data (or the world).
        const auto* joint = static_cast<const kit::Constraint*>(data->RecordObject(record));
        kit::Transform frames[2];
        if (!joint || !joint->GetWorldFrames(frames[0], frames[1])) {
            g_oxPhys.Error("Breakable %016llx: joint %016llx has no frames to carry from body to body\n",
                           name, key);
            return false;
        }
        for (const kit::Body* side : {joint->GetBodyA(), joint->GetBodyB()}) {
            bool piece = side == nullptr;
            for (const oxPhysDataRecord& body : data->bodies.records)
                piece = piece || RecordBody(*data, body) == side;
            if (!piece) {
                g_oxPhys.Error("Breakable %016llx: joint %016llx holds a body that is no piece of it\n", name,
                               key);
                return false;
            }
        }
    }
    // Key 0 needs no look-up: it selects piece 0, which is the anchor when there is one, since the
    // anchor is moved to the front below.
    if (rootKey != 0) {
        bool found = false;
        for (const oxPhysDataIndexEntry& e : data->bodies.index)
            found = found || e.name == rootKey;
        if (!found) {
            g_oxPhys.Error("Breakable %016llx: the root %016llx names no piece\n", name,
                           static_cast<unsigned long long>(rootKey));
            return false;
        }
    }
    if (desc.progressive != 0) {
        bool counted = false;
        for (const oxPhysDataRecord& record : data->constraints.records)
            counted = counted || IsCountedLink(record.flags);
        if (!counted) {
            g_oxPhys.Error("Breakable %016llx: progressive breakage without a counted link\n", name);
            return false;
        }
    }

    providerKind_ = desc.providerKind;
    data_ = data;
    // The anchor, the first fixed body, moves to record 0; its initial state moves with it once per data,
    // so a second controller on the same data finds it there already.
    for (const oxPhysDataIndexEntry& entry : data->bodies.index) {
        // The search follows the index, not the record list, so with several fixed bodies the one
        // whose entry comes first wins. An anchor already at record 0 passes through the steps
        // below unchanged.
        const size_t moved = entry.record;
        if (moved >= recordCount || RecordMotionType(*data, moved) != kit::kMotionFixed) continue;
        // The rotation keeps the order of the other records. With records A B C D and moved 2 the
        // result is C A B D.
        std::rotate(data->bodies.records.begin(),
                    data->bodies.records.begin() + static_cast<std::ptrdiff_t>(moved),
                    data->bodies.records.begin() + static_cast<std::ptrdiff_t>(moved) + 1);
        // Bit 1 in the extra flags says that the states have been rotated. Rotating them again
        // would pair states with the wrong bodies.
        if (!(data->extra->flags & 1)) {
            std::vector<oxPhysBodyInitState>& states = data->extra->bodyStates;
            std::rotate(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(moved),
                        states.begin() + static_cast<std::ptrdiff_t>(moved) + 1);
            data->extra->flags |= 1;
        }
        // The index entries must follow their records. In the example with moved 2, entries on
        // record 2 go to 0, those on 0 and 1 go to 1 and 2, and those on 3 stay.
        for (oxPhysDataIndexEntry& e : data->bodies.index) {
            if (e.record == moved)
                e.record = 0;
            else if (e.record < moved)
                ++e.record;
        }
        hasAnchor_ = true;
        break;
    }
    // The piece order is final here, and this copy is what currentBody indexes. Finding a piece's
    // body therefore does not depend on the data's own record list, which Detach overwrites with
    // this copy.
    pieceRecords_ = data->bodies.records;
    // One past the last piece stands for no piece: with 12 records it is 12. Readers test pieceA
    // and pieceB against pieces_.size() and turn this value into -1.
    const uint16_t none = static_cast<uint16_t>(recordCount);
    for (oxPhysDataIndexEntry& entry : data->constraints.index) {
        entry.pieceA = entry.pieceB = none;
        kit::Constraint* constraint =
            entry.record < data->constraints.records.size()
                ? static_cast<kit::Constraint*>(data->RecordObject(data->constraints.records[entry.record]))
                : nullptr;
        if (!constraint) continue;
        // Pairs a constraint's bodies with piece numbers, the first match winning. A side held by
        // the world has a null body and matches nothing, because records without a body are
        // skipped, so it stays at none.
        for (size_t r = 0; r < recordCount; ++r) {
            const kit::Body* body = RecordBody(*data, pieceRecords_[r]);
            if (!body) continue;
            if (body == constraint->GetBodyA() && entry.pieceA == none)
                entry.pieceA = static_cast<uint16_t>(r);
            if (body == constraint->GetBodyB() && entry.pieceB == none)
                entry.pieceB = static_cast<uint16_t>(r);
        }
    }

    pieces_.assign(recordCount, oxPhysBreakablePiece{});
    for (size_t r = 0; r < recordCount; ++r) {
        oxPhysBreakablePiece& piece = pieces_[r];
        // Points into the data's state list, so the anchor's rotation has to be finished by now,
        // and the list must not be resized while the pieces are in use.
        piece.initState = &data->extra->bodyStates[r];
        // At first each piece sits on the body of its own record; grouping may later point several
        // pieces at one record.
        piece.currentBody = static_cast<int32_t>(r);
        piece.mass = piece.initState->mass;
        kit::Body* body = RecordBody(*data, pieceRecords_[r]);
        piece.body = body;
        // A record without a body gives a fixed piece with no shape. Code that uses body or shape
        // has to allow for null.
        if (!body) {
            piece.motionMode = kPieceFixed;
            continue;
        }
        piece.shape = body->GetShape();
        // The piece's own reference keeps the shape alive while the body carries another one.
        // Detach hands the shape back to the body and then drops this reference.
        piece.shape->AddReference();
        if (piece.shape->GetType() == kit::ShapeType::kConvexList) {
            piece.flags |= oxPhysBreakablePiece::kConvexList;
            // One slot per child, null until a wrapper is stored in it; ReleaseWrappers gives the
            // references back.
            piece.childWrappers.assign(static_cast<size_t>(piece.shape->GetChildCount()), nullptr);
        }
        piece.filterWord = body->GetFilterInfo();
        PhysPieceModeFromKit(RecordMotionType(*data, r), body->GetQuality(), piece.motionMode, piece.quality);
        piece.centreOfMass = PhysFromKit(body->GetCenterOfMassLocal(), 1);
        const float* inertia = piece.initState->inertia;
        // The diagonal of a matrix stored four floats to a row: elements 0, 5 and 10.
        piece.inertia = {inertia[0], inertia[5], inertia[10], 0};
        // One positive axis is enough to keep the data's inertia. The negated tests also treat NaN
        // as missing.
        if (!(piece.inertia.x > 0) && !(piece.inertia.y > 0) && !(piece.inertia.z > 0)) {
            // No inertia in the data: the box around the shape, of the piece's mass.
            kit::Vector4 min, max;
            piece.shape->GetAabb(kit::Transform{}, min, max);
            const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
            // The formula for a solid box. A mass of 12 and sides 1, 2 and 3 give m = 1 and
            // inertia (4 + 9, 1 + 9, 1 + 4) = (13, 10, 5).
            const float m = piece.mass / 12.0f;
            piece.inertia = {m * (dy * dy + dz * dz), m * (dx * dx + dz * dz), m * (dx * dx + dy * dy), 0};
        }
        // The state's mass wins; the kit body's mass is taken when the state has zero, a negative
        // value or NaN.
        if (!(piece.mass > 0)) piece.mass = body->GetMass();
    }

    // Sorting by record and then subIndex puts the entries of one piece side by side, so a piece
    // can refer to them by a pointer and a count. The pointers lead into this vector, so it must
    // not grow or be sorted again while pieces use them.
    pieceIndex_ = data->bodies.index;
    std::stable_sort(pieceIndex_.begin(), pieceIndex_.end(),
                     [](const oxPhysDataIndexEntry& a, const oxPhysDataIndexEntry& b) {
                         return a.record != b.record ? a.record < b.record : a.subIndex < b.subIndex;
                     });
    // Cuts the sorted index into runs of equal record. Records 0, 0, 1, 3 give runs of 2, 1 and 1
    // entries; piece 2 gets no run, and PieceKey answers 0 for it. A run whose record is out of
    // range is passed over.
    for (size_t i = 0; i < pieceIndex_.size();) {
        size_t end = i;
        while (end < pieceIndex_.size() && pieceIndex_[end].record == pieceIndex_[i].record)
            ++end;
        if (pieceIndex_[i].record < recordCount) {
            oxPhysBreakablePiece& piece = pieces_[pieceIndex_[i].record];
            piece.indexRun = &pieceIndex_[i];
            piece.indexRunCount = static_cast<int32_t>(end - i);
        }
        i = end;
    }

    // Groups of two or more pieces can number at most half the pieces: 7 records allow 3. A single
    // record gives 0, and the provider is then made but not initialised.
    const int32_t lists = static_cast<int32_t>(recordCount) / 2;
    if (providerKind_ == 0) {
        auto convex = std::make_unique<oxPhysInPlaceListShapesProviderConvex>();
        if (lists > 0 && children > 0) static_cast<void>(convex->Init(children, lists));
        provider_ = std::move(convex);
    } else {
        auto concave = std::make_unique<oxPhysInPlaceListShapesProviderConcave>();
        if (lists > 0 && children > 0) static_cast<void>(concave->Init(children, lists, providerKind_ == 1));
        provider_ = std::move(concave);
    }

    const int32_t count = static_cast<int32_t>(recordCount);
    // Working storage is sized for the extreme case in which each piece is a group of its own, so
    // regrouping can stay within it without allocating.
    groupHeads_.assign(recordCount, -1);
    groupTails_.assign(recordCount, -1);
    groupSize_.assign(recordCount, 0);
    groupUsed_.assign(recordCount, 0);
    groupNext_.assign(recordCount, -1);
    solverLinks_.reserve(data->constraints.records.size());
    scratchWorld_.reserve(recordCount);
    scratchLinear_.reserve(recordCount);
    scratchAngular_.reserve(recordCount);
    scratchGroups_.reserve(recordCount);
    scratchWeights_.assign(recordCount, 0);
    scratchGroupModes_.reserve(recordCount);
    scratchGroupQualities_.reserve(recordCount);
    builtMembers_.reserve(recordCount);
    builtStart_.reserve(recordCount + 1);

    // Needs pieces_ and pieceIndex_, so it cannot move up. FindPieceIndex can still give -1 for a
    // key that passed the check above, if its entry points past the last record; the maximum turns
    // that into piece 0.
    rootPiece_ = rootKey == 0 ? 0 : std::max(FindPieceIndex(rootKey), 0);
    rootHash = attachHash = PieceKey(rootPiece_);
    flotationCoefficient = desc.flotationCoefficient;

    // The pure-dynamics side drives the data's bodies; it needs a root with a body.
    uint64_t attachKey = rootHash;
    // Does nothing when the root has a body. For a root without one, such as the anchor, the key
    // of the first piece with a body is used to attach, so attachKey and rootHash can differ.
    for (int32_t i = 0; i < count && !pieces_[static_cast<size_t>(rootPiece_)].body; ++i)
        if (pieces_[static_cast<size_t>(i)].body) {
            attachKey = PieceKey(i);
            break;
        }
    oxPhysAttachParams params;
    params.linearDamping = desc.linearDamping;
    params.angularDamping = desc.angularDamping;
    if (!AttachToSystem(data, &attachKey, params)) {
        g_oxPhys.Error("Breakable %016llx: no piece has a body\n", name);
        return false;
    }
    // Both keys are set again after attaching, so that they name the chosen root even when another
    // piece's key was used for the attachment.
    rootHash = attachHash = PieceKey(rootPiece_);
    if (!SetUpProgressive(desc)) return false;
    // One slot per constraint record, under the same number. JointFramesToWorld and
    // JointFramesToBodies skip records beyond the end of this list, so it has to be filled before
    // they are to have an effect.
    scratchJoints_.assign(data->constraints.records.size(), JointFrames{});
    Rebuild();
    // Has to follow Rebuild, because it takes the bodies from builtBodies_ on out of their worlds.
    RemoveStrays();
    rootBody = BodyOf(rootHash);
    // A root without a body has nothing to offer here, so the base works on the body of the piece
    // used to attach.
    if (!rootBody) rootBody = BodyOf(attachKey);
    if (desc.progressive != 0) {
        breakageListener_ = std::make_unique<oxPhysProgressiveBreakageListener>(this);
        if (!AddListener(breakageListener_.get())) {
            breakageListener_.reset();
            g_oxPhys.Error("Breakable %016llx: no room for the progressive breakage listener\n", name);
            return false;
        }
    }
    return true;
}

// Undoes Create in a strict order: everything leaves the world, the joints' world frames are
// noted, bodies get shape and place back, joints are bound to them again, the base detaches, and
// last the shape references go. A controller without live breakable data passes straight to the
// base.
void oxPhysControllerBreakable::Detach() {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::Detach();
        return;
    }
    kit::World* world = nullptr;
    // Keeps the first world found among the bodies. If none is in a world the pointer stays null,
    // which RemoveFromWorld takes as whatever world an object is in.
    for (const oxPhysDataRecord& record : data_->bodies.records)
        if (kit::Body* b = RecordBody(*data_, record)) world = world ? world : b->GetWorld();
    RemoveFromWorld(world);
    // The frames must be read before the loop below moves the bodies, or the joints would be bound
    // again in the wrong places.
    JointFramesToWorld();
    TearDownProgressive();
    // Every body gets back the shape it came with, where it lies now, and the data its own tables.
    for (size_t i = 0; i < pieces_.size(); ++i) {
        oxPhysBreakablePiece& piece = pieces_[i];
        if (piece.body && piece.shape) {
            const Mat44 world_ = GetPieceTransform(static_cast<int32_t>(i));
            // The centre of mass goes back along with the shape, as the piece's own can differ
            // from that of a body built for a whole group.
            piece.body->SetShape(piece.shape, PhysToKit(piece.centreOfMass));
            piece.body->SetTransform(PhysToKit(world_));
        }
    }
    // The ordinary joints go back to the pieces' own bodies.
    JointFramesToBodies(true);
    // Records and index return in piece order, so the anchor stays at record 0 for a later
    // controller, in line with the states, which stay rotated too.
    data_->bodies.records = pieceRecords_;
    data_->bodies.index = pieceIndex_;
    for (oxPhysDataIndexEntry& e : data_->bodies.index)
        e.subIndex = 0;
    oxPhysControllerPureDyn::Detach();
    if (provider_) provider_->Reset();
    provider_.reset();
    for (oxPhysBreakablePiece& piece : pieces_) {
        // Wrappers and shape references are dropped after the bodies have taken their own shapes
        // back and the provider has been reset.
        piece.ReleaseWrappers();
        if (piece.shape) piece.shape->RemoveReference();
        piece.shape = nullptr;
    }
    pieces_.clear();
    pieceIndex_.clear();
    // From now on Create refuses, and the world calls and Reset go to the base's versions.
    detached_ = true;
}

// ---- Look-ups -----------------------------------------------------------------------------------------

int32_t oxPhysControllerBreakable::FindPieceIndex(uint64_t key) const {
    // The first entry with the name decides; if its record is out of range the answer is -1
    // without looking further. Key 0 has no special meaning here, so callers that accept it as the
    // root test for it first.
    for (const oxPhysDataIndexEntry& e : pieceIndex_)
        if (e.name == key) return e.record < pieces_.size() ? static_cast<int32_t>(e.record) : -1;
    return -1;
}

// The pointer leads into pieces_, which Detach empties, so it must not be kept beyond that.
oxPhysBreakablePiece* oxPhysControllerBreakable::FindPiece(uint64_t key) {
    const int32_t i = FindPieceIndex(key);
    return i < 0 ? nullptr : &pieces_[static_cast<size_t>(i)];
}

// Unlike FindPieceIndex this does not check the entry's record, so a caller has to test it before
// using it as an index.
const oxPhysDataIndexEntry* oxPhysControllerBreakable::FindPieceEntry(uint64_t key) const {
    for (const oxPhysDataIndexEntry& e : pieceIndex_)
        if (e.name == key) return &e;
    return nullptr;
}

uint64_t oxPhysControllerBreakable::PieceKey(int32_t piece) const {
    if (piece < 0 || static_cast<size_t>(piece) >= pieces_.size()) return 0;
    const oxPhysBreakablePiece& p = pieces_[static_cast<size_t>(piece)];
    // A piece with several index entries answers with the first of its run, the one with the
    // lowest subIndex. Going from a key to a piece and back can therefore give another key of the
    // same piece.
    return p.indexRun ? p.indexRun->name : 0;
}

// The path from a piece to the body that carries it now: piece, then currentBody, then record.
// Pieces grouped together give the same body. Null comes back for a piece number out of range,
// including -1, and for a record without a body; callers lean on both.
kit::Body* oxPhysControllerBreakable::GetPieceBody(int32_t piece) const {
    if (piece < 0 || static_cast<size_t>(piece) >= pieces_.size()) return nullptr;
    const int32_t record = pieces_[static_cast<size_t>(piece)].currentBody;
    if (record < 0 || static_cast<size_t>(record) >= pieceRecords_.size()) return nullptr;
    return RecordBody(*data_, pieceRecords_[static_cast<size_t>(record)]);
}

Mat44 oxPhysControllerBreakable::GetPieceInitialTransform(int32_t piece) const {
    if (piece < 0 || static_cast<size_t>(piece) >= pieces_.size()) return kMat44Identity;
    return StateTransform(*pieces_[static_cast<size_t>(piece)].initState);
}

Mat44 oxPhysControllerBreakable::GetPieceTransform(int32_t piece) const {
    const kit::Body* body = GetPieceBody(piece);
    if (!body) return GetPieceInitialTransform(piece);
    // The piece's place within the body is applied first, then the body's own. A piece 2 along x
    // in an unrotated body at x 10 lies at x 12.
    return Mat44Mul(pieces_[static_cast<size_t>(piece)].relative, PhysFromKit(body->GetTransform()));
}

Vec4 oxPhysControllerBreakable::GetPiecePointVelocity(int32_t piece) const {
    const kit::Body* body = GetPieceBody(piece);
    if (!body) return {0, 0, 0, 0};
    const oxPhysBreakablePiece& p = pieces_[static_cast<size_t>(piece)];
    // While this bit is set, the stored velocity is the answer instead of the body's present one.
    if (breakState & kBreakStateImpulseAtHit) return p.savedVelocities[0];
    // Measured at the piece's origin, so a spinning group gives different velocities for pieces
    // that share a body.
    return PhysFromKit(body->GetPointVelocity(PhysToKit(GetPieceTransform(piece).r[3])), 0);
}

// Finds the piece on one side of a constraint by its record number. -1 means that no index entry
// has the record or that the side belongs to no piece.
int32_t oxPhysControllerBreakable::ConstraintPiece(int32_t record, bool second) const {
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.record != record) continue;
        const uint16_t p = second ? e.pieceB : e.pieceA;
        return p < pieces_.size() ? p : -1;
    }
    return -1;
}

// Both keys start at 0, which is also what a side without a piece gives, so 0 does not tell an
// unknown link from one held by the world.
void oxPhysControllerBreakable::GetLinkPieceKeys(uint64_t key, uint64_t& a, uint64_t& b) const {
    a = b = 0;
    if (!data_) return;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.name != key) continue;
        a = PieceKey(e.pieceA < pieces_.size() ? e.pieceA : -1);
        b = PieceKey(e.pieceB < pieces_.size() ? e.pieceB : -1);
        return;
    }
}

// ---- World -----------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::RemoveStrays() {
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* constraint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        // SetLinkBroken sets the mark bit on broken links; it is masked out here so that the test
        // does not depend on it.
        if (constraint && constraint->GetWorld() && IsCountedLink(record.flags & ~kBreakRecordMark))
            constraint->GetWorld()->RemoveConstraint(constraint);
    }
    // Bodies below builtBodies_ are in use after a rebuild; those from there on must not stay in a
    // world, where they would collide beside the bodies that now hold their pieces.
    for (size_t r = static_cast<size_t>(builtBodies_); r < pieceRecords_.size(); ++r) {
        kit::Body* body = RecordBody(*data_, pieceRecords_[r]);
        if (body && body->GetWorld()) body->GetWorld()->RemoveBody(body);
    }
    // A welded joint, or one with both ends on the same body, has nothing left to hold apart or
    // together, so it stays out of the world.
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (joint && joint->GetWorld() && IsOrdinaryJoint(record) &&
            (record.flags & (kBreakRecordWelded | kBreakRecordInternal)))
            joint->GetWorld()->RemoveConstraint(joint);
    }
}

// What remains after links and stabilisers is a kit joint that has to be bound to other bodies
// when its pieces change body.
bool oxPhysControllerBreakable::IsOrdinaryJoint(const oxPhysDataRecord& record) {
    return !(record.flags & (kBreakRecordLink | kBreakRecordStabiliser));
}

// First half of a pair: run this while the old bodies still lie where they belong, change the
// bodies, then call JointFramesToBodies. Records that are no ordinary joint or give no frames are
// marked as not held, and the second half skips them.
void oxPhysControllerBreakable::JointFramesToWorld() {
    const std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    for (size_t r = 0; r < records.size() && r < scratchJoints_.size(); ++r) {
        JointFrames& frames = scratchJoints_[r];
        const auto* joint = static_cast<const kit::Constraint*>(data_->RecordObject(records[r]));
        frames.held = IsOrdinaryJoint(records[r]) && joint && joint->GetWorldFrames(frames.a, frames.b);
    }
}

// Binds the noted joints to bodies at the same world frames. With own set, each piece's original
// body is used, as Detach needs; otherwise the body that carries the piece now.
void oxPhysControllerBreakable::JointFramesToBodies(bool own) {
    std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.record >= records.size() || e.record >= scratchJoints_.size()) continue;
        JointFrames& frames = scratchJoints_[e.record];
        if (!frames.held) continue;
        // Cleared at once, so that a second index entry for the same record does not bind the
        // joint again.
        frames.held = false;
        oxPhysDataRecord& record = records[e.record];
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        const int32_t a = e.pieceA < pieces_.size() ? e.pieceA : -1;
        const int32_t b = e.pieceB < pieces_.size() ? e.pieceB : -1;
        kit::Body* bodyA = own ? (a < 0 ? nullptr : pieces_[static_cast<size_t>(a)].body) : GetPieceBody(a);
        kit::Body* bodyB = own ? (b < 0 ? nullptr : pieces_[static_cast<size_t>(b)].body) : GetPieceBody(b);
        if (!joint || !joint->Rebind(bodyA, bodyB, frames.a, frames.b)) continue;
        // Joined pieces that share one body make the joint internal, which keeps PlaceJoints from
        // adding it. If pieces 2 and 5 both ride on body 1 the bit is set; once 5 has a body of
        // its own, the next call clears it.
        const bool internal = !own && bodyA && bodyA == bodyB;
        record.flags = internal ? record.flags | kBreakRecordInternal : record.flags & ~kBreakRecordInternal;
    }
}

void oxPhysControllerBreakable::PlaceJoints(kit::World* world) {
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (!joint || !IsOrdinaryJoint(record)) continue;
        const kit::Body* a = joint->GetBodyA();
        const kit::Body* b = joint->GetBodyB();
        // A null side is the world and needs no check. With a null world nothing holds, so the
        // ordinary joints are all taken out. Testing GetWorld below keeps a joint from being added
        // twice.
        const bool holds = world && !(record.flags & (kBreakRecordWelded | kBreakRecordInternal)) &&
                           (!a || a->GetWorld() == world) && (!b || b->GetWorld() == world);
        if (!holds && joint->GetWorld()) joint->GetWorld()->RemoveConstraint(joint);
        if (holds && !joint->GetWorld()) world->AddConstraint(joint);
    }
}

// Links live in the pieces' grouping only: the kit never sees them.
void oxPhysControllerBreakable::AddToWorld(kit::World* world) {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::AddToWorld(world);
        return;
    }
    // Runs even when no world is given, so a null world still takes out what does not belong in
    // one.
    RemoveStrays();
    if (!world) return;
    for (const oxPhysDataRecord& record : data_->bodies.records) {
        kit::Body* body = RecordBody(*data_, record);
        if (body && !body->GetWorld()) {
            world->AddBody(body);
            body->Activate();
        }
    }
    // Bodies first, then joints: PlaceJoints admits a joint when its bodies are already in this
    // world. The stabilisers come last for the same kind of reason.
    PlaceJoints(world);
    SyncStabilisers();
}

void oxPhysControllerBreakable::RemoveFromWorld(kit::World* world) {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::RemoveFromWorld(world);
        return;
    }
    // Constraints leave before the bodies they hold. A null world means any world, so an object is
    // then removed from wherever it is.
    for (Stabiliser& s : stabilisers_)
        if (s.instance && s.instance->GetWorld() && (!world || s.instance->GetWorld() == world))
            s.instance->GetWorld()->RemoveConstraint(s.instance);
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (joint && IsOrdinaryJoint(record) && joint->GetWorld() && (!world || joint->GetWorld() == world))
            joint->GetWorld()->RemoveConstraint(joint);
    }
    // Walks pieceRecords_, the full list of piece bodies, so that bodies which carry no group at
    // the moment are reached as well.
    for (const oxPhysDataRecord& record : pieceRecords_) {
        kit::Body* body = RecordBody(*data_, record);
        if (body && body->GetWorld() && (!world || body->GetWorld() == world))
            body->GetWorld()->RemoveBody(body);
    }
}

// ---- Links ------------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::SetLinkBroken(oxPhysDataRecord& record, kit::World* world, bool broken) {
    // Three kinds of record take three paths: links change flags alone, stabilisers add or remove
    // their kit joint, and breakable joints are switched in the kit. On each path an unchanged
    // state returns before breakState is touched, which saves a needless regrouping.
    const bool was = (record.flags & kBreakRecordBroken) != 0;
    if (IsCountedLink(record.flags) || ((record.flags & kBreakRecordLink) && !(record.flags & 1))) {
        if (broken == was) return;
        breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
        record.flags |= kBreakRecordChanged;
        if (broken)
            record.flags |= kBreakRecordBroken | kBreakRecordMark;
        else
            record.flags &= ~(kBreakRecordBroken | kBreakRecordMark);
        return;
    }
    if (record.flags & kBreakRecordStabiliser) {
        // A stabiliser's wrapper: its kit joint exists only while it holds two bodies, and it leaves the
        // world when broken.
        if (broken == was) return;
        breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
        record.flags |= kBreakRecordChanged;
        // The record's number comes from its address, so the reference must be to an element of
        // the data's own constraint list; a copy would give a meaningless number.
        kit::Constraint* instance =
            StabiliserInstance(static_cast<int32_t>(&record - data_->constraints.records.data()));
        if (broken) {
            record.flags |= kBreakRecordBroken | kBreakRecordMark;
            if (instance) {
                // Bodies at rest have to be woken, or they would hang in place with their support
                // gone.
                for (kit::Body* b : {instance->GetBodyA(), instance->GetBodyB()})
                    if (b) b->Activate();
                if (instance->GetWorld()) instance->GetWorld()->RemoveConstraint(instance);
            }
        } else {
            record.flags &= ~(kBreakRecordBroken | kBreakRecordMark);
            // The joint goes back when each side is either the world or a body that is in a world.
            // With a null world only the flags change.
            if (instance && !instance->GetWorld() && world &&
                (!instance->GetBodyA() || instance->GetBodyA()->GetWorld()) &&
                (!instance->GetBodyB() || instance->GetBodyB()->GetWorld()))
                world->AddConstraint(instance);
        }
        return;
    }
    auto* constraint = static_cast<kit::Constraint*>(data_->RecordObject(record));
    // Ordinary joints that cannot break are left alone, so breaking all links does not touch them.
    if (!constraint || !constraint->IsBreakable() || broken == was) return;
    breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
    record.flags |= kBreakRecordChanged;
    if (broken) {
        record.flags |= kBreakRecordBroken | kBreakRecordMark;
        if (constraint->GetWorld()) constraint->SetBroken(true);
        for (kit::Body* b : {constraint->GetBodyA(), constraint->GetBodyB()})
            if (b) b->Activate();
    } else {
        record.flags &= ~(kBreakRecordBroken | kBreakRecordMark);
        if (constraint->GetWorld()) {
            constraint->SetBroken(false);
        } else if (world && constraint->GetBodyA() && constraint->GetBodyA()->GetWorld() &&
                   (!constraint->GetBodyB() || constraint->GetBodyB()->GetWorld())) {
            world->AddConstraint(constraint);
        }
    }
}

void oxPhysControllerBreakable::SetLinkBrokenByKey(kit::World* world, uint64_t key, bool broken) {
    if (!data_) return;
    int32_t r;
    if (data_->FindConstraintByHash(key, r))
        SetLinkBroken(data_->constraints.records[static_cast<size_t>(r)], world, broken);
}

void oxPhysControllerBreakable::SetAllLinksBroken(kit::World* world, bool broken) {
    if (!data_) return;
    // Reset passes a null world, so mending links there adds nothing to a world before the bodies
    // are back in place.
    for (oxPhysDataRecord& record : data_->constraints.records)
        SetLinkBroken(record, world, broken);
}

void oxPhysControllerBreakable::SetPieceLinksBroken(kit::World* world, uint64_t pieceKey, bool broken) {
    if (!data_) return;
    const int32_t piece = FindPieceIndex(pieceKey);
    if (piece < 0) return;
    // Takes links with the piece on either side. The piece number cannot equal the no-piece value,
    // which lies one past the last piece.
    for (const oxPhysDataIndexEntry& e : data_->constraints.index)
        if ((e.pieceA == piece || e.pieceB == piece) && e.record < data_->constraints.records.size())
            SetLinkBroken(data_->constraints.records[e.record], world, broken);
}

namespace {
bool SetWelded(oxPhysDataRecord& record, bool welded) {
    const bool was = (record.flags & kBreakRecordWelded) != 0;
    // Reports whether the bit changed, so that callers raise the regroup bits just for real
    // changes.
    if (was == welded) return false;
    record.flags = welded ? record.flags | kBreakRecordWelded : record.flags & ~kBreakRecordWelded;
    return true;
}
}  // namespace

void oxPhysControllerBreakable::SetLinkWelded(uint64_t key, bool welded) {
    int32_t r;
    if (data_ && data_->FindConstraintByHash(key, r) &&
        SetWelded(data_->constraints.records[static_cast<size_t>(r)], welded))
        breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
}

void oxPhysControllerBreakable::SetAllLinksWelded(bool welded) {
    if (!data_) return;
    for (oxPhysDataRecord& record : data_->constraints.records)
        if (SetWelded(record, welded)) breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
}

void oxPhysControllerBreakable::SetPieceLinksWelded(uint64_t pieceKey, bool welded) {
    if (!data_) return;
    const int32_t piece = FindPieceIndex(pieceKey);
    if (piece < 0) return;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index)
        if ((e.pieceA == piece || e.pieceB == piece) && e.record < data_->constraints.records.size() &&
            SetWelded(data_->constraints.records[e.record], welded))
            breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
}

void oxPhysControllerBreakable::ClearCreationFlag(bool force) {
    if ((breakState & kBreakStateCreation) || force) breakState &= ~kBreakStateCreation;
}

// An unknown key or the present root changes nothing. Otherwise number and key are replaced and
// the groups are marked for regrouping; the bodies are not touched here.
void oxPhysControllerBreakable::SetRootPiece(uint64_t key) {
    const int32_t piece = FindPieceIndex(key);
    if (piece < 0 || piece == rootPiece_) return;
    rootPiece_ = piece;
    rootHash = key;
    breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
}

// ---- Piece setters -------------------------------------------------------------------------------------

std::vector<int32_t> oxPhysControllerBreakable::PiecesInScope(uint64_t key, uint32_t scope) {
    // Scope 1 gives all pieces and ignores the key. Scopes 2 and 3 give the pieces that share
    // groupBytes[0] or groupBytes[1] with the named one, and other values give the named piece
    // alone. Key 0 names the root; an unknown key gives an empty list, so the setters then do
    // nothing.
    std::vector<int32_t> out;
    if (!data_ || detached_) return out;
    if (scope == 1) {
        for (int32_t i = 0; i < PieceCount(); ++i)
            out.push_back(i);
        return out;
    }
    const int32_t named = key == 0 ? rootPiece_ : FindPieceIndex(key);
    if (named < 0) return out;
    if (scope == 2 || scope == 3) {
        // Scope 2 works its groups out on each call, scope 3 just when they are stale, so the
        // bytes compared below are current.
        if (scope == 2)
            ComputeStaticGroups(false);
        else if (breakState & kBreakStateGroupsStale)
            ComputeGroups(1);
        const uint32_t byte = scope == 2 ? 0 : 1;
        const uint8_t group = pieces_[static_cast<size_t>(named)].groupBytes[byte];
        if (group != kNoPieceGroup) {
            for (int32_t i = 0; i < PieceCount(); ++i)
                if (pieces_[static_cast<size_t>(i)].groupBytes[byte] == group) out.push_back(i);
            return out;
        }
    }
    // Also reached in scopes 2 and 3 by a piece that has no group, which then stands for itself.
    out.push_back(named);
    return out;
}

// Stores the mode and raises a bit; ApplyMotionModes passes it on to the bodies. Pieces without a
// body are skipped, so an anchor stays fixed.
void oxPhysControllerBreakable::SetPieceMotionMode(uint32_t mode, uint64_t key, uint32_t scope) {
    if (mode > kPieceKeyframed) return;
    for (int32_t i : PiecesInScope(key, scope)) {
        oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        if (!piece.body || piece.motionMode == mode) continue;
        piece.motionMode = mode;
        breakState |= kBreakStateMotionModes;
    }
}

uint32_t oxPhysControllerBreakable::GetPieceMotionMode(uint64_t key) const {
    const int32_t i = key == 0 ? rootPiece_ : FindPieceIndex(key);
    // An unknown key reads as dynamic, just as PhysPieceModeToMotionType treats an unknown mode.
    return i < 0 || static_cast<size_t>(i) >= pieces_.size() ? kPieceDynamic
                                                             : pieces_[static_cast<size_t>(i)].motionMode;
}

void oxPhysControllerBreakable::SetPieceQuality(uint32_t quality, uint64_t key, uint32_t scope) {
    // Out-of-range values are dropped here, before ApplyQualities compares the stored ones by
    // size.
    if (quality > 2) return;
    for (int32_t i : PiecesInScope(key, scope)) {
        oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        if (piece.quality == quality) continue;
        piece.quality = quality;
        breakState |= kBreakStateQualities;
    }
}

uint32_t oxPhysControllerBreakable::GetPieceQuality(uint64_t key) const {
    const int32_t i = key == 0 ? rootPiece_ : FindPieceIndex(key);
    return i < 0 || static_cast<size_t>(i) >= pieces_.size() ? 1 : pieces_[static_cast<size_t>(i)].quality;
}

void oxPhysControllerBreakable::SetPieceLayer(uint32_t layer, uint64_t key, uint32_t scope) {
    for (int32_t i : PiecesInScope(key, scope)) {
        oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        // The layer sits in the low five bits and the rest of the word is kept: 0xA3 with layer 7
        // becomes 0xA7. A layer above 31 is cut down, so 33 acts as 1.
        piece.filterWord = (piece.filterWord & ~0x1Fu) | (layer & 0x1F);
        if (kit::Body* body = GetPieceBody(i)) {
            // Takes effect at once and on the body the piece shares with its group, whatever the
            // scope. The body's own upper bits are kept, not the piece's, and the world is told so
            // that existing pairs are filtered anew.
            body->SetFilterInfo((body->GetFilterInfo() & ~0x1Fu) | (layer & 0x1F));
            if (kit::World* w = body->GetWorld())
                w->UpdateCollisionFilter(body, kit::FilterUpdateMode::kFull);
        }
    }
}

uint32_t oxPhysControllerBreakable::GetPieceLayer(uint64_t key) const {
    const int32_t i = key == 0 ? rootPiece_ : FindPieceIndex(key);
    return i < 0 || static_cast<size_t>(i) >= pieces_.size()
               ? 0
               : pieces_[static_cast<size_t>(i)].filterWord & 0x1F;
}

void oxPhysControllerBreakable::SetMotionModeWord(uint32_t value) {
    // 0 makes the bodies dynamic and 1 makes them fixed; a larger value is stored without touching
    // a body.
    if (value <= 1) SetBodyMotionType(value == 1 ? kPhysMotionFixed : kPhysMotionDynamic, 0, true);
    motionModeWord = value;
}

void oxPhysControllerBreakable::ApplyMotionModes() {
    // A group's body takes the mode of the first of its pieces that is not dynamic.
    std::vector<int32_t>& groupMode = scratchGroupModes_;
    groupMode.assign(pieces_.size(), -1);
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        kit::Body* body = GetPieceBody(i);
        if (!body) continue;
        const uint8_t group = piece.groupBytes[1];
        if (group != kNoPieceGroup) {
            // -1 means no piece of the group seen yet and 0 a dynamic one so far; both let the
            // next piece decide. With dynamic, fixed and keyframed pieces in that order, the fixed
            // one settles it and the third is skipped.
            int32_t& mode = groupMode[group];
            if (mode > 0) continue;
            mode = static_cast<int32_t>(piece.motionMode);
        }
        // The kit takes a body out of its world and back to change its motion type: only for a change.
        const uint32_t type = PhysPieceModeToMotionType(piece.motionMode);
        if (body->GetMotionType() != type) body->SetMotionType(type);
        if (piece.motionMode == kPieceKeyframed) body->SetQuality(kit::kQualityKeyframed);
    }
}

void oxPhysControllerBreakable::ApplyQualities() {
    // The first pass finds the highest quality in each group, the second applies it. Pieces of
    // quality 0, 2 and 1 on one body make that body critical.
    std::vector<uint32_t>& best = scratchGroupQualities_;
    best.assign(pieces_.size(), 0);
    for (const oxPhysBreakablePiece& piece : pieces_)
        if (piece.groupBytes[1] != kNoPieceGroup)
            best[piece.groupBytes[1]] = std::max(best[piece.groupBytes[1]], piece.quality);
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        kit::Body* body = GetPieceBody(i);
        // Fixed and keyframed bodies keep their quality; ApplyMotionModes sets that of the
        // keyframed ones.
        if (!body || body->IsFixedOrKeyframed()) continue;
        const uint32_t quality = PhysPieceQualityToKit(
            piece.groupBytes[1] == kNoPieceGroup ? piece.quality : best[piece.groupBytes[1]]);
        // Later pieces of the same group find the value already set, so the change is reported
        // once per body.
        if (body->GetQuality() == quality) continue;
        body->SetQuality(quality);
        breakState |= kBreakStateQualityChanged;
        OnQualityChanged();
    }
}

// ---- Transforms ------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::SetPieceTransform(const Mat44& transform, uint64_t key, uint32_t kind) {
    if (!data_ || detached_) return;
    if (kind == 0 || kind == 3) {
        const int32_t piece = key == 0 || key == rootHash ? rootPiece_ : FindPieceIndex(key);
        kit::Body* body = GetPieceBody(piece);
        if (!body) return;
        // Solves for the body place that puts the piece at the transform: a piece 2 along x in its
        // body, sent to x 10 unrotated, needs the body at x 8. The pieces that share the body move
        // with it.
        body->SetTransform(
            PhysToKit(Mat44Mul(Mat44InverseRigid(pieces_[static_cast<size_t>(piece)].relative), transform)));
        return;
    }
    // Kind 2 takes the named piece's static group, and the kinds left over take all pieces. The
    // transform is applied to the initial places, so the object is laid out from its starting
    // arrangement and not shifted from where it lies now.
    std::vector<int32_t> selected = kind == 2 ? PiecesInScope(key, 2) : PiecesInScope(0, 1);
    for (int32_t i : selected) {
        const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        kit::Body* body = GetPieceBody(i);
        if (!body) continue;
        // One piece per body moves it: the one the body was built around.
        const Mat44 placed = Mat44Mul(GetPieceInitialTransform(i), transform);
        body->SetTransform(PhysToKit(Mat44Mul(Mat44InverseRigid(piece.relative), placed)));
    }
}

// ---- Place -----------------------------------------------------------------------------------------------

bool oxPhysControllerBreakable::RootIsAnchor() const {
    // In this case rootBody belongs to another piece, so the getters below answer from the
    // anchor's initial state instead of asking the base.
    return data_ && !detached_ && rootPiece_ >= 0 && rootPiece_ < PieceCount() &&
           !pieces_[static_cast<size_t>(rootPiece_)].body;
}

void oxPhysControllerBreakable::GetTransform(Mat44& out) const {
    if (RootIsAnchor()) {
        out = GetPieceInitialTransform(rootPiece_);
        return;
    }
    oxPhysControllerPureDyn::GetTransform(out);
}

void oxPhysControllerBreakable::GetPosition(Vec4& out) const {
    if (RootIsAnchor()) {
        out = GetPieceInitialTransform(rootPiece_).r[3];
        out.w = 1.0f;
        return;
    }
    oxPhysControllerPureDyn::GetPosition(out);
}

void oxPhysControllerBreakable::SetTransform(const Mat44& transform) {
    // An anchor root does not move, so the call is ignored; passing it on would move the body of
    // some other piece.
    if (!RootIsAnchor()) oxPhysControllerPureDyn::SetTransform(transform);
}

void oxPhysControllerBreakable::SetPosition(const Vec4& position) {
    if (!RootIsAnchor()) oxPhysControllerPureDyn::SetPosition(position);
}

// ---- Reset ------------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::Reset(const Mat44& transform) {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::Reset(transform);
        return;
    }
    kit::World* inWorld = nullptr;
    for (const oxPhysDataRecord& record : data_->bodies.records)
        if (kit::Body* b = RecordBody(*data_, record)) inWorld = inWorld ? inWorld : b->GetWorld();
    // The bodies leave the world first, so that the breaking, rebuilding and mending below happen
    // outside it. A null inWorld is fine throughout: the object then ends up in no world.
    RemoveFromWorld(inWorld);
    ClearStressedLinks();
    for (oxPhysDataRecord& record : data_->constraints.records)
        record.flags &= ~(kBreakRecordWelded | kBreakRecordInternal);
    // Every piece a body of its own, back where it started, at rest.
    SetAllLinksBroken(nullptr, true);
    // With the links broken, this rebuild gives the pieces their own bodies, so that each can be
    // set to its initial place before the second rebuild joins them again.
    Rebuild();
    for (int32_t i = 0; i < PieceCount(); ++i) {
        kit::Body* body = GetPieceBody(i);
        // With an anchor, pieces on record 0 are left where they are; without one the comparison
        // is with -1, which no valid body number equals.
        if (!body || pieces_[static_cast<size_t>(i)].currentBody == (hasAnchor_ ? 0 : -1)) continue;
        body->SetTransform(PhysToKit(GetPieceInitialTransform(i)));
        body->SetLinearVelocity({0, 0, 0, 0});
        body->SetAngularVelocity({0, 0, 0, 0});
        body->SetMaxLinearSpeed(200.0f);
        body->SetMaxAngularSpeed(200.0f);
        pieces_[static_cast<size_t>(i)].savedVelocities[0] =
            pieces_[static_cast<size_t>(i)].savedVelocities[1] = {0, 0, 0, 0};
    }
    // Mended after the bodies are in place, so the groups built next start from the initial
    // arrangement.
    SetAllLinksBroken(nullptr, false);
    // Breaking and mending the links has set the changed bits; they are cleared so that the reset
    // is not taken for real breakage.
    for (oxPhysDataRecord& record : data_->constraints.records)
        record.flags &= ~(kBreakRecordChanged | kBreakRecordFinal | kBreakRecordMark);
    for (oxPhysBreakablePiece& piece : pieces_) {
        piece.pendingLinear = piece.pendingAngular = {0, 0, 0, 0};
        piece.flags &= ~oxPhysBreakablePiece::kPending;
    }
    breakState &= ~(kBreakStateImpulseAtHit | kBreakStateImpacts);
    Rebuild();
    // Has to come after the link passes and the rebuild, since those raise bits in breakState
    // themselves.
    breakState &= 0xFFFF289Cu;
    AddToWorld(inWorld);
}

// Gives back the wrapper references but not the piece's own shape, which Detach releases itself.
// Pointers are set to null and the list keeps its length, so a second call does no harm and the
// slots can be filled again.
void oxPhysBreakablePiece::ReleaseWrappers() {
    if (childWrapper) childWrapper->RemoveReference();
    childWrapper = nullptr;
    for (kit::Shape*& wrapper : childWrappers) {
        if (wrapper) wrapper->RemoveReference();
        wrapper = nullptr;
    }
}

// ---- Filters, thresholds, joints and visits ------------------------------------------------------------

void oxPhysControllerBreakable::RefreshCollisionFilter() {
    if (!data_ || detached_) {
        UpdateCollisionFilter();
        return;
    }
    for (const oxPhysDataRecord& record : data_->bodies.records)
        if (kit::Body* body = RecordBody(*data_, record); body && body->GetWorld())
            body->GetWorld()->UpdateCollisionFilter(body, kit::FilterUpdateMode::kFull);
}

void oxPhysControllerBreakable::ScalePieceBreakThresholds(uint64_t pieceKey, float scale) {
    if (!data_ || detached_) return;
    const int32_t piece = FindPieceIndex(pieceKey);
    if (piece < 0) return;
    const oxPhysDataExtra* extra = data_->GetExtra();
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.record >= data_->constraints.records.size() || (e.pieceA != piece && e.pieceB != piece))
            continue;
        const oxPhysDataRecord& record = data_->constraints.records[e.record];
        auto* constraint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (!constraint || !constraint->IsBreakable() || (record.flags & kBreakRecordBroken)) continue;
        // Starts from the threshold in the data, so repeated calls do not add up: 100 scaled by
        // 0.5 twice gives 50 both times. The joint's current threshold is the base when the data
        // has no entry for it.
        const float base = extra && e.record < extra->constraintParams.size()
                               ? extra->constraintParams[e.record].threshold
                               : constraint->GetBreakThreshold();
        constraint->SetBreakThreshold(base * scale);
    }
}

// Wider than IsOrdinaryJoint on one side, as stabilisers pass, and narrower on the other, as
// welded and internal joints do not: it asks whether a kit joint is at work between two bodies.
bool oxPhysControllerBreakable::IsRealJoint(const oxPhysDataRecord& record) {
    const bool link = (record.flags & kBreakRecordLink) && !(record.flags & kBreakRecordNotCounted);
    return !link && !(record.flags & (kBreakRecordWelded | kBreakRecordInternal));
}

void oxPhysControllerBreakable::GetLinkBodies(uint64_t key, kit::Body*& a, kit::Body*& b) const {
    a = b = nullptr;
    if (!data_ || detached_) return;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.name != key || e.record >= data_->constraints.records.size()) continue;
        const oxPhysDataRecord& record = data_->constraints.records[e.record];
        const kit::Constraint* joint = record.flags & kBreakRecordStabiliser
                                           ? StabiliserInstance(e.record)
                                           : static_cast<kit::Constraint*>(data_->RecordObject(record));
        // A joint that is at work names its own bodies. For links and for broken, welded or
        // internal joints the answer is the bodies that carry the two pieces now, which may be one
        // and the same. Both stay null for an unknown key.
        if (joint && IsRealJoint(record) && !(record.flags & kBreakRecordBroken)) {
            a = joint->GetBodyA();
            b = joint->GetBodyB();
        } else {
            a = GetPieceBody(e.pieceA < pieces_.size() ? e.pieceA : -1);
            b = GetPieceBody(e.pieceB < pieces_.size() ? e.pieceB : -1);
        }
        return;
    }
}

bool oxPhysControllerBreakable::GetPieceShape(uint64_t key, kit::Shape*& shape, Mat44& relative) const {
    shape = nullptr;
    relative = kMat44Identity;
    const int32_t piece = key == 0 ? rootPiece_ : FindPieceIndex(key);
    if (piece < 0 || !pieces_[static_cast<size_t>(piece)].shape) return false;
    // The caller gets the piece's own shape, not the group's, and no reference is added, so it
    // must not outlast the piece. The matrix is the piece's place within its current body.
    shape = pieces_[static_cast<size_t>(piece)].shape;
    relative = pieces_[static_cast<size_t>(piece)].relative;
    return true;
}

void oxPhysControllerBreakable::VisitPieces(oxPhysPieceVisitor& visitor) const {
    if (!data_ || detached_) return;
    // Goes by index entry in order of record and subIndex, so a piece with three entries is
    // offered three times. For an accepted entry the transform is set before Visit, and Done
    // closes it.
    for (const oxPhysDataIndexEntry& e : pieceIndex_) {
        if (e.record >= pieces_.size() || !visitor.Accept(e)) continue;
        visitor.SetTransform(GetPieceTransform(e.record));
        visitor.Visit(e);
        visitor.Done(e);
    }
}
