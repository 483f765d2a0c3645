#include "engine/physics/breakables/breakable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/physics/breakables/phys_break_solver.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"

namespace {

constexpr uint8_t kNoPieceGroup = 0xFF;
constexpr float kImpulseFloor = 1e-8f;
constexpr float kInertiaRatioFloor = 0.15f;
constexpr float kInertiaFloor = 0.00015f;
constexpr float kLinkStrengthFactor = 0.25f;

bool IsCountedLink(uint32_t flags) {
    return (flags & kBreakRecordLink) && !(flags & kBreakRecordNotCounted);
}

Mat44 StateTransform(const oxPhysBodyInitState& state) {
    Mat44 m;
    for (int i = 0; i < 4; ++i)
        m.r[i] = {state.transform[4 * i], state.transform[4 * i + 1], state.transform[4 * i + 2],
                  state.transform[4 * i + 3]};
    return m;
}

// Whether two rigid transforms place a piece alike (within a hundredth of a millimetre or a radian).
bool SamePlace(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r)
        if (std::fabs(a.r[r].x - b.r[r].x) > 1e-5f || std::fabs(a.r[r].y - b.r[r].y) > 1e-5f ||
            std::fabs(a.r[r].z - b.r[r].z) > 1e-5f)
            return false;
    return true;
}

Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

kit::Body* RecordBody(const oxPhysData& data, const oxPhysDataRecord& record) {
    return static_cast<kit::Body*>(data.RecordObject(record));
}

// The motion type the data gives a body record: its initial state's, else its body's.
uint32_t RecordMotionType(const oxPhysData& data, size_t record) {
    const oxPhysDataExtra* extra = data.GetExtra();
    if (extra && record < extra->bodyStates.size()) return extra->bodyStates[record].motionType;
    const kit::Body* body = RecordBody(data, data.bodies.records[record]);
    return body ? body->GetMotionType() : kit::kMotionFixed;
}

// Inertia moments with the impact model's floors: each below 0.15 of the largest is raised to it, then
// anything below 0.00015 to that.
Vec4 FlooredInertia(const Vec4& inertia) {
    const float largest = std::max({inertia.x, inertia.y, inertia.z});
    float v[3] = {inertia.x, inertia.y, inertia.z};
    for (float& x : v) {
        x = std::max(x, kInertiaRatioFloor * largest);
        x = std::max(x, kInertiaFloor);
    }
    return {v[0], v[1], v[2], 0};
}

}  // namespace

uint32_t PhysPieceModeToMotionType(uint32_t mode) {
    return mode == kPieceFixed       ? kit::kMotionFixed
           : mode == kPieceKeyframed ? kit::kMotionKeyframed
                                     : kit::kMotionDynamic;
}

// Piece qualities 0 moving, 1 critical, 2 bullet are the kit's debris, moving and critical qualities.
uint32_t PhysPieceQualityToKit(uint32_t quality) {
    return quality == 0 ? kit::kQualityDebris : quality == 2 ? kit::kQualityCritical : kit::kQualityMoving;
}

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

oxPhysControllerBreakable::~oxPhysControllerBreakable() {
    if (data_ && !detached_) Detach();
}

// ---- Creation --------------------------------------------------------------------------------------------

