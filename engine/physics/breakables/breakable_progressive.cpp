// Progressive breakage of a breakable object: a link the impact solver breaks is first only stressed.
// Its pieces are regrouped so that they can part, their speed held just above what it is (or, in the
// stabilised variant, a hidden ball joint holding them), and after a short delay the link is judged: the
// pieces that drifted apart by more than the tolerance make the break final, the others heal it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"

namespace {

// Puts each link reported broken by impact on a countdown, then heals it or makes its break final.
// The breakage listener passes the link to StressLink, which appends it to an active list;
// UpdateStressedLinks runs the countdowns and flags final breaks, and ReportFinalBreaks later
// sends their events. SetUpProgressive has to build breakLinks_ first, because the active list is
// threaded through that vector's elements. In the stabilised variant it also swaps in a longer
// constraint table, SyncStabilisers fits the joints of the added records to the current bodies,
// and TearDownProgressive puts the saved table back.
constexpr float kStressLinearMargin = 0.1f;
constexpr float kStressAngularMargin = 0.5f;
constexpr float kFreeSpeed = 200.0f;
constexpr float kStressBoxLimit = std::numeric_limits<float>::max();

bool IsStressCountedLink(uint32_t flags) {
    return (flags & kBreakRecordLink) && !(flags & kBreakRecordNotCounted);
}

float StressSpeedOf(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

// The name is four letters plus the number padded to four places, so 7 gives "STAB   7", exactly
// eight characters. Keys are distinct for j from 0 to 9999; a fifth digit would fall outside the
// eight bytes copied. The numeric value depends on the machine's byte order.
uint64_t PhysStabiliserKey(int32_t j) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "STAB%4d", static_cast<int>(j));
    uint64_t key = 0;
    std::memcpy(&key, text, sizeof key);  // the eight characters as they lie in memory
    return key;
}

void oxPhysProgressiveBreakageListener::OnLinkBrokenByImpact(const oxPhysLinkEvent& event) {
    if (owner_) owner_->StressLink(event.constraint);
}

// Null both when there is no root body and when that body is in no world, so one test on the
// result covers both.
kit::World* oxPhysControllerBreakable::RootWorld() const {
    return rootBody ? rootBody->GetWorld() : nullptr;
}

