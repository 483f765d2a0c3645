// Shared by the tool tests: objects read from small JSON trees, a light the lamp switches, and worlds that
// record what the lamp and the firearm ask of them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {

// A light entity as the lamp sees it: its on byte, its parameters and its world matrix.
class FakeLight final : public CEntity, public IScriptLight {
  public:
    FakeLight() { params.intensity = 1.0f; }
    // Hands out the byte itself, so a caller can change it directly without going through the
    // switch calls, and a test sees both in enabled.
    uint8_t& LightEnabledByte() override { return enabled; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return 1; }
    uint32_t LightFlags() const override { return 0; }
    void MarkLightShapeChanged() override {}
    ScriptLightParams* LightParams() override { return &params; }
    void SwitchLightOn() override { enabled = 1; }
    void SwitchLightOff() override { enabled = 0; }
    void RefreshLight() override { ++refreshes; }
    void RestoreInitialLightParams() override {}
    // Null unless a test sets hasData, which stands for a light whose data keeps no values.
    const ScriptLightParams* LightDataParams() const override { return hasData ? &data : nullptr; }
    float LightInfluenceAt(const Vec4&) override { return 0.0f; }
    // The display calls are only counted and the actor is left alone, so a test can tell how often
    // each was made.
    void ApplyDisplayFlags(CActorEntity&) override { ++displayApplied; }
    void ApplyFixedDisplayFlags(CActorEntity&) override { ++fixedApplied; }

    uint8_t enabled = 0, dirty = 0;
    int32_t refreshes = 0;
    int32_t displayApplied = 0, fixedApplied = 0;
    ScriptLightParams params{};
    // The values its data gives, when it keeps them.
    bool hasData = false;
    ScriptLightParams data{};
};

class RecordingLampWorld final : public CLampWorld {
  public:
    // The fraction is written even when the answer is no hit. Both are set by the test, and the
    // length asked for is kept for checking.
    bool CastBeam(const Vec4&, const Vec4&, float length, const CEntity*, float& out) override {
        lengths.push_back(length);
        out = fraction;
        return hit;
    }
    bool PostStimulus(const AiStimulusRecord& record) override {
        posted.push_back(record);
        return true;
    }
    bool InfiniteBatteries() const override { return infinite; }

    bool hit = false;
    float fraction = 1.0f;
    bool infinite = false;
    std::vector<float> lengths;
    std::vector<AiStimulusRecord> posted;
};

// Plays back hits that the test lists beforehand and records what the weapon does with them; no
// geometry is involved.
class RecordingWeaponWorld final : public CWeaponWorld {
  public:
    struct Sweep {
        CShotCandidate candidate;
        Vec4 point, normal;
    };
    struct Decal {
        int32_t kind;
        Vec4 point;
    };
    struct Box {
        Vec4 low, high;
        float power;
    };
    // Fills three parallel arrays, where one index describes one hit, and stops at the capacity:
    // five listed hits with room for three return 3. The sweep is counted even when it finds
    // nothing.
    int32_t SweepShot(const Vec4&, const Vec4&, float, float, const CEntity*, CShotCandidate* out,
                      Vec4* points, Vec4* normals, int32_t capacity) override {
        ++sweeps;
        int32_t n = 0;
        for (const Sweep& hit : hits) {
            if (n == capacity) break;
            out[n] = hit.candidate;
            points[n] = hit.point;
            normals[n] = hit.normal;
            ++n;
        }
        return n;
    }
    // Without a lock the position is left as the caller had it.
    bool HeroLockedTarget(Vec4& position) override {
        if (!heroLocked) return false;
        position = heroLock;
        return true;
    }
    // Keeps the damage value from the message and the bare target pointer, at the same index in
    // the two lists. The pointer is good for comparing only while the target lives.
    void SendHit(CEntity* target, CMsgEntHit& hit, CEntity*) override {
        hitTargets.push_back(target);
        hitDamages.push_back(hit.damage.damageValue);
    }
    void PlaceDecal(int32_t kind, const Vec4& point, const Vec4&, const Vec4&, float) override {
        decals.push_back({kind, point});
    }
    bool SpectralAt(const Vec4&) override { return spectral; }
    // The box is stored here and does not go on to the ignition sink.
    void Ignite(const Vec4& low, const Vec4& high, float power) override {
        boxes.push_back({low, high, power});
    }
    bool PostStimulus(const AiStimulusRecord& record) override {
        heard.push_back(record);
        return true;
    }

    std::vector<Sweep> hits;
    bool heroLocked = false;  // the hero's lock, when set, at heroLock
    Vec4 heroLock{0, 0, 0, 1};
    int32_t sweeps = 0;
    bool spectral = false;
    std::vector<CEntity*> hitTargets;
    std::vector<float> hitDamages;
    std::vector<Decal> decals;
    std::vector<Box> boxes;
    std::vector<AiStimulusRecord> heard;
};

// One "CompGenericContainer" of one slot: the content type and its keys, and the capacity.
inline std::string Container(int type, const std::string& keys, int capacity) {
    // The type goes into the "if" node and the keys into the "then" node, so the keys must be
    // those of that content type. They are pasted in unchanged and need commas between them but
    // none at the end.
    return R"({"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
                {"name": "then", "type": "ContentThen", "children": [)" +
           keys + R"(]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": )" +
           std::to_string(capacity) + "}]}";
}

// Ends without a comma, so it can close a list of keys.
inline std::string Units(int units) {
    return R"({"name": "StartingSubType", "type": "SINT32", "value": 0},
              {"name": "StartingNumUnits", "type": "SINT32", "value": )" +
           std::to_string(units) + "}";
}

// The worlds are reached through global pointers, so the fixture installs its own while it is
// built and takes them out again at the end.
class ToolsTest : public ObjectModelTest {
  protected:
    ToolsTest() {
        SetBehaviorWorld(&behaviors);
        SetLampWorld(&lampWorld);
        SetWeaponWorld(&weaponWorld);
    }
    ~ToolsTest() override {
        // Done while the worlds are still installed, in case clearing an object calls on them. A
        // derived fixture whose members are referred to by objects must cut those links in its own
        // destructor, which runs earlier.
        for (auto& object : objects)
            object->ClearRuntime();
        SetWeaponWorld(nullptr);
        SetLampWorld(nullptr);
        SetBehaviorWorld(nullptr);
    }
    // An object of the class read from the fields, its contents resolved.
    template <class T>
    T& Make(uint64_t id, const std::string& fields) {
        // Each image stays in the fixture for as long as its object. When the outer vector grows
        // it moves the inner ones, and their bytes stay at the same address.
        images.push_back(ItemTree(fields));
        auto object = std::make_unique<T>();
        T& made = *object;
        // make_unique goes round the class factory, so the class description is set by hand before
        // Load.
        made.classDesc = &T::s_ClassDesc;
        made.Load(nullptr, Root(images.back()));
        made.id = id;
        // Fields without a container leave contents null, and there is then nothing to resolve.
        if (made.contents) made.contents->Resolve(&made);
        behaviors.entities[id] = &made;
        // Moving the pointer does not move the object, so both the map entry and the returned
        // reference stay good until the fixture ends.
        objects.push_back(std::move(object));
        return made;
    }

    // Members are destroyed from last to first, so the objects go before the images they were read
    // from and before the worlds.
    FakeBanks banks;
    FakeActorWorld world;
    MapBehaviorWorld behaviors;
    RecordingLampWorld lampWorld;
    RecordingWeaponWorld weaponWorld;
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CInventoryObject>> objects;
};

}  // namespace zorva::test