bool oxPhysControllerBreakable::IsDataCompatible(const oxPhysData* data) {
    if (!data || data->bodies.records.empty()) return false;
    for (size_t r = 0; r < data->bodies.records.size(); ++r) {
        const kit::Body* body = RecordBody(*data, data->bodies.records[r]);
        // A fixed body in breakable data is a shapeless anchor: a record without a kit body.
        if (body &&
            (body->GetMotionType() == kit::kMotionFixed || RecordMotionType(*data, r) == kit::kMotionFixed))
            return false;
    }
    return true;
}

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
        const size_t moved = entry.record;
        if (moved >= recordCount || RecordMotionType(*data, moved) != kit::kMotionFixed) continue;
        std::rotate(data->bodies.records.begin(),
                    data->bodies.records.begin() + static_cast<std::ptrdiff_t>(moved),
                    data->bodies.records.begin() + static_cast<std::ptrdiff_t>(moved) + 1);
        if (!(data->extra->flags & 1)) {
            std::vector<oxPhysBodyInitState>& states = data->extra->bodyStates;
            std::rotate(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(moved),
                        states.begin() + static_cast<std::ptrdiff_t>(moved) + 1);
            data->extra->flags |= 1;
        }
        for (oxPhysDataIndexEntry& e : data->bodies.index) {
            if (e.record == moved)
                e.record = 0;
            else if (e.record < moved)
                ++e.record;
        }
        hasAnchor_ = true;
        break;
    }
    pieceRecords_ = data->bodies.records;
    const uint16_t none = static_cast<uint16_t>(recordCount);
    for (oxPhysDataIndexEntry& entry : data->constraints.index) {
        entry.pieceA = entry.pieceB = none;
        kit::Constraint* constraint =
            entry.record < data->constraints.records.size()
                ? static_cast<kit::Constraint*>(data->RecordObject(data->constraints.records[entry.record]))
                : nullptr;
        if (!constraint) continue;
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
        piece.initState = &data->extra->bodyStates[r];
        piece.currentBody = static_cast<int32_t>(r);
        piece.mass = piece.initState->mass;
        kit::Body* body = RecordBody(*data, pieceRecords_[r]);
        piece.body = body;
        if (!body) {
            piece.motionMode = kPieceFixed;
            continue;
        }
        piece.shape = body->GetShape();
        piece.shape->AddReference();
        if (piece.shape->GetType() == kit::ShapeType::kConvexList) {
            piece.flags |= oxPhysBreakablePiece::kConvexList;
            piece.childWrappers.assign(static_cast<size_t>(piece.shape->GetChildCount()), nullptr);
        }
        piece.filterWord = body->GetFilterInfo();
        PhysPieceModeFromKit(RecordMotionType(*data, r), body->GetQuality(), piece.motionMode, piece.quality);
        piece.centreOfMass = PhysFromKit(body->GetCenterOfMassLocal(), 1);
        const float* inertia = piece.initState->inertia;
        piece.inertia = {inertia[0], inertia[5], inertia[10], 0};
        if (!(piece.inertia.x > 0) && !(piece.inertia.y > 0) && !(piece.inertia.z > 0)) {
            // No inertia in the data: the box around the shape, of the piece's mass.
            kit::Vector4 min, max;
            piece.shape->GetAabb(kit::Transform{}, min, max);
            const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
            const float m = piece.mass / 12.0f;
            piece.inertia = {m * (dy * dy + dz * dz), m * (dx * dx + dz * dz), m * (dx * dx + dy * dy), 0};
        }
        if (!(piece.mass > 0)) piece.mass = body->GetMass();
    }

    pieceIndex_ = data->bodies.index;
    std::stable_sort(pieceIndex_.begin(), pieceIndex_.end(),
                     [](const oxPhysDataIndexEntry& a, const oxPhysDataIndexEntry& b) {
                         return a.record != b.record ? a.record < b.record : a.subIndex < b.subIndex;
                     });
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

    rootPiece_ = rootKey == 0 ? 0 : std::max(FindPieceIndex(rootKey), 0);
    rootHash = attachHash = PieceKey(rootPiece_);
    flotationCoefficient = desc.flotationCoefficient;

    // The pure-dynamics side drives the data's bodies; it needs a root with a body.
    uint64_t attachKey = rootHash;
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
    rootHash = attachHash = PieceKey(rootPiece_);
    if (!SetUpProgressive(desc)) return false;
    scratchJoints_.assign(data->constraints.records.size(), JointFrames{});
    Rebuild();
    RemoveStrays();
    rootBody = BodyOf(rootHash);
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

void oxPhysControllerBreakable::Detach() {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::Detach();
        return;
    }
    kit::World* world = nullptr;
    for (const oxPhysDataRecord& record : data_->bodies.records)
        if (kit::Body* b = RecordBody(*data_, record)) world = world ? world : b->GetWorld();
    RemoveFromWorld(world);
    JointFramesToWorld();
    TearDownProgressive();
    // Every body gets back the shape it came with, where it lies now, and the data its own tables.
    for (size_t i = 0; i < pieces_.size(); ++i) {
        oxPhysBreakablePiece& piece = pieces_[i];
        if (piece.body && piece.shape) {
            const Mat44 world_ = GetPieceTransform(static_cast<int32_t>(i));
            piece.body->SetShape(piece.shape, PhysToKit(piece.centreOfMass));
            piece.body->SetTransform(PhysToKit(world_));
        }
    }
    // The ordinary joints go back to the pieces' own bodies.
    JointFramesToBodies(true);
    data_->bodies.records = pieceRecords_;
    data_->bodies.index = pieceIndex_;
    for (oxPhysDataIndexEntry& e : data_->bodies.index)
        e.subIndex = 0;
    oxPhysControllerPureDyn::Detach();
    if (provider_) provider_->Reset();
    provider_.reset();
    for (oxPhysBreakablePiece& piece : pieces_) {
        piece.ReleaseWrappers();
        if (piece.shape) piece.shape->RemoveReference();
        piece.shape = nullptr;
    }
    pieces_.clear();
    pieceIndex_.clear();
    detached_ = true;
}

