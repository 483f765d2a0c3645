// The breakable controller's solve: impacts recorded from contact events and the link forces they
// cause, and the controller's update in each phase of the step.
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
using breakable_internal::IsCountedLink;
using breakable_internal::kNoPieceGroup;

namespace {

// Turns hits on the object into broken links and new bodies. Accepted contact events and impulses
// given to ApplyImpulseAtHit are stored on the pieces as pending velocity changes, with a bit
// raised in breakState. In phase 2 Update has SolveImpacts run them through the shared solver,
// group by group, and mark the links that give way; it then rebuilds the bodies and lets
// SettleChangedRecords report what changed. The breakState bits order all this: once impacts are
// solved, no more are recorded until phase 0 clears the bit.
constexpr float kImpulseFloor = 1e-8f;
constexpr float kInertiaRatioFloor = 0.15f;
constexpr float kInertiaFloor = 0.00015f;
// Scales each link's break threshold for the impact solver: a threshold of 100 becomes 25 there.
constexpr float kLinkStrengthFactor = 0.25f;

// Inertia moments with the impact model's floors: each below 0.15 of the largest is raised to it, then
// anything below 0.00015 to that.
Vec4 FlooredInertia(const Vec4& inertia) {
    const float largest = std::max({inertia.x, inertia.y, inertia.z});
    float v[3] = {inertia.x, inertia.y, inertia.z};
    for (float& x : v) {
        // Moments (10,1,4) become (10,1.5,4), since 0.15 of the largest is 1.5. The second floor
        // matters when all are tiny or zero: it keeps every moment positive, so PieceModel can
        // divide by it.
        x = std::max(x, kInertiaRatioFloor * largest);
        x = std::max(x, kInertiaFloor);
    }
    return {v[0], v[1], v[2], 0};
}

}  // namespace

// ---- Impacts ---------------------------------------------------------------------------------------------

oxPhysImpulseBody oxPhysControllerBreakable::PieceModel(int32_t index) const {
    ZORVA_ASSERT(index >= 0 && static_cast<size_t>(index) < pieces_.size(), "piece %d of %zu", index,
                 pieces_.size());
    const oxPhysBreakablePiece& piece = pieces_[static_cast<size_t>(index)];
    const Mat44 world = GetPieceTransform(index);
    oxPhysImpulseBody model;
    model.center = MatrixTransformPoint(piece.centreOfMass, world);
    // Written as !(mass > 0) so that a NaN mass is caught too. Such a piece gets zero inverse mass
    // and zero inverse inertia, which means that no impulse moves it.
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
            // Indexing from the address of x reads a vector's components by number, which relies
            // on x, y and z lying next to each other in Vec4. Entry (r,c) sums, over the piece's
            // three axes, component r times component c times the inverse moment.
            float v = 0;
            for (int k = 0; k < 3; ++k)
                v += (&world.r[k].x)[r] * inv[k] * (&world.r[k].x)[c];
            (&model.inverseInertia[r].x)[c] = v;
        }
    return model;
}

