// Breakable objects against the rigid-body library's own breakable joints. A frame: 20 objects of 64
// pieces (8 x 8 boxes, each held to its right and lower neighbour), one impact on each, the world step and
// the controllers' three phases; against the same pieces on fixed joints that break past an impulse
// threshold, stepped by the library. A regroup: breaking or mending one link and rebuilding the object's
// bodies, against a union-find over the same links that makes a fresh compound shape per group. The heap
// blocks a warm regroup takes are counted. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <numeric>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/breakables/breakable.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"

namespace {

// Builds the same grid of pieces for the breakable controller and for Bullet, then times whole
// frames and single regroupings on each side. `BreakableObject` fills an `oxPhysData` with records
// over kit bodies and links and creates its controller on it; `BulletObjects` holds the
// counterpart scene. A frame pushes piece 32 of each object, steps the world and, for the
// controllers, runs the three phases. A regroup toggles the first link and counts heap blocks per
// iteration. The constants are shared by both sides, so a change to the grid keeps them
// comparable: 20 x 64 = 1,280 pieces.
constexpr int kObjects = 20;
constexpr int kSide = 8;
constexpr int kPieces = kSide * kSide;
constexpr float kStep = 1.0f / 60.0f;
// Half the edge of a piece. Centres are 2 x 0.25 = 0.5 apart, so neighbours touch face to face and
// an object is 4 units wide, well inside the 10 units between objects.
constexpr float kHalf = 0.25f;
// Strong enough that the frame's impacts are solved without breaking anything: every frame costs the same.
constexpr float kThreshold = 1e6f;

// Ties the physics library's lifetime to a scope. The benchmarks declare it before they create a
// world, so `Term` runs after the world has been released.
struct Library {
    Library() { g_oxPhys.Init(); }
    ~Library() { g_oxPhys.Term(); }
};

// One object's physics data over kit bodies and links.
class BreakableObject {
  public:
    // With `lists`, each piece's shape is a convex list of two boxes, its upper and lower half; with
    // `joints`, the first row's pieces are also held to their right neighbours by ordinary fixed joints.
    BreakableObject(kit::World* world, float offset, bool lists = false, bool joints = false) {
        // One shape serves all 64 pieces. The reference from its creation belongs to this object
        // and is released in the destructor.
        shape_ = kit::CreateBox({kHalf, kHalf, kHalf, 0}, 0);
        if (lists) {
            // Two boxes of half height 0.125, centred at +0.125 and -0.125, together span -0.25 to
            // 0.25, the same space as the single box they replace.
            kit::Shape* half = kit::CreateBox({kHalf, kHalf / 2, kHalf, 0}, 0);
            kit::Shape* halves[2] = {
                kit::CreateConvexTransformShape(half, kit::Transform::Translation(0, kHalf / 2, 0)),
                kit::CreateConvexTransformShape(half, kit::Transform::Translation(0, -kHalf / 2, 0))};
            shape_->RemoveReference();
            shape_ = kit::CreateConvexList(halves, nullptr, 2);
            // Drops the creation references once the list has been built, which leaves `shape_` as
            // the one reference this object has to release.
            for (kit::Shape* h : halves)
                h->RemoveReference();
            half->RemoveReference();
        }
        for (int i = 0; i < kPieces; ++i) {
            // The remainder gives the column and the quotient the row: piece 9 is in column 1, row
            // 1, at x = offset + 0.5 and y = 10.5.
            const float x = offset + static_cast<float>(i % kSide) * 2 * kHalf;
            const float y = 10.0f + static_cast<float>(i / kSide) * 2 * kHalf;
            kit::BodyInfo info;
            info.shape = shape_;
            info.mass = 1;
            info.transform = kit::Transform::Translation(x, y, 0);
            kit::Body* body = kit::Body::Create(info);
            body->SetProperty(kPhysPropertyController, 0);
            bodies_.push_back(body);
            objects_.push_back(body);
            // Keys follow the piece number. `BM_BreakableFrame` builds the same key to name the
            // piece it hits, so the base 0x1000 must match there.
            const uint64_t key = 0x1000 + static_cast<uint64_t>(i);
            // The object number is one-based, because the size is read after the push: piece 0
            // gets 1 and piece 63 gets 64. The index entry below uses the zero-based record number
            // instead.
            data.bodies.records.push_back({key, static_cast<uint32_t>(objects_.size()), 0});
            data.bodies.index.push_back({key, static_cast<uint16_t>(i), 0});
            // Repeats the body's position and mass, so the two descriptions have to change
            // together. The inertia is that of a cube with mass 1 and edge 0.5: (0.25 + 0.25) / 12
            // = 0.0417 on the diagonal.
            oxPhysBodyInitState state;
            state.transform[12] = x;
            state.transform[13] = y;
            state.mass = 1;
            state.inertia[0] = state.inertia[5] = state.inertia[10] = 0.0417f;
            extra.bodyStates.push_back(state);
        }
        // Runs after all the bodies exist, since a link reaches ahead to piece i + 8. The tests
        // leave out the last column and the last row, giving 56 + 56 = 112 links; the first joins
        // pieces 0 and 1.
        for (int i = 0; i < kPieces; ++i) {
            if (i % kSide + 1 < kSide) AddLink(i, i + 1);
            if (i + kSide < kPieces) AddLink(i, i + kSide);
        }
        // Adds 7 joints along the first row, from 0-1 to 6-7. They come after the links, so their
        // records are 112 to 118 and the link records keep their numbers.
        for (int i = 0; joints && i + 1 < kSide; ++i)
            AddJoint(i, i + 1);
        data.hash = 0xBE7C;
        data.extra = &extra;
        data.hasExtra = 1;
        // The pointer is taken after the last push, as a growing vector would move its storage.
        // Nothing may be added to `objects_` from here on. `data` also points at the member
        // `extra`, so the object must stay at its address; the frame benchmark keeps each one
        // behind a `unique_ptr`.
        data.objects = objects_.data();
        data.objectCount = static_cast<uint32_t>(objects_.size());
        controller.Create(&data, 0, oxPhysBreakableDesc{});
        controller.AddToWorld(world);
    }
    // The controller is detached first, while the bodies, constraints and pointer table still
    // exist. Waiting for its own destructor would be too late, because the private vectors are
    // declared after it and are destroyed earlier. Constraints are then released before the bodies
    // they join, and the shape last.
    ~BreakableObject() {
        controller.Detach();
        for (kit::Constraint* c : links_)
            c->RemoveReference();
        for (kit::Body* b : bodies_)
            b->RemoveReference();
        shape_->RemoveReference();
    }
    // Key of constraint record i. Links and ordinary joints share this numbering, and `LinkKey(0)`
    // is the link between pieces 0 and 1 that the regroup benchmark toggles.
    uint64_t LinkKey(int i) const { return 0x2000 + static_cast<uint64_t>(i); }