// ---- Look-ups -----------------------------------------------------------------------------------------

int32_t oxPhysControllerBreakable::FindPieceIndex(uint64_t key) const {
    for (const oxPhysDataIndexEntry& e : pieceIndex_)
        if (e.name == key) return e.record < pieces_.size() ? static_cast<int32_t>(e.record) : -1;
    return -1;
}

oxPhysBreakablePiece* oxPhysControllerBreakable::FindPiece(uint64_t key) {
    const int32_t i = FindPieceIndex(key);
    return i < 0 ? nullptr : &pieces_[static_cast<size_t>(i)];
}

const oxPhysDataIndexEntry* oxPhysControllerBreakable::FindPieceEntry(uint64_t key) const {
    for (const oxPhysDataIndexEntry& e : pieceIndex_)
        if (e.name == key) return &e;
    return nullptr;
}

uint64_t oxPhysControllerBreakable::PieceKey(int32_t piece) const {
    if (piece < 0 || static_cast<size_t>(piece) >= pieces_.size()) return 0;
    const oxPhysBreakablePiece& p = pieces_[static_cast<size_t>(piece)];
    return p.indexRun ? p.indexRun->name : 0;
}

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
    return Mat44Mul(pieces_[static_cast<size_t>(piece)].relative, PhysFromKit(body->GetTransform()));
}

Vec4 oxPhysControllerBreakable::GetPiecePointVelocity(int32_t piece) const {
    const kit::Body* body = GetPieceBody(piece);
    if (!body) return {0, 0, 0, 0};
    const oxPhysBreakablePiece& p = pieces_[static_cast<size_t>(piece)];
    if (breakState & kBreakStateImpulseAtHit) return p.savedVelocities[0];
    return PhysFromKit(body->GetPointVelocity(PhysToKit(GetPieceTransform(piece).r[3])), 0);
}

int32_t oxPhysControllerBreakable::ConstraintPiece(int32_t record, bool second) const {
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.record != record) continue;
        const uint16_t p = second ? e.pieceB : e.pieceA;
        return p < pieces_.size() ? p : -1;
    }
    return -1;
}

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

// ---- World -----------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::RemoveStrays() {
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* constraint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (constraint && constraint->GetWorld() && IsCountedLink(record.flags & ~kBreakRecordMark))
            constraint->GetWorld()->RemoveConstraint(constraint);
    }
    for (size_t r = static_cast<size_t>(builtBodies_); r < pieceRecords_.size(); ++r) {
        kit::Body* body = RecordBody(*data_, pieceRecords_[r]);
        if (body && body->GetWorld()) body->GetWorld()->RemoveBody(body);
    }
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (joint && joint->GetWorld() && IsOrdinaryJoint(record) &&
            (record.flags & (kBreakRecordWelded | kBreakRecordInternal)))
            joint->GetWorld()->RemoveConstraint(joint);
    }
}

bool oxPhysControllerBreakable::IsOrdinaryJoint(const oxPhysDataRecord& record) {
    return !(record.flags & (kBreakRecordLink | kBreakRecordStabiliser));
}

void oxPhysControllerBreakable::JointFramesToWorld() {
    const std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    for (size_t r = 0; r < records.size() && r < scratchJoints_.size(); ++r) {
        JointFrames& frames = scratchJoints_[r];
        const auto* joint = static_cast<const kit::Constraint*>(data_->RecordObject(records[r]));
        frames.held = IsOrdinaryJoint(records[r]) && joint && joint->GetWorldFrames(frames.a, frames.b);
    }
}

void oxPhysControllerBreakable::JointFramesToBodies(bool own) {
    std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.record >= records.size() || e.record >= scratchJoints_.size()) continue;
        JointFrames& frames = scratchJoints_[e.record];
        if (!frames.held) continue;
        frames.held = false;
        oxPhysDataRecord& record = records[e.record];
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        const int32_t a = e.pieceA < pieces_.size() ? e.pieceA : -1;
        const int32_t b = e.pieceB < pieces_.size() ? e.pieceB : -1;
        kit::Body* bodyA = own ? (a < 0 ? nullptr : pieces_[static_cast<size_t>(a)].body) : GetPieceBody(a);
        kit::Body* bodyB = own ? (b < 0 ? nullptr : pieces_[static_cast<size_t>(b)].body) : GetPieceBody(b);
        if (!joint || !joint->Rebind(bodyA, bodyB, frames.a, frames.b)) continue;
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
    RemoveStrays();
    if (!world) return;
    for (const oxPhysDataRecord& record : data_->bodies.records) {
        kit::Body* body = RecordBody(*data_, record);
        if (body && !body->GetWorld()) {
            world->AddBody(body);
            body->Activate();
        }
    }
    PlaceJoints(world);
    SyncStabilisers();
}