// Velocity changes are summed instead of impulses because each impulse acts at its own point. The
// flag on the piece selects its group in SolveImpacts, and the breakState bit makes Update call
// that at all.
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
    // A piece key of 0 stands for the root piece.
    const int32_t index = hit.pieceKey == 0 ? rootPiece_ : FindPieceIndex(hit.pieceKey);
    if (index < 0) return;
    // This condition guards just the recording for the link solver. The body below still receives
    // the impulse when impacts have already been solved in this step or the motion mode is 1.
    if (motionModeWord != 1 && !(breakState & kBreakStateImpactsSolved)) {
        const float jj =
            impulse.x * impulse.x + impulse.y * impulse.y + impulse.z * impulse.z + impulse.w * impulse.w;
        // Compares squared lengths, so impulses up to 0.0001 long are not recorded.
        if (jj > kImpulseFloor) {
            AddPendingImpulse(pieces_[static_cast<size_t>(index)], PieceModel(index), hit.point, impulse);
            breakState |= kBreakStateImpulseAtHit;
        }
    }
    OnPieceImpact(index, impulse, &hit.point, nullptr);
    if (kit::Body* body = GetPieceBody(index)) {
        body->ApplyPointImpulse(PhysToKit(Vec4{impulse.x, impulse.y, impulse.z, 0}), PhysToKit(hit.point));
        body->Activate();
    }
    // Saves every piece's velocities after the impulse has been applied, so they include it. The
    // linear one is taken at the piece's own origin, because pieces sharing a rotating body move
    // at different speeds. Update clears the bit at the end of phase 2.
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
    // The base class handles the event first, and a contact it does not accept is not recorded.
    // For this event kind the data pointer is read as an oxPhysCollisionInfo.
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
    // Inverse mass plus the share that comes from turning the body. For a hit straight through the
    // centre of mass the cross product is zero, so a 2 kg body gives 0.5; an off-centre hit gives
    // more. The direction must have unit length.
    return body.GetInverseMass() + Vec4DotXYZ(rn, i);
}
}  // namespace

void oxPhysControllerBreakable::RecordImpactFromEvent(const oxPhysCollisionInfo& info) {
    if (!info.object || info.object->GetKind() != kit::WorldObject::Kind::kBody) return;
    const auto* body = static_cast<const kit::Body*>(info.object);
    // The event names a body, not a piece, so the child is searched by position (-1) and its key
    // is turned into an index.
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
    // Both factors change sign with the normal, so the test works whichever way the normal points.
    // With the centre of mass at +1 along it and the other body moving at +3, the product is 3,
    // and with the normal reversed (-1)(-3) is 3 again. Parting bodies give a negative product and
    // strength 0.
    const float strength = Vec4DotXYZ(toward, n) * along > 0 ? std::fabs(along) : 0.0f;
    if (!(strength > 0.0f)) return;
    const float inverse =
        InverseEffectiveMass(*body, p, n) + (other ? InverseEffectiveMass(*other, p, n) : 0.0f);
    // Zero when neither side can be moved, as with two fixed bodies; returning here avoids the
    // division by zero below.
    if (!(inverse > 0.0f)) return;
    // The impulse that takes away the whole approach speed, without bounce. Two 2 kg bodies
    // meeting centrally at 3 give 3 / (0.5 + 0.5) = 3. It is worked out from the whole bodies,
    // while the velocity change stored next uses the mass and inertia of the struck piece alone.
    const Vec4 impulse = Vec4Scale(n, along / inverse);
    AddPendingImpulse(pieces_[static_cast<size_t>(index)], PieceModel(index), p, impulse);
}