// Returns true with nothing set up when the description does not ask for progressive breakage.
// False means that it is already set up or that the data has no counted link to work on.
bool oxPhysControllerBreakable::SetUpProgressive(const oxPhysBreakableDesc& desc) {
    if (desc.progressive == 0) return true;
    if (breakageListener_ || !breakLinks_.empty()) return false;
    const std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    std::vector<size_t> entries;  // the index entries of the counted links, in index order
    for (size_t i = 0; i < data_->constraints.index.size(); ++i) {
        const oxPhysDataIndexEntry& e = data_->constraints.index[i];
        if (e.record < records.size() && IsStressCountedLink(records[e.record].flags)) entries.push_back(i);
    }
    if (entries.empty()) return false;
    const int32_t count = PieceCount();
    // Sized once here and left at that size, since activeHead_, activeTail_ and the prev and next
    // pointers point straight at these elements. Growing the vector while links are listed would
    // leave them dangling.
    breakLinks_.assign(entries.size(), oxPhysBreakableLink{});
    for (size_t j = 0; j < entries.size(); ++j) {
        const oxPhysDataIndexEntry& e = data_->constraints.index[entries[j]];
        oxPhysBreakableLink& link = breakLinks_[j];
        const int32_t a = e.pieceA < count ? e.pieceA : -1;
        const int32_t b = e.pieceB < count ? e.pieceB : -1;
        link.constraintKey = e.name;
        link.keyA = PieceKey(a);
        link.keyB = PieceKey(b);
        // The origin of piece B seen in piece A's frame, which UpdateStressedLinks compares with
        // the same value later. With A at (1,0,0) and B at (3,0,0), both unrotated, it is (2,0,0).
        // Moving both pieces together leaves it unchanged, so only relative movement counts as
        // drift.
        link.restOffset =
            Mat44Mul(GetPieceInitialTransform(b), Mat44InverseRigid(GetPieceInitialTransform(a))).r[3];
    }
    if (desc.progressive == 2) {
        // The substitute table: the data's own records, then one stabiliser per counted link, found by the
        // link's key as its second index entry.
        ownConstraintCount_ = static_cast<int32_t>(records.size());
        // TearDownProgressive moves this copy back, so flags changed on the records in the
        // meantime are dropped together with the substitute table.
        savedConstraints_ = data_->constraints;
        oxPhysDataTable substitute = data_->constraints;
        std::vector<oxPhysConstraintParams> params;
        if (oxPhysDataExtra* extra = data_->GetExtra()) {
            savedParams_ = extra->constraintParams;
            params = extra->constraintParams;
        }
        // Parameters are looked up by record number, so the list is padded to one entry per own
        // record before the stabilisers' entries follow. With 5 records and 3 parameters it grows
        // to 5, and stabiliser 0 lands at 5, the same number as its record.
        params.resize(static_cast<size_t>(ownConstraintCount_));
        stabilisers_.assign(entries.size(), Stabiliser{});
        for (size_t j = 0; j < entries.size(); ++j) {
            const oxPhysDataIndexEntry& e = data_->constraints.index[entries[j]];
            const uint16_t record = static_cast<uint16_t>(ownConstraintCount_ + static_cast<int32_t>(j));
            substitute.records.push_back(
                {PhysStabiliserKey(static_cast<int32_t>(j)), 0, kBreakRecordStabiliser});
            // Appended behind the data's own entries under the link's name, so a search by that
            // name meets the link first and its stabiliser second. SetStabiliserBroken relies on
            // this order.
            substitute.index.push_back({e.name, record, 0, e.pieceA, e.pieceB});
            oxPhysConstraintParams p;
            p.threshold = kStabiliserThreshold;
            p.kind = 10;
            params.push_back(p);
            // The pivot: per axis the middle of the overlap of the two pieces' boxes where they start.
            Stabiliser& s = stabilisers_[j];
            s.pieceA = e.pieceA < count ? e.pieceA : -1;
            s.pieceB = e.pieceB < count ? e.pieceB : -1;
            // Starts as an unlimited box that each piece's box then cuts down. Boxes spanning 0 to
            // 2 and 1.5 to 4 on x leave 1.5 to 2, middle 1.75. If they do not touch, as with 0 to
            // 1 and 2 to 3, lo is 2 and hi is 1, and the middle 1.5 lies in the gap.
            Vec4 lo{-kStressBoxLimit, -kStressBoxLimit, -kStressBoxLimit, 1},
                hi{kStressBoxLimit, kStressBoxLimit, kStressBoxLimit, 1};
            bool any = false;
            for (int32_t piece : {s.pieceA, s.pieceB}) {
                if (piece < 0 || !pieces_[static_cast<size_t>(piece)].shape) continue;
                kit::Vector4 min, max;
                pieces_[static_cast<size_t>(piece)].shape->GetAabb(PhysToKit(GetPieceInitialTransform(piece)),
                                                                   min, max);
                lo = {std::max(lo.x, min.x), std::max(lo.y, min.y), std::max(lo.z, min.z), 1};
                hi = {std::min(hi.x, max.x), std::min(hi.y, max.y), std::min(hi.z, max.z), 1};
                any = true;
            }
            const Vec4 pivot = any ? Vec4{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 1}
                                   : Vec4{0, 0, 0, 1};
            // The pivot is stored in the frame of piece A, or of piece B when A is absent or has
            // no shape. SyncStabilisers has to read it back through the same piece, hence the
            // flag.
            s.pivotInB = s.pieceA < 0 || !pieces_[static_cast<size_t>(s.pieceA)].shape;
            const int32_t frame = s.pivotInB ? s.pieceB : s.pieceA;
            s.pivot = MatrixTransformPoint(pivot, Mat44InverseRigid(GetPieceInitialTransform(frame)));
        }
        data_->constraints = std::move(substitute);
        if (oxPhysDataExtra* extra = data_->GetExtra()) extra->constraintParams = std::move(params);
        stabilised_ = true;
    }
    activeHead_ = activeTail_ = nullptr;
    // A stiffer object judges its links sooner: stiffness 0.5 gives 0.05 seconds, stiffness 1
    // gives 0. The tolerance is kept squared so that the drift test needs no square root.
    delay_ = (1.0f - desc.stiffness) * 0.1f;
    toleranceSq_ = desc.tolerance * desc.tolerance;
    return true;
}

