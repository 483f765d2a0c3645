// Recording fakes of what the actor and the hit pipeline ask of the world: banks with an arena, a body of
// parts, an animation component, a life component and an actor world with a scenery pool.
#pragma once

#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_material_modifiers.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {

// The parameter is a non-const reference, so a temporary vector is refused and the node is
// initialised from the caller's own bytes.
inline oxXMBNode Root(std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(image.data(), image.size());
}

// Hands out zeroed heap blocks and frees them at the end; finds kind objects from a table.
class FakeBanks : public CObjectBanks {
  public:
    // Construction hands this object to the global setter and destruction hands it null, so a test
    // keeps one instance alive at a time.
    FakeBanks() { SetObjectBanks(this); }
    ~FakeBanks() override {
        // The registration goes before the blocks do, so nothing that asks for the banks during
        // teardown is given an object whose memory is already freed.
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    // A linear search in insertion order: kind and id must both match, the first of two equal
    // entries wins, and a miss gives null. The bank is ignored, so one table serves all of them.
    void* FindKindObject(const CResourceBank*, uint32_t kind, uint64_t id) override {
        for (const auto& o : objects)
            if (o.kind == kind && o.id == id) return o.object;
        return nullptr;
    }
    // There is no byte budget: a request is refused only while the test holds arenaFull true.
    // Blocks live until this object is destroyed and are then freed raw, so destructors of objects
    // built in them are not run here.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (arenaFull) return nullptr;
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    struct Object {
        uint32_t kind;
        uint64_t id;
        void* object;
    };
    // Bare pointers into what the test owns; unlike blocks, these are not freed by the destructor.
    std::vector<Object> objects;
    std::vector<void*> blocks;
    bool arenaFull = false;
};

class FakeAnim : public oxAnimComponent {
  public:
    // The flag lives outside the object so that it can still be read after the destructor has run.
    // It must therefore outlive the component.
    FakeAnim(uint32_t kind, bool* alive) : oxAnimComponent(kind), alive(alive) { *alive = true; }
    ~FakeAnim() override { *alive = false; }
    // The layer record pointer is kept as given, not copied, so a test can compare it with the
    // memory the caller allocated. The display instance is dropped.
    void Init(const void* skeleton, oxGfxDisplayInstance*, uint32_t layerCount,
              oxAnimLayerRecord* layers) override {
        initSkeleton = skeleton;
        initLayers = layerCount;
        initLayerRecords = layers;
    }
    void Resume() override { ++resumes; }
    void Pause() override { ++pauses; }
    void Update(float dt, oxAnimListener&) override { updates.push_back(dt); }
    void UpdatePose(oxPhysController* body) override { poseBodies.push_back(body); }
    // Answers the flag without resetting it, so a change is reported on each call until the test
    // sets it back to false.
    bool ProcessRequests(void*) override { return changed; }
    const void* CurrentNodeRecord() const override { return nodeRecord; }
    uint64_t CurrentStateId() const override { return 99; }
    // The count comes from layerAnims, not from the layerCount given to Init, and is 0 until a
    // test fills the list. LayerAnimation indexes that list unchecked, so a layer must stay below
    // this count.
    uint32_t LayerCount() const override { return static_cast<uint32_t>(layerAnims.size()); }
    const void* LayerAnimation(uint32_t layer) const override { return layerAnims[layer]; }
    void DropLayerCommand(uint32_t layer) override { dropped.push_back(layer); }

    bool changed = false;
    const void* nodeRecord = nullptr;
    std::vector<const void*> layerAnims;
    std::vector<uint32_t> dropped;