void oxPhysControllerBreakable::RemoveFromWorld(kit::World* world) {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::RemoveFromWorld(world);
        return;
    }
    for (Stabiliser& s : stabilisers_)
        if (s.instance && s.instance->GetWorld() && (!world || s.instance->GetWorld() == world))
            s.instance->GetWorld()->RemoveConstraint(s.instance);
    for (const oxPhysDataRecord& record : data_->constraints.records) {
        auto* joint = static_cast<kit::Constraint*>(data_->RecordObject(record));
        if (joint && IsOrdinaryJoint(record) && joint->GetWorld() && (!world || joint->GetWorld() == world))
            joint->GetWorld()->RemoveConstraint(joint);
    }
    for (const oxPhysDataRecord& record : pieceRecords_) {
        kit::Body* body = RecordBody(*data_, record);
        if (body && body->GetWorld() && (!world || body->GetWorld() == world))
            body->GetWorld()->RemoveBody(body);
    }
}

// ---- Links ------------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::SetLinkBroken(oxPhysDataRecord& record, kit::World* world, bool broken) {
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
        kit::Constraint* instance =
            StabiliserInstance(static_cast<int32_t>(&record - data_->constraints.records.data()));
        if (broken) {
            record.flags |= kBreakRecordBroken | kBreakRecordMark;
            if (instance) {
                for (kit::Body* b : {instance->GetBodyA(), instance->GetBodyB()})
                    if (b) b->Activate();
                if (instance->GetWorld()) instance->GetWorld()->RemoveConstraint(instance);
            }
        } else {
            record.flags &= ~(kBreakRecordBroken | kBreakRecordMark);
            if (instance && !instance->GetWorld() && world &&
                (!instance->GetBodyA() || instance->GetBodyA()->GetWorld()) &&
                (!instance->GetBodyB() || instance->GetBodyB()->GetWorld()))
                world->AddConstraint(instance);
        }
        return;
    }
    auto* constraint = static_cast<kit::Constraint*>(data_->RecordObject(record));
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
    for (oxPhysDataRecord& record : data_->constraints.records)
        SetLinkBroken(record, world, broken);
}

void oxPhysControllerBreakable::SetPieceLinksBroken(kit::World* world, uint64_t pieceKey, bool broken) {
    if (!data_) return;
    const int32_t piece = FindPieceIndex(pieceKey);
    if (piece < 0) return;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index)
        if ((e.pieceA == piece || e.pieceB == piece) && e.record < data_->constraints.records.size())
            SetLinkBroken(data_->constraints.records[e.record], world, broken);
}