// The list ends are cleared before breakLinks_, whose elements they point at, and the joints are
// released before stabilisers_, which holds the references to them. Without stabilisers the
// constraint table was not replaced, so the function stops early.
void oxPhysControllerBreakable::TearDownProgressive() {
    if (breakageListener_) {
        RemoveListener(breakageListener_.get());
        breakageListener_.reset();
    }
    activeHead_ = activeTail_ = nullptr;
    breakLinks_.clear();
    if (!stabilised_) return;
    ReleaseStabiliserInstances();
    stabilisers_.clear();
    data_->constraints = std::move(savedConstraints_);
    if (oxPhysDataExtra* extra = data_->GetExtra()) extra->constraintParams = std::move(savedParams_);
    savedConstraints_ = {};
    savedParams_.clear();
    stabilised_ = false;
}

// Takes a record number of the substitute table, not a stabiliser index. With 5 own records,
// record 7 is stabiliser 2, and records 0 to 4 give null. Null also means that the joint does not
// exist at the moment.
kit::Constraint* oxPhysControllerBreakable::StabiliserInstance(int32_t record) const {
    const int32_t j = record - ownConstraintCount_;
    if (!stabilised_ || j < 0 || static_cast<size_t>(j) >= stabilisers_.size()) return nullptr;
    return stabilisers_[static_cast<size_t>(j)].instance;
}

void oxPhysControllerBreakable::ReleaseStabiliserInstances() {
    for (Stabiliser& s : stabilisers_) {
        if (!s.instance) continue;
        // The joint leaves its world before the reference held here is given up, so the pointer is
        // still valid for the removal.
        if (kit::World* world = s.instance->GetWorld()) world->RemoveConstraint(s.instance);
        s.instance->RemoveReference();
        s.instance = nullptr;
    }
}

// Works in three passes whose order matters: mark stabilisers that lie inside one body, limit the
// joints between any two bodies, then create or drop the joints. The last pass acts on the flags
// that the first two leave behind.
void oxPhysControllerBreakable::SyncStabilisers() {
    if (!stabilised_ || !data_) return;
    kit::World* world = RootWorld();
    std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    // Whether each stabiliser is inside one body now.
    for (size_t j = 0; j < stabilisers_.size(); ++j) {
        const Stabiliser& s = stabilisers_[j];
        oxPhysDataRecord& record = records[static_cast<size_t>(ownConstraintCount_) + j];
        const bool internal = GetPieceBody(s.pieceA) == GetPieceBody(s.pieceB);
        record.flags = internal ? record.flags | kBreakRecordInternal : record.flags & ~kBreakRecordInternal;
    }
    // At most two joints stay active between two bodies: scanning the index in order, the third and later
    // lose their stabilisers.
    if (world) {
        struct Pair {
            const kit::Body* a;
            const kit::Body* b;
            int32_t count;
        };
        std::vector<Pair> pairs;
        const std::vector<oxPhysDataIndexEntry> index = data_->constraints.index;
        for (const oxPhysDataIndexEntry& e : index) {
            if (e.record >= records.size()) continue;
            const uint32_t flags = records[e.record].flags;
            // The breakable links themselves take no place in the count; stabilisers and the
            // data's other constraints do, unless they are welded, internal or broken. The flags
            // are read afresh for each entry, so a stabiliser broken earlier in this scan is no
            // longer counted.
            if ((flags & kBreakRecordLink) ||
                (flags & (kBreakRecordWelded | kBreakRecordInternal | kBreakRecordBroken)))
                continue;
            const kit::Body* a = GetPieceBody(e.pieceA < pieces_.size() ? e.pieceA : -1);
            const kit::Body* b = GetPieceBody(e.pieceB < pieces_.size() ? e.pieceB : -1);
            // Ordering the two pointers makes A-B and B-A the same pair.
            if (b < a) std::swap(a, b);
            auto it =
                std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.a == a && p.b == b; });
            if (it == pairs.end()) {
                pairs.push_back({a, b, 1});
                continue;
            }
            if (++it->count >= 3) SetStabiliserBroken(e.name, world, true);
        }
    }
    for (size_t j = 0; j < stabilisers_.size(); ++j) {
        Stabiliser& s = stabilisers_[j];
        const uint32_t flags = records[static_cast<size_t>(ownConstraintCount_) + j].flags;
        kit::Body* a = GetPieceBody(s.pieceA);
        kit::Body* b = GetPieceBody(s.pieceB);
        const bool holds =
            world && (a || b) && !(flags & (kBreakRecordBroken | kBreakRecordWelded | kBreakRecordInternal));
        // A joint stays tied to the two bodies it was made for. When regrouping has given either
        // piece another body, the old joint is dropped here and, if it should still hold, made
        // anew below.
        if (s.instance && (!holds || s.instance->GetBodyA() != a || s.instance->GetBodyB() != b)) {
            if (kit::World* w = s.instance->GetWorld()) w->RemoveConstraint(s.instance);
            s.instance->RemoveReference();
            s.instance = nullptr;
        }
        if (!holds) continue;
        if (!s.instance) {
            // Using the piece's present transform puts the new joint where the pieces are now, not
            // where they started.
            const Vec4 pivot =
                MatrixTransformPoint(s.pivot, GetPieceTransform(s.pivotInB ? s.pieceB : s.pieceA));
            s.instance = kit::Constraint::CreateBallAndSocket(a, b, PhysToKit(pivot));
            if (!s.instance) continue;
            s.instance->MakeBreakable(kStabiliserThreshold, true,
                                      static_cast<uint32_t>(ownConstraintCount_ + static_cast<int32_t>(j)));
            s.instance->SetPriority(1);
        }
        // A joint whose bodies are not both in a world yet is kept unadded, and a later call adds
        // it. A missing body does not stand in the way.
        if (!s.instance->GetWorld() && (!a || a->GetWorld()) && (!b || b->GetWorld()))
            world->AddConstraint(s.instance);
    }
}