    const void* initSkeleton = nullptr;
    uint32_t initLayers = 0;
    oxAnimLayerRecord* initLayerRecords = nullptr;
    int resumes = 0, pauses = 0;
    std::vector<float> updates;
    std::vector<oxPhysController*> poseBodies;
    bool* alive;
};

// A world with a model of the given sub-instances, a skeleton when asked, and a scenery pool.
// An owner's material modifiers as the post-processing would give them: every call recorded.
class FakeMaterialModifiers : public CMaterialModifierSet {
  public:
    void Activate(CResourceBank*) override { calls.push_back("activate"); }
    void Update() override { calls.push_back("update"); }
    // std::to_string prints a float with six decimals, so index 2 at 0.5 is recorded as "factor 2
    // 0.500000"; expected strings must be written that way.
    void SetFactor(int32_t index, float t) override {
        calls.push_back("factor " + std::to_string(index) + " " + std::to_string(t));
    }
    void SetFactorAll(float t) override { calls.push_back("all " + std::to_string(t)); }
    void Deactivate() override { calls.push_back("deactivate"); }
    int32_t Count() const override { return count; }
    // The text holds no pointer, so the hierarchy is kept beside it for comparison.
    void AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) override {
        calls.push_back("attach");
        attachedTo = hierarchy;
    }
    int32_t count = 0;
    const oxGfxDisplayInstance* attachedTo = nullptr;
    std::vector<std::string> calls;
};

class FakeActorWorld : public CActorWorld {
  public:
    // Each call answers the same member set: a second one replaces the owner's name and the count,
    // while the recorded calls run on. A null name is stored as an empty string, because a
    // std::string can't be assigned from a null pointer.
    CMaterialModifierSet* CreateMaterialModifiers(const char* ownerName, CResourceBank*,
                                                  const oxXMBNode& array) override {
        modifiersOwner = ownerName ? ownerName : "";
        modifiers.count = array.GetArraySize();
        return &modifiers;
    }
    // Only notes the pointer, since the set handed out is a member of this world and is not to be
    // deleted.
    void DestroyMaterialModifiers(CMaterialModifierSet* set) override { destroyedModifiers = set; }
    FakeMaterialModifiers modifiers;
    std::string modifiersOwner;
    CMaterialModifierSet* destroyedModifiers = nullptr;

    FakeActorWorld() { SetActorWorld(this); }
    ~FakeActorWorld() override {
        SetActorWorld(nullptr);
        for (size_t i = 0; i < anims.size(); ++i) {
            // A component whose owner already ran its destructor has a false flag and must not be
            // destroyed twice; its memory is still released here in either case.
            if (animAlive[i]) anims[i]->~FakeAnim();
            ::operator delete(anims[i]);
        }
        for (auto* b : bodies)
            delete b;
        // Goes through scenery and not released: an instance that was given back is in both lists
        // and would otherwise be deleted twice.
        for (auto* s : scenery)
            delete s;
    }