    oxPhysData data;
    oxPhysDataExtra extra;
    oxPhysControllerBreakable controller;

  private:
    // Creates the constraint, its record, its index entry and its parameters together, so that
    // `constraintParams` stays parallel to the records. The pivot is the centre of piece `a`.
    void AddLink(int a, int b) {
        kit::Constraint* c = kit::Constraint::CreateBallAndSocket(
            bodies_[static_cast<size_t>(a)], bodies_[static_cast<size_t>(b)],
            bodies_[static_cast<size_t>(a)]->GetPosition());
        // The threshold is given to the kit constraint here and again in the parameters below; the
        // two must agree.
        c->MakeBreakable(kThreshold, true, 0);
        links_.push_back(c);
        objects_.push_back(c);
        // The size before the push is the number of the new record: the third link gets key 0x2002
        // and record 2.
        const uint64_t key = LinkKey(static_cast<int>(data.constraints.records.size()));
        const uint16_t record = static_cast<uint16_t>(data.constraints.records.size());
        data.constraints.records.push_back({key, static_cast<uint32_t>(objects_.size()), kBreakRecordLink});
        data.constraints.index.push_back({key, record, 0});
        oxPhysConstraintParams params;
        params.threshold = kThreshold;
        extra.constraintParams.push_back(params);
    }