// Acts on the second index entry with this key, the stabiliser's; the first is the link's own and
// is skipped. A key with a single entry changes nothing, so SyncStabilisers can pass the name of
// any constraint. Clearing the changed flag keeps SettleChangedRecords from visiting the record.
void oxPhysControllerBreakable::SetStabiliserBroken(uint64_t key, kit::World* world, bool broken) {
    if (!stabilised_ || !data_) return;
    bool first = true;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index) {
        if (e.name != key) continue;
        if (first) {
            first = false;
            continue;
        }
        if (e.record >= data_->constraints.records.size()) return;
        oxPhysDataRecord& record = data_->constraints.records[e.record];
        SetLinkBroken(record, world, broken);
        record.flags &= ~kBreakRecordChanged;
        return;
    }
}

// The link must be on the list. One with both pointers null is taken for the sole member, so
// passing an unlisted link would empty the list. Its next pointer is cleared, so a loop that
// unlists has to read it beforehand.
void oxPhysControllerBreakable::Unlist(oxPhysBreakableLink& link) {
    if (link.prev)
        link.prev->next = link.next;
    else
        activeHead_ = link.next;
    if (link.next)
        link.next->prev = link.prev;
    else
        activeTail_ = link.prev;
    link.next = link.prev = nullptr;
}

void oxPhysControllerBreakable::StressLink(const kit::Constraint* constraint) {
    if (!data_ || detached_ || !constraint || breakLinks_.empty()) return;
    const std::vector<oxPhysDataRecord>& records = data_->constraints.records;
    size_t r = 0;
    while (r < records.size() && data_->RecordObject(records[r]) != constraint)
        ++r;
    if (r == records.size() || !IsStressCountedLink(records[r].flags)) return;
    // breakLinks_ is keyed by the index entry's name, so that name is preferred; the record's own
    // name serves when no entry refers to the record.
    uint64_t key = records[r].name;
    for (const oxPhysDataIndexEntry& e : data_->constraints.index)
        if (e.record == r) {
            key = e.name;
            break;
        }
    oxPhysBreakableLink* link = nullptr;
    for (oxPhysBreakableLink* l = activeHead_; l && !link; l = l->next)
        if (l->constraintKey == key) link = l;
    if (!link) {
        for (oxPhysBreakableLink& l : breakLinks_)
            if (l.constraintKey == key) link = &l;
        if (!link) return;
        link->prev = activeTail_;
        link->next = nullptr;
        if (activeTail_)
            activeTail_->next = link;
        else
            activeHead_ = link;
        activeTail_ = link;
    }
    // A link already listed gets the full delay again without being appended twice. This also puts
    // a healed link, whose timer was set to the largest float, back under judgement.
    link->stressTimer = delay_;
    OnLinkStressed(records[r]);
    if (stabilised_) return;
    // Without stabilisers the parting pieces may only go a little faster than they go now.
    for (uint64_t pieceKey : {link->keyA, link->keyB}) {
        kit::Body* body = GetPieceBody(FindPieceIndex(pieceKey));
        if (!body) continue;
        // The cap is the present speed plus 0.1, so a body moving at (3,4,0) is held to 5.1; for
        // spin the margin is 0.5.
        body->SetMaxLinearSpeed(StressSpeedOf(PhysFromKit(body->GetLinearVelocity(), 0)) +
                                kStressLinearMargin);
        body->SetMaxAngularSpeed(StressSpeedOf(PhysFromKit(body->GetAngularVelocity(), 0)) +
                                 kStressAngularMargin);
    }
}