    oxGfxDisplayInstance* CreateDisplayInstance(CActorEntity&, uint32_t) override {
        return hasModel ? &display : nullptr;
    }
    // The address of an int serves as an opaque non-null token, to be compared and not read as a
    // skeleton.
    const void* FindSkeleton(CActorEntity&) override { return hasSkeleton ? &skeleton : nullptr; }
    oxAnimComponent* CreateAnimComponent(CActorEntity&, uint32_t kind) override {
        // In memory the world keeps, as an arena would: the actor runs the destructor at its Term.
        void* memory = ::operator new(sizeof(FakeAnim));
        // The flag is added first because the constructor writes through its address. Both lists
        // grow together, so index i in one belongs to index i in the other, which the destructor
        // relies on.
        animAlive.push_back(false);
        anims.push_back(new (memory) FakeAnim(kind, &animAlive.back()));
        return anims.back();
    }
    oxPhysController* CreateBody(CActorEntity&, int32_t kind) override {
        bodies.push_back(new FakeController(kind));
        return bodies.back();
    }
    // One life object serves every actor, so a second call reads its item into the same object.
    CActorLife* CreateLife(CActorEntity&, const oxXMBNode& item) override {
        life.Read(item);
        return &life;
    }
    void OnAnimNodeChanged(CBehavior&, const void* record, int32_t flag) override {
        nodeChanges.push_back({record, flag});
    }
    void OnAnimStateChanged(CBehavior&, uint64_t id) override { stateChanges.push_back(id); }
    Mat44 TrackBoneMatrix(const void*, uint32_t) override { return trackBone; }
    void OfferScenarioTrigger(int32_t trigger) override { triggers.push_back(trigger); }
    void ForwardTriggerMessage(CMsgEntCustom&) override { ++forwarded; }
    void AddRenderAttachment(oxGfxInstance& sub, const void* attachment) override {
        attachments.push_back({&sub, attachment});
    }
    void RemoveRenderAttachment(oxGfxInstance& sub, const void*) override { detached.push_back(&sub); }
    CFightRulesRef FindFightRules(uint64_t) override { return {fightRules, nullptr}; }
    CFightAnswer FindFightAnswer(CActorEntity&, CEntity&, CDamageDesc&, const void*) override {
        return answer;
    }
    // The two hit types differ only so that a test can tell which of the two calls was made; after
    // both, the later one shows.
    void ApplyGuardBreak(CDamageDesc& hit, const CFightAnswer&) override { hit.hitType = 100; }
    void ApplyLethal(CDamageDesc& hit, const CFightAnswer&) override { hit.hitType = 200; }
    bool SpectrometerOn() override { return spectrometerOn; }
    float SpectrometerValue() override { return spectrometer; }
    void SubmitSubInstances(CActorEntity&, oxGfxDisplayInstance&, oxGfxNode* node) override {
        submitted.push_back(node);
    }
    // The pool is only a counter. From 8, eight takes succeed and the ninth gives null until
    // something is released. Each success builds a new instance, and a released one is not handed
    // out again.
    CSceneryInstance* TakeSceneryInstance() override {
        if (freeScenery == 0) return nullptr;
        --freeScenery;
        scenery.push_back(new CSceneryInstance());
        return scenery.back();
    }
    // The instance stays allocated until the world is destroyed, so a test can still inspect it
    // after its release.
    void ReleaseSceneryInstance(CSceneryInstance* instance) override {
        ++freeScenery;
        released.push_back(instance);
    }
    // Besides recording, this writes the node into the instance. The sphere and reference are
    // copied, so later changes by the caller don't alter the record; the box is dropped.
    void PlaceSceneryInstance(CSceneryInstance& instance, const Sphere& sphere, const Aabb&,
                              const Vec4& reference, oxGfxNode* node) override {
        instance.node = node;
        placements.push_back({&instance, sphere, reference});
    }
    void RegisterInCell(CSceneryInstance& instance, void* cell, const Sphere&, const Aabb&) override {
        cellRegistrations.push_back({&instance, cell});
    }

    struct Placement {
        CSceneryInstance* instance;
        Sphere sphere;
        Vec4 reference;
    };
    std::vector<std::pair<const void*, int32_t>> nodeChanges;
    std::vector<uint64_t> stateChanges;
    Mat44 trackBone = Mat44SetIdentity();
    std::vector<int32_t> triggers;
    size_t forwarded = 0;
    std::vector<std::pair<oxGfxInstance*, const void*>> attachments;
    std::vector<oxGfxInstance*> detached;
    bool hasModel = true;
    bool hasSkeleton = false;
    int skeleton = 0;
    oxGfxDisplayInstance display;
    std::vector<FakeAnim*> anims;
    // A deque because push_back leaves references to its elements valid, and each component holds
    // a pointer to its flag. A std::vector<bool> packs its bits and has no bool to point at.
    std::deque<bool> animAlive;
    std::vector<FakeController*> bodies;
    CActorLife life;
    void* fightRules = nullptr;
    CFightAnswer answer;
    bool spectrometerOn = false;
    float spectrometer = 0.0f;
    std::vector<oxGfxNode*> submitted;
    uint32_t freeScenery = 8;
    std::vector<CSceneryInstance*> scenery;
    std::vector<CSceneryInstance*> released;
    std::vector<Placement> placements;
    std::vector<std::pair<CSceneryInstance*, void*>> cellRegistrations;
};

}  // namespace zorva::test