namespace {
bool SetWelded(oxPhysDataRecord& record, bool welded) {
    const bool was = (record.flags & kBreakRecordWelded) != 0;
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

void oxPhysControllerBreakable::SetRootPiece(uint64_t key) {
    const int32_t piece = FindPieceIndex(key);
    if (piece < 0 || piece == rootPiece_) return;
    rootPiece_ = piece;
    rootHash = key;
    breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
}

// ---- Piece setters -------------------------------------------------------------------------------------

std::vector<int32_t> oxPhysControllerBreakable::PiecesInScope(uint64_t key, uint32_t scope) {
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
    out.push_back(named);
    return out;
}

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
    return i < 0 || static_cast<size_t>(i) >= pieces_.size() ? kPieceDynamic
                                                             : pieces_[static_cast<size_t>(i)].motionMode;
}

void oxPhysControllerBreakable::SetPieceQuality(uint32_t quality, uint64_t key, uint32_t scope) {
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
        piece.filterWord = (piece.filterWord & ~0x1Fu) | (layer & 0x1F);
        if (kit::Body* body = GetPieceBody(i)) {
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
    std::vector<uint32_t>& best = scratchGroupQualities_;
    best.assign(pieces_.size(), 0);
    for (const oxPhysBreakablePiece& piece : pieces_)
        if (piece.groupBytes[1] != kNoPieceGroup)
            best[piece.groupBytes[1]] = std::max(best[piece.groupBytes[1]], piece.quality);
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        kit::Body* body = GetPieceBody(i);
        if (!body || body->IsFixedOrKeyframed()) continue;
        const uint32_t quality = PhysPieceQualityToKit(
            piece.groupBytes[1] == kNoPieceGroup ? piece.quality : best[piece.groupBytes[1]]);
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
        body->SetTransform(
            PhysToKit(Mat44Mul(Mat44InverseRigid(pieces_[static_cast<size_t>(piece)].relative), transform)));
        return;
    }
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
    RemoveFromWorld(inWorld);
    ClearStressedLinks();
    for (oxPhysDataRecord& record : data_->constraints.records)
        record.flags &= ~(kBreakRecordWelded | kBreakRecordInternal);
    // Every piece a body of its own, back where it started, at rest.
    SetAllLinksBroken(nullptr, true);
    Rebuild();
    for (int32_t i = 0; i < PieceCount(); ++i) {
        kit::Body* body = GetPieceBody(i);
        if (!body || pieces_[static_cast<size_t>(i)].currentBody == (hasAnchor_ ? 0 : -1)) continue;
        body->SetTransform(PhysToKit(GetPieceInitialTransform(i)));
        body->SetLinearVelocity({0, 0, 0, 0});
        body->SetAngularVelocity({0, 0, 0, 0});
        body->SetMaxLinearSpeed(200.0f);
        body->SetMaxAngularSpeed(200.0f);
        pieces_[static_cast<size_t>(i)].savedVelocities[0] =
            pieces_[static_cast<size_t>(i)].savedVelocities[1] = {0, 0, 0, 0};
    }
    SetAllLinksBroken(nullptr, false);
    for (oxPhysDataRecord& record : data_->constraints.records)
        record.flags &= ~(kBreakRecordChanged | kBreakRecordFinal | kBreakRecordMark);
    for (oxPhysBreakablePiece& piece : pieces_) {
        piece.pendingLinear = piece.pendingAngular = {0, 0, 0, 0};
        piece.flags &= ~oxPhysBreakablePiece::kPending;
    }
    breakState &= ~(kBreakStateImpulseAtHit | kBreakStateImpacts);
    Rebuild();
    breakState &= 0xFFFF289Cu;
    AddToWorld(inWorld);
}

// ---- Impacts ---------------------------------------------------------------------------------------------

oxPhysImpulseBody oxPhysControllerBreakable::PieceModel(int32_t index) const {
    ZORVA_ASSERT(index >= 0 && static_cast<size_t>(index) < pieces_.size(), "piece %d of %zu", index,
                 pieces_.size());
    const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(index)];
    const Mat44 world = GetPieceTransform(index);
    oxPhysImpulseBody model;
    model.center = MatrixTransformPoint(piece.centreOfMass, world);
    const bool infinite =
        piece.motionMode != kPieceDynamic || !(piece.mass > 0) || !std::isfinite(piece.mass);
    model.inverseMass = infinite ? 0.0f : 1.0f / piece.mass;
    for (Vec4& row : model.inverseInertia)
        row = {0, 0, 0, 0};
    if (infinite) return model;
    const Vec4 inertia = FlooredInertia(piece.inertia);
    const float inv[3] = {1.0f / inertia.x, 1.0f / inertia.y, 1.0f / inertia.z};
    // R^T diag(inv) R with the rows of the world transform as the piece's axes.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float v = 0;
            for (int k = 0; k < 3; ++k)
                v += (&world.r[k].x)[r] * inv[k] * (&world.r[k].x)[c];
            (&model.inverseInertia[r].x)[c] = v;
        }
    return model;
}

void oxPhysControllerBreakable::AddPendingImpulse(oxPhysBreakablePiece& piece, const oxPhysImpulseBody& model,
                                                  const Vec4& point, const Vec4& impulse) {
    Vec4 dv, dw;
    PhysImpulseResponse(model, impulse, point, &dv, &dw);
    piece.pendingLinear = Vec4AddXYZ(piece.pendingLinear, dv);
    piece.pendingAngular = Vec4AddXYZ(piece.pendingAngular, dw);
    piece.flags |= oxPhysBreakablePiece::kPending;
    breakState |= kBreakStateImpacts;
}

void oxPhysControllerBreakable::ApplyImpulseAtHit(const Vec4& impulse, const oxPhysBreakableHit& hit) {
    if (!data_ || detached_) return;
    const int32_t index = hit.pieceKey == 0 ? rootPiece_ : FindPieceIndex(hit.pieceKey);
    if (index < 0) return;
    if (motionModeWord != 1 && !(breakState & kBreakStateImpactsSolved)) {
        const float jj =
            impulse.x * impulse.x + impulse.y * impulse.y + impulse.z * impulse.z + impulse.w * impulse.w;
        if (jj > kImpulseFloor) {
            AddPendingImpulse(pieces_[static_cast<size_t>(index)], PieceModel(index), hit.point, impulse);
            breakState |= kBreakStateImpulseAtHit;
        }
    }
    if (kit::Body* body = GetPieceBody(index)) {
        body->ApplyPointImpulse(PhysToKit(Vec4{impulse.x, impulse.y, impulse.z, 0}), PhysToKit(hit.point));
        body->Activate();
    }
    if (breakState & kBreakStateImpulseAtHit) {
        for (int32_t i = 0; i < PieceCount(); ++i) {
            oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
            const kit::Body* body = GetPieceBody(i);
            if (!body) continue;
            piece.savedVelocities[0] =
                PhysFromKit(body->GetPointVelocity(PhysToKit(GetPieceTransform(i).r[3])), 0);
            piece.savedVelocities[1] = PhysFromKit(body->GetAngularVelocity(), 0);
        }
    }
}