void oxPhysControllerBreakable::UpdateStressedLinks(float step) {
    if (!breakageListener_ || !RootWorld()) return;
    kit::World* world = RootWorld();
    for (oxPhysBreakableLink* link = activeHead_; link;) {
        oxPhysBreakableLink* next = link->next;
        // The timer is judged one update after it drops below zero. With a delay of 0.05 and steps
        // of 0.02 it goes to 0.03, 0.01 and -0.01, and the fourth update decides.
        if (link->stressTimer >= 0.0f) {
            link->stressTimer -= step;
            link = next;
            continue;
        }
        int32_t r = -1;
        if (!data_->FindConstraintByHash(link->constraintKey, r)) {
            Unlist(*link);
            link = next;
            continue;
        }
        oxPhysDataRecord& record = data_->constraints.records[static_cast<size_t>(r)];
        const int32_t a = FindPieceIndex(link->keyA);
        const int32_t b = FindPieceIndex(link->keyB);
        // The caps set by StressLink are lifted whatever the verdict turns out to be.
        if (!stabilised_) {
            for (int32_t piece : {a, b})
                if (kit::Body* body = GetPieceBody(piece)) {
                    body->SetMaxLinearSpeed(kFreeSpeed);
                    body->SetMaxAngularSpeed(kFreeSpeed);
                }
        }
        const Vec4 now = Mat44Mul(GetPieceTransform(b), Mat44InverseRigid(GetPieceTransform(a))).r[3];
        const Vec4 d{now.x - link->restOffset.x, now.y - link->restOffset.y, now.z - link->restOffset.z,
                     now.w - link->restOffset.w};
        const float drift = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
        // With a tolerance of 0.1 the limit is 0.01: a shift of (0.06,0.06,0) gives 0.0072 and
        // heals, (0.1,0.05,0) gives 0.0125 and breaks. Drift exactly at the limit heals.
        if (drift <= toleranceSq_) {
            // Healed: whole again, and listed until the next reset with a timer that never runs out.
            SetLinkBroken(record, world, false);
            record.flags &= ~kBreakRecordChanged;
            link->stressTimer = std::numeric_limits<float>::max();
            OnLinkHealed(record);
        } else {
            // The stabiliser has to break along with its link, or its joint would go on holding
            // the pieces. The break is merely flagged here; Update sends the event in phase 2
            // through ReportFinalBreaks.
            SetStabiliserBroken(link->constraintKey, world, true);
            record.flags |= kBreakRecordFinal;
            breakState |= kBreakStateFinalBreaks;
            Unlist(*link);
        }
        link = next;
    }
}

void oxPhysControllerBreakable::ReportFinalBreaks() {
    for (oxPhysDataRecord& record : data_->constraints.records) {
        if (!(record.flags & kBreakRecordFinal)) continue;
        record.flags &= ~kBreakRecordFinal;
        PhysDispatchLinkEvent(*this, record, static_cast<kit::Constraint*>(data_->RecordObject(record)),
                              false);
        // Tested after the event has gone out, so a link mended while the event was handled is not
        // settled.
        if (record.flags & kBreakRecordBroken) OnLinkSettled(record);
    }
}

// Covers every listed link, including the healed ones that stay listed, and leaves list and timers
// as they are.
void oxPhysControllerBreakable::BreakStressedLinks(kit::World* world) {
    for (oxPhysBreakableLink* link = activeHead_; link; link = link->next) {
        int32_t r = -1;
        if (data_ && data_->FindConstraintByHash(link->constraintKey, r))
            SetLinkBroken(data_->constraints.records[static_cast<size_t>(r)], world, true);
    }
}

void oxPhysControllerBreakable::ClearStressedLinks() {
    // Ends because Unlist moves activeHead_ to the next link each time.
    while (activeHead_)
        Unlist(*activeHead_);
}