    // Like `AddLink`, but the constraint is not made breakable and its record lacks the link flag.
    // It still adds a parameter entry, which keeps that list in step with the records. The frame
    // sits on the shared face: for pieces 0 and 1, x = offset + 0.25, midway between their
    // centres.
    void AddJoint(int a, int b) {
        kit::Constraint* c = kit::Constraint::CreateFixed(
            bodies_[static_cast<size_t>(a)], bodies_[static_cast<size_t>(b)],
            kit::Transform::Translation(bodies_[static_cast<size_t>(a)]->GetPosition().x + kHalf,
                                        bodies_[static_cast<size_t>(a)]->GetPosition().y, 0));
        links_.push_back(c);
        objects_.push_back(c);
        const uint64_t key = LinkKey(static_cast<int>(data.constraints.records.size()));
        const uint16_t record = static_cast<uint16_t>(data.constraints.records.size());
        data.constraints.records.push_back({key, static_cast<uint32_t>(objects_.size()), 0});
        data.constraints.index.push_back({key, record, 0});
        extra.constraintParams.push_back(oxPhysConstraintParams{});
    }

    kit::Shape* shape_ = nullptr;
    // These two vectors hold the references the destructor releases, with the ordinary joints in
    // `links_` as well. `objects_` repeats the same pointers without a reference of its own,
    // bodies first and then constraints, in the order the records number them.
    std::vector<kit::Body*> bodies_;
    std::vector<kit::Constraint*> links_;
    std::vector<void*> objects_;
};

// Runs phases 0, 1 and 2 in that order. The frame benchmark calls it after the world step; the
// regroup benchmark calls it with no step at all, straight after a link was changed.
void Phases(oxPhysController& controller) {
    oxPhysStepInfo step;
    step.stepTime = kStep;
    for (uint32_t phase = 0; phase < 3; ++phase)
        controller.Update(phase, step, 0);
}

void BM_BreakableFrame(benchmark::State& state) {
    Library library;
    kit::World* world = kit::World::Create(kit::WorldInfo{{0, 0, 0, 0}});
    {
        // The inner block destroys the objects, and with them their controllers and bodies, before
        // the world's reference is released below.
        std::vector<std::unique_ptr<BreakableObject>> objects;
        for (int i = 0; i < kObjects; ++i)
            objects.push_back(std::make_unique<BreakableObject>(world, static_cast<float>(i) * 10.0f));
        float sign = 1;
        for (auto _ : state) {
            for (auto& o : objects) {
                // Piece 32 is in column 0, row 4. Its position is read again each frame because
                // the object moves, and row 3 of the transform holds the translation.
                const Vec4 at = o->controller.GetPieceTransform(kPieces / 2).r[3];
                o->controller.ApplyImpulseAtHit({0, sign * 2.0f, 0, 0}, {0x1000 + kPieces / 2, at});
            }
            world->Step(kStep);
            for (auto& o : objects)
                Phases(o->controller);
            // Turning the impulse round each frame makes the pushes cancel in pairs, so speed does
            // not build up over a long run.
            sign = -sign;
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    }
    world->RemoveReference();
}

// The same pieces, each link a fixed joint of the library that breaks past the threshold.
struct BulletObjects {
    BulletObjects() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity(btVector3(0, 0, 0));
        for (int o = 0; o < kObjects; ++o) {
            // Number of the object's first piece in the shared list, which turns local piece
            // numbers into list positions: object 3 starts at 192.
            const size_t first = bodies.size();
            for (int i = 0; i < kPieces; ++i) {
                btTransform t;
                t.setIdentity();
                t.setOrigin(
                    btVector3(static_cast<float>(o) * 10.0f + static_cast<float>(i % kSide) * 2 * kHalf,
                              10.0f + static_cast<float>(i / kSide) * 2 * kHalf, 0));
                btVector3 inertia;
                box.calculateLocalInertia(1, inertia);
                auto motion = std::make_unique<btDefaultMotionState>(t);
                auto body = std::make_unique<btRigidBody>(1, motion.get(), &box, inertia);
                world.addRigidBody(body.get());
                motions.push_back(std::move(motion));
                bodies.push_back(std::move(body));
            }
            auto link = [&](size_t a, size_t b) {
                btTransform fa, fb;
                fa.setIdentity();
                fb.setIdentity();
                // Frame A lies at the centre of `a`, so frame B must name the same point as seen
                // from `b`. The bodies start unrotated, so the world offset is also the local one:
                // for a right-hand neighbour it is (-0.5, 0, 0).
                fb.setOrigin(bodies[a]->getWorldTransform().getOrigin() -
                             bodies[b]->getWorldTransform().getOrigin());
                auto joint = std::make_unique<btFixedConstraint>(*bodies[a], *bodies[b], fa, fb);
                joint->setBreakingImpulseThreshold(kThreshold);
                // The `true` turns off collision between the two joined bodies, which touch from
                // the start.
                world.addConstraint(joint.get(), true);
                joints.push_back(std::move(joint));
            };
            for (int i = 0; i < kPieces; ++i) {
                if (i % kSide + 1 < kSide)
                    link(first + static_cast<size_t>(i), first + static_cast<size_t>(i) + 1);
                if (i + kSide < kPieces)
                    link(first + static_cast<size_t>(i), first + static_cast<size_t>(i + kSide));
            }
        }
    }
    // The world holds raw pointers, and the joints, bodies and shape are declared after it and so
    // destroyed before it. They are taken out here while all of them still exist, joints before
    // the bodies they refer to.
    ~BulletObjects() {
        for (auto& j : joints)
            world.removeConstraint(j.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    // The order of these members matters: the world is constructed with pointers to the four above
    // it, and the dispatcher with a pointer to the configuration.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape box{btVector3(kHalf, kHalf, kHalf)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btFixedConstraint>> joints;
};

void BM_BulletFixedJointsFrame(benchmark::State& state) {
    BulletObjects scene;
    float sign = 1;
    for (auto _ : state) {
        for (int o = 0; o < kObjects; ++o) {
            btRigidBody& body = *scene.bodies[static_cast<size_t>(o * kPieces + kPieces / 2)];
            // Bullet puts slow bodies to sleep and an impulse alone does not wake them, so the
            // body is activated first.
            body.activate();
            // A relative position of zero applies the impulse at the centre of mass, which adds no
            // spin to the piece.
            body.applyImpulse(btVector3(0, sign * 2.0f, 0), btVector3(0, 0, 0));
        }
        // With 0 substeps Bullet takes a single step of exactly the time passed in, with no
        // accumulation or interpolation, so each iteration costs one step.
        scene.world.stepSimulation(kStep, 0, kStep);
        sign = -sign;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// One link broken, then mended, alternately: each iteration rebuilds the object's bodies. The argument 1:
// pieces whose shapes are convex lists; 2: ordinary joints besides the links, moved onto the new bodies.
void BM_BreakableRegroup(benchmark::State& state) {
    Library library;
    kit::World* world = kit::World::Create(kit::WorldInfo{{0, 0, 0, 0}});
    {
        // Argument 0 leaves both options off; 1 selects the lists and 2 the joints.
        BreakableObject object(world, 0, state.range(0) == 1, state.range(0) == 2);
        bool broken = false;
        // Warm: both shapes of the object have been built once.
        for (int i = 0; i < 4; ++i) {
            // Four toggles break and mend the link twice and end with it mended, so the first
            // timed iteration is a break.
            broken = !broken;
            object.controller.SetLinkBrokenByKey(world, object.LinkKey(0), broken);
            Phases(object.controller);
        }
        // The baseline is taken after set-up and warm-up, so those blocks are not counted.
        // Dividing by the iterations averages breaks and mends together.
        const uint64_t before = bench::MallocCount();
        for (auto _ : state) {
            broken = !broken;
            object.controller.SetLinkBrokenByKey(world, object.LinkKey(0), broken);
            Phases(object.controller);
        }
        state.counters["mallocs_per_regroup"] =
            static_cast<double>(bench::MallocCount() - before) / static_cast<double>(state.iterations());
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    }
    world->RemoveReference();
}

// A union-find over the same links, and a fresh compound shape for every group of more than one piece
// (argument 1: each piece a compound of its two halves; 2: as 0, the library's joints need no rebuilding).
void BM_UnionFindCompounds(benchmark::State& state) {
    btBoxShape whole(btVector3(kHalf, kHalf, kHalf));
    btBoxShape half(btVector3(kHalf, kHalf / 2, kHalf));
    btCompoundShape halves(true, 2);
    // The children are held by pointer and not owned by the compound; `half` is declared earlier
    // and so outlives it.
    halves.addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0, kHalf / 2, 0)), &half);
    halves.addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0, -kHalf / 2, 0)), &half);
    btCollisionShape& box = state.range(0) == 1 ? static_cast<btCollisionShape&>(halves) : whole;
    std::vector<std::pair<int, int>> links;
    // Lists the links in the same order as `BreakableObject`, so link 0 joins pieces 0 and 1 here
    // too.
    for (int i = 0; i < kPieces; ++i) {
        if (i % kSide + 1 < kSide) links.emplace_back(i, i + 1);
        if (i + kSide < kPieces) links.emplace_back(i, i + kSide);
    }
    bool broken = false;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        broken = !broken;
        std::vector<int> parent(kPieces);
        std::iota(parent.begin(), parent.end(), 0);
        // Finds a group's root and shortens the path on the way by pointing each visited piece at
        // its grandparent. With 0 -> 1 -> 2 -> 3, a search from 0 sets the parent of 0 to 2, steps
        // to 2 and then reaches the root 3.
        auto find = [&](int x) {
            while (parent[static_cast<size_t>(x)] != x)
                x = parent[static_cast<size_t>(x)] =
                    parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
            return x;
        };
        // A broken link 0 is left out by starting at 1. Pieces 0 and 1 stay connected through 8
        // and 9, so there is one group of 64 either way. Joining two pieces that already share a
        // root writes the root to itself and changes nothing.
        for (size_t l = broken ? 1 : 0; l < links.size(); ++l)
            parent[static_cast<size_t>(find(links[l].first))] = find(links[l].second);
        std::vector<std::unique_ptr<btCompoundShape>> compounds(kPieces);
        for (int i = 0; i < kPieces; ++i) {
            // The slot is chosen by the group's root and filled when its first piece arrives;
            // slots of pieces that are not roots stay null. Room for all 64 children is reserved
            // at once, so adding them does not grow the child list.
            std::unique_ptr<btCompoundShape>& c = compounds[static_cast<size_t>(find(i))];
            if (!c) c = std::make_unique<btCompoundShape>(true, kPieces);
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(static_cast<float>(i % kSide) * 2 * kHalf,
                                  static_cast<float>(i / kSide) * 2 * kHalf, 0));
            c->addChildShape(t, &box);
        }
        // The compounds and the parent table go out of scope at the end of the iteration, so
        // freeing them is part of the measured time.
        benchmark::DoNotOptimize(compounds.data());
    }
    state.counters["mallocs_per_regroup"] =
        static_cast<double>(bench::MallocCount() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_BreakableFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulletFixedJointsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// Both regroup benchmarks take the same three arguments, so each variant has its counterpart.
BENCHMARK(BM_BreakableRegroup)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_UnionFindCompounds)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each inner list pairs a controller benchmark with its Bullet counterpart; the names repeat
    // those of the functions registered above.
    bench::RunBothSettings({{"BM_BreakableFrame", "BM_BulletFixedJointsFrame"},
                            {"BM_BreakableRegroup", "BM_UnionFindCompounds"}});
    benchmark::Shutdown();
    return 0;
}