bool oxPhysControllerBreakable::DispatchEvent(uint32_t kind, void* data) {
    const bool accepted = oxPhysControllerPureDyn::DispatchEvent(kind, data);
    if (accepted && kind == kPhysEventContactAccepted && data && data_ && !detached_ && motionModeWord != 1 &&
        !(breakState & kBreakStateImpactsSolved))
        RecordImpactFromEvent(*static_cast<const oxPhysCollisionInfo*>(data));
    return accepted;
}

namespace {
// The inverse of a body's effective mass at a point along a direction (0 for fixed and keyframed bodies).
float InverseEffectiveMass(const kit::Body& body, const Vec4& point, const Vec4& direction) {
    if (body.IsFixedOrKeyframed()) return 0.0f;
    kit::Vector4 rows[3];
    body.GetInverseInertiaWorld(rows);
    const Vec4 r = Vec4SubXYZ(point, PhysFromKit(body.GetCenterOfMassWorld(), 1));
    const Vec4 rn = Cross(r, direction);
    const Vec4 i{rows[0].x * rn.x + rows[0].y * rn.y + rows[0].z * rn.z,
                 rows[1].x * rn.x + rows[1].y * rn.y + rows[1].z * rn.z,
                 rows[2].x * rn.x + rows[2].y * rn.y + rows[2].z * rn.z, 0};
    return body.GetInverseMass() + Vec4DotXYZ(rn, i);
}
}  // namespace

void oxPhysControllerBreakable::RecordImpactFromEvent(const oxPhysCollisionInfo& info) {
    if (!info.object || info.object->GetKind() != kit::WorldObject::Kind::kBody) return;
    const auto* body = static_cast<const kit::Body*>(info.object);
    const int32_t index = FindPieceIndex(FindPieceHit(body, -1, info.position));
    if (index < 0) return;
    const Vec4 n{info.normal.x, info.normal.y, info.normal.z, 0};
    const Vec4 p = info.position;
    const kit::Body* other = info.other && info.other->GetKind() == kit::WorldObject::Kind::kBody
                                 ? static_cast<const kit::Body*>(info.other)
                                 : nullptr;
    Vec4 relative = Vec4Scale(PhysFromKit(body->GetPointVelocity(PhysToKit(p)), 0), -1.0f);
    if (other) relative = Vec4AddXYZ(relative, PhysFromKit(other->GetPointVelocity(PhysToKit(p)), 0));
    const float along = Vec4DotXYZ(relative, n);
    // The other body's velocity relative to the piece, along the normal: the approach.
    const Vec4 toward = Vec4SubXYZ(PhysFromKit(body->GetCenterOfMassWorld(), 1), p);
    const float strength = Vec4DotXYZ(toward, n) * along > 0 ? std::fabs(along) : 0.0f;
    if (!(strength > 0.0f)) return;
    const float inverse =
        InverseEffectiveMass(*body, p, n) + (other ? InverseEffectiveMass(*other, p, n) : 0.0f);
    if (!(inverse > 0.0f)) return;
    const Vec4 impulse = Vec4Scale(n, along / inverse);
    AddPendingImpulse(pieces_[static_cast<size_t>(index)], PieceModel(index), p, impulse);
}