void oxPhysControllerBreakable::SolveImpacts() {
    oxPhysBreakSolver* solver = g_oxPhys.breakSolver;
    if (breakState & kBreakStateGroupsStale) ComputeGroups(1);
    // One slot per group number and one more at the end for pieces in no group. The loop below
    // stops before that last slot, so those pieces are not solved and their pending values are
    // just cleared at the end.
    std::vector<uint8_t> pendingGroup(pieces_.size() + 1, 0);
    for (const oxPhysBreakablePiece& piece : pieces_)
        if (piece.flags & oxPhysBreakablePiece::kPending)
            pendingGroup[piece.groupBytes[1] == kNoPieceGroup ? pieces_.size() : piece.groupBytes[1]] = 1;
    static bool s_loggedMissing = false;
    // Without a created solver no link can break here, but the clean-up after the loop still drops
    // the pending impacts.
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
            // Solver bodies start at rest, whatever the real motion is, so the links are loaded by
            // the impacts and not by the speed of the object as a whole.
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
            // Links that lie wholly in other groups are passed over before the check for missing
            // solver bodies, so they do not set off the error message.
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
            // The live constraint's threshold wins. The data's parameters are used when there is
            // no live constraint, and if neither exists the threshold is 0.
            float threshold = constraint ? constraint->GetBreakThreshold() : 0.0f;
            if (extra && e.record < extra->constraintParams.size() && !constraint)
                threshold = extra->constraintParams[e.record].threshold;
            connection->threshold = threshold * kLinkStrengthFactor;
            // Remembers which record each connection stands for, so that breaks found by the
            // solver can be written back after the solve.
            solverLinks_.push_back({connection, &record});
        }
        // First pass, with breaking off and all velocities zero. The impact velocities are added
        // only after it, then the bodies are integrated, and the second pass, with breaking on, is
        // the one that can break links.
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
            // A cleared mark on a broken record is how SettleChangedRecords tells an impact break
            // from others. The two state bits have the groups recomputed before they are next used
            // and make Update rebuild the bodies.
            link.record->flags =
                (link.record->flags | kBreakRecordBroken | kBreakRecordChanged) & ~kBreakRecordMark;
            breakState |= kBreakStateGroupsStale | kBreakStateRegroup;
        }
        // Emptied before the connections are released, since its entries point at them.
        solverLinks_.clear();
        solver->ReleaseRows();
        solver->ReleaseConnections();
        solver->ReleaseBodies();
    }
    // Also reaches the pieces the loop left out, and drops the pointers to solver bodies that have
    // been released by now.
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
        // Cleared before the event goes out, so a change made to the record while the event is
        // handled stays marked for the next call.
        record.flags &= ~kBreakRecordChanged;
        if (record.flags & kBreakRecordStabiliser) continue;  // the kit never knew it apart from its link
        // A link the impact solver broke while progressive breakage is on is only stressed: its final
        // break is reported later.
        const bool stressed = progressive && IsCountedLink(record.flags) &&
                              (record.flags & kBreakRecordBroken) && !(record.flags & kBreakRecordMark) &&
                              WantsEvents(kPhysLinkBrokenByImpact);
        PhysDispatchLinkEvent(*this, record, static_cast<kit::Constraint*>(data_->RecordObject(record)),
                              progressive);
        // The flags are read again after the event. A stressed link is not settled here;
        // ReportFinalBreaks does that if its break becomes final.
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
        // Opens the recording of impacts again for the new step.
        breakState &= ~(kBreakStateImpactsSolved | kBreakStateRegrouped);
        return;
    }
    if (phase == 1) {
        // Links judged final here are reported when phase 2 reaches ReportFinalBreaks.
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
        // The bodies are rebuilt before the changes are reported, because StressLink, reached
        // through the listener, caps the speed of the pieces' current bodies. The mode and quality
        // bits are cleared before reporting, so a request raised by a listener meanwhile is still
        // seen by the tests further down.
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
    // A shape key of -1 means that the child is unknown, and it stays -1 if the search below finds
    // nothing.
    int32_t child = shapeKey;
    const kit::Shape* shape = body->GetShape();
    // A tree around a list: the list's children.
    if (shape && shape->GetType() == kit::ShapeType::kBvTree) shape = shape->GetWrapped();
    if (shapeKey == -1 && shape && shape->GetType() != kit::ShapeType::kConvexTransform &&
        shape->GetChildCount() > 0) {
        const kit::Transform t = body->GetTransform();
        // Among the children whose box, grown by 0.2, holds the point, the one with the nearest
        // box centre wins. For boxes 0 to 1 and 1 to 2 on x and a point at 1.1, both qualify; the
        // centres are 0.6 and 0.4 away, so the second is taken.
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
        // A convex-list piece owns a run of the body's children: with bodyChild 3 and 4 children
        // it answers for 3 to 6. An unknown child counts as 0 here.
        if (at >= piece.bodyChild && at < piece.bodyChild + piece.ChildCount()) return PieceKey(i);
    }
    // Everything not claimed by a convex list is looked up in the data by body and child.
    return data_->FindRecord(body, child);
}