void oxPhysControllerBreakable::SolveImpacts() {
    oxPhysBreakSolver* solver = g_oxPhys.breakSolver;
    if (breakState & kBreakStateGroupsStale) ComputeGroups(1);
    std::vector<uint8_t> pendingGroup(pieces_.size() + 1, 0);
    for (const oxPhysBreakablePiece& piece : pieces_)
        if (piece.flags & oxPhysBreakablePiece::kPending)
            pendingGroup[piece.groupBytes[1] == kNoPieceGroup ? pieces_.size() : piece.groupBytes[1]] = 1;
    static bool s_loggedMissing = false;
    for (size_t g = 0; solver && solver->IsCreated() && g < pieces_.size(); ++g) {
        if (!pendingGroup[g]) continue;
        solver->ReleaseRows();
        solver->ReleaseConnections();
        solver->ReleaseBodies();
        solver->SetNoBreak(true);
        std::vector<int32_t> members;
        for (int32_t i = 0; i < PieceCount(); ++i) {
            oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
            if (piece.groupBytes[1] != g) continue;
            members.push_back(i);
            oxPhysBreakBody* body = solver->TakeBody();
            piece.solverBody = body;
            if (!body) continue;
            const oxPhysImpulseBody model = PieceModel(i);
            const Mat44 world = GetPieceTransform(i);
            body->transform = world;
            body->position = world.r[3];
            body->velocity = {};
            body->external = {};
            body->constraint = {};
            body->inverseMass = model.inverseMass;
            body->inverseInertia = kMat44Zero;
            for (int r = 0; r < 3; ++r)
                body->inverseInertia.r[r] = model.inverseInertia[r];
        }
        // A link is modelled only when both its pieces have solver bodies.
        for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
            if (e.record >= data_->constraints.records.size()) continue;
            oxPhysDataRecord& record = data_->constraints.records[e.record];
            if (!IsCountedLink(record.flags) || (record.flags & kBreakRecordBroken)) continue;
            if (e.pieceA >= pieces_.size() || e.pieceB >= pieces_.size()) continue;
            oxPhysBreakBody* a = pieces_[e.pieceA].solverBody;
            oxPhysBreakBody* b = pieces_[e.pieceB].solverBody;
            if (pieces_[e.pieceA].groupBytes[1] != g && pieces_[e.pieceB].groupBytes[1] != g) continue;
            if (!a || !b) {
                if (!s_loggedMissing)
                    g_oxPhys.Error(
                        "Breakable %016llx: link %016llx has a piece outside the solver's bodies\n",
                        static_cast<unsigned long long>(data_->hash),
                        static_cast<unsigned long long>(record.name));
                s_loggedMissing = true;
                continue;
            }
            oxPhysBreakConnection* connection = solver->TakeConnection();
            if (!connection || !solver->SetupConnection(*connection, *a, *b)) break;
            const auto* constraint = static_cast<const kit::Constraint*>(data_->RecordObject(record));
            const oxPhysDataExtra* extra = data_->GetExtra();
            float threshold = constraint ? constraint->GetBreakThreshold() : 0.0f;
            if (extra && e.record < extra->constraintParams.size() && !constraint)
                threshold = extra->constraintParams[e.record].threshold;
            connection->threshold = threshold * kLinkStrengthFactor;
            solverLinks_.push_back({connection, &record});
        }
        solver->Solve();
        for (int32_t i : members) {
            oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
            if (piece.solverBody) {
                piece.solverBody->velocity.linear =
                    Vec4AddXYZ(piece.solverBody->velocity.linear, piece.pendingLinear);
                piece.solverBody->velocity.angular =
                    Vec4AddXYZ(piece.solverBody->velocity.angular, piece.pendingAngular);
            }
            piece.pendingLinear = piece.pendingAngular = {0, 0, 0, 0};
            piece.flags &= ~oxPhysBreakablePiece::kPending;
        }
        for (int32_t i : members)
            if (oxPhysBreakBody* body = pieces_[static_cast<size_t>(i)].solverBody) solver->Integrate(*body);
        solver->SetNoBreak(false);
        solver->Solve();
        for (const SolverLink& link : solverLinks_) {
            if (!link.connection->broken) continue;
            link.record->flags =
                (link.record->flags | kBreakRecordBroken | kBreakRecordChanged) & ~kBreakRecordMark;
            breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
        }
        solverLinks_.clear();
        solver->ReleaseRows();
        solver->ReleaseConnections();
        solver->ReleaseBodies();
    }
    for (oxPhysBreakablePiece& piece : pieces_) {
        piece.pendingLinear = piece.pendingAngular = {0, 0, 0, 0};
        piece.flags &= ~oxPhysBreakablePiece::kPending;
        piece.solverBody = nullptr;
    }
}

// ---- Update -----------------------------------------------------------------------------------------------

void oxPhysControllerBreakable::SettleChangedRecords() {
    const bool progressive = breakageListener_ != nullptr;
    for (oxPhysDataRecord& record : data_->constraints.records) {
        if (!(record.flags & kBreakRecordChanged)) continue;
        record.flags &= ~kBreakRecordChanged;
        if (record.flags & kBreakRecordStabiliser) continue;  // the kit never knew it apart from its link
        // A link the impact solver broke while progressive breakage is on is only stressed: its final
        // break is reported later.
        const bool stressed = progressive && IsCountedLink(record.flags) &&
                              (record.flags & kBreakRecordBroken) && !(record.flags & kBreakRecordMark) &&
                              WantsEvents(kPhysLinkBrokenByImpact);
        PhysDispatchLinkEvent(*this, record, static_cast<kit::Constraint*>(data_->RecordObject(record)),
                              progressive);
        if ((record.flags & kBreakRecordBroken) && !stressed) OnLinkSettled(record);
    }
}

void oxPhysControllerBreakable::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (!data_ || detached_) {
        oxPhysControllerPureDyn::Update(phase, step, extra);
        return;
    }
    if (phase == 0) {
        RemoveStrays();
        oxPhysControllerPureDyn::Update(phase, step, extra);
        breakState &= ~(kBreakStateImpactsSolved | kBreakStateRegrouped);
        return;
    }
    if (phase == 1) {
        UpdateStressedLinks(step.stepTime);
        oxPhysControllerPureDyn::Update(phase, step, extra);
        return;
    }
    if (phase != 2) {
        oxPhysControllerPureDyn::Update(phase, step, extra);
        return;
    }
    if (breakState & kBreakStateImpacts) {
        SolveImpacts();
        breakState = (breakState & ~kBreakStateImpacts) | kBreakStateImpactsSolved;
    }
    if (breakState & kBreakStateRegroup) {
        Rebuild();
        breakState = (breakState | kBreakStateRegrouped) &
                     ~(kBreakStateQualities | kBreakStateMotionModes | kBreakStateRegroup);
        SettleChangedRecords();
        // The new bodies take the pieces' modes and qualities.
        ApplyMotionModes();
        ApplyQualities();
    }
    if (breakState & kBreakStateFinalBreaks) {
        ReportFinalBreaks();
        breakState &= ~kBreakStateFinalBreaks;
    }
    if (breakState & kBreakStateMotionModes) {
        ApplyMotionModes();
        breakState &= ~kBreakStateMotionModes;
    }
    if (breakState & kBreakStateQualities) {
        ApplyQualities();
        breakState &= ~kBreakStateQualities;
    }
    breakState &= ~kBreakStateImpulseAtHit;
    oxPhysControllerPureDyn::Update(phase, step, extra);
}

uint64_t oxPhysControllerBreakable::FindPieceHit(const kit::Body* body, int32_t shapeKey,
                                                 const Vec4& point) const {
    if (!data_ || !body) return 0;
    int32_t child = shapeKey;
    const kit::Shape* shape = body->GetShape();
    // A tree around a list: the list's children.
    if (shape && shape->GetType() == kit::ShapeType::kBvTree) shape = shape->GetWrapped();
    if (shapeKey == -1 && shape && shape->GetType() != kit::ShapeType::kConvexTransform &&
        shape->GetChildCount() > 0) {
        const kit::Transform t = body->GetTransform();
        float best = std::numeric_limits<float>::max();
        for (int k = 0; k < shape->GetChildCount(); ++k) {
            kit::Vector4 min, max;
            shape->GetChild(k)->GetAabb(t, min, max);
            constexpr float kTolerance = 0.2f;
            if (point.x < min.x - kTolerance || point.x > max.x + kTolerance ||
                point.y < min.y - kTolerance || point.y > max.y + kTolerance ||
                point.z < min.z - kTolerance || point.z > max.z + kTolerance)
                continue;
            const float cx = (min.x + max.x) * 0.5f - point.x, cy = (min.y + max.y) * 0.5f - point.y,
                        cz = (min.z + max.z) * 0.5f - point.z;
            const float d = cx * cx + cy * cy + cz * cz;
            if (d < best) {
                best = d;
                child = k;
            }
        }
    }
    // A convex list's children all name its piece; another piece's child names the piece.
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(i)];
        if (!(piece.flags & oxPhysBreakablePiece::kConvexList) || GetPieceBody(i) != body) continue;
        const int32_t at = std::max(child, 0);
        if (at >= piece.bodyChild && at < piece.bodyChild + piece.ChildCount()) return PieceKey(i);
    }
    return data_->FindRecord(body, child);
}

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
        const float base = extra && e.record < extra->constraintParams.size()
                               ? extra->constraintParams[e.record].threshold
                               : constraint->GetBreakThreshold();
        constraint->SetBreakThreshold(base * scale);
    }
}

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
    shape = pieces_[static_cast<size_t>(piece)].shape;
    relative = pieces_[static_cast<size_t>(piece)].relative;
    return true;
}

void oxPhysControllerBreakable::VisitPieces(oxPhysPieceVisitor& visitor) const {
    if (!data_ || detached_) return;
    for (const oxPhysDataIndexEntry& e : pieceIndex_) {
        if (e.record >= pieces_.size() || !visitor.Accept(e)) continue;
        visitor.SetTransform(GetPieceTransform(e.record));
        visitor.Visit(e);
        visitor.Done(e);
    }
}
