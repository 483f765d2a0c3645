/*
 * Exercises the resource that ties animation track pairs to an actor, from parsing through
 * attachment to release. Each test builds a binary item tree, runs it through Load, Bind and
 * Activate, and then reads both ends of the link: the resource's actor and the entity's
 * cinematicActor. The fixture supplies the two ways an actor is found, a behavior world that maps
 * ids to entities and a callback that returns the default actor.
 */
#include "game/cinematic/cin_actor.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

using ActorIds = MapBehaviorWorld;

// The default-actor callback captures nothing, so it reaches the current fixture's hero through
// this pointer. It is valid only between the fixture's constructor and destructor.
CActorEntity* s_hero = nullptr;

// "actor" names the id; each track list is {Anim id, Anim_trk id} pairs; "AnimTracks" only when ordinary.
std::vector<uint8_t> CinActorTree(uint64_t actorId, bool withOrdinary) {
    auto track = [](uint64_t anim, uint64_t trk) {
        return R"({"children": [{"name": "Anim", "type": "ResourceRef", "array": true, "values": [{"children": [
                   {"name": "rsc", "type": "UINT64", "value": )" +
               std::to_string(anim) + R"(}, {"name": "rscType", "type": "UINT32", "value": 1673}]}]},
                 {"name": "Anim_trk", "type": "ResourceRef", "array": true, "values": [{"children": [
                   {"name": "rsc", "type": "UINT64", "value": )" +
               std::to_string(trk) + R"(}, {"name": "rscType", "type": "UINT32", "value": 1684}]}]}]})";
    };
    // Animation 6 stands in both lists with different tracks, 60 here and 61 in the ordinary list,
    // so a lookup of 6 shows which list is searched first.
    std::string fields = R"({"name": "actor", "type": "UINT64", "value": )" + std::to_string(actorId) +
                         R"(}, {"name": "CinAnimTracks", "type": "AnimTrack", "array": true, "values": [)" +
                         track(5, 50) + "," + track(6, 60) + "]}";
    if (withOrdinary)
        fields += R"(, {"name": "AnimTracks", "type": "AnimTrack", "array": true, "values": [)" +
                  track(6, 61) + "," + track(7, 70) + "]}";
    return ItemTree(fields);
}

class CinActors : public ObjectModelTest {
  protected:
    CinActors() {
        SetBehaviorWorld(&world);
        SetCinActorDefaultActor([]() -> CEntity* { return s_hero; });
        door.classDesc = &CActorEntity::s_ClassDesc;
        hero.classDesc = &CActorEntity::s_ClassDesc;
        door.name = "Door";
        hero.name = "Hero";
        // Id 4 is the only one registered here; the tests use 99 as an id that resolves to
        // nothing.
        world.entities[4] = &door;
        s_hero = &hero;
    }
    // Clears the globals while the members they refer to still exist.
    ~CinActors() override {
        s_hero = nullptr;
        SetCinActorDefaultActor(nullptr);
        SetBehaviorWorld(nullptr);
    }
    void LoadInto(CCinActor& resource, std::vector<uint8_t>& image) {
        resource.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        resource.Bind();
        resource.Activate();
    }

    ActorIds world;
    CActorEntity door, hero;
};

TEST_F(CinActors, TheCinematicTracksComeBeforeTheOrdinaryOnesAndTheActorFindsThem) {
    std::vector<uint8_t> image = CinActorTree(4, true);
    CCinActor resource;
    LoadInto(resource, image);
    ASSERT_EQ(resource.actor, &door);
    ASSERT_EQ(door.cinematicActor, &resource);
    const CAnimTrackPair* shared = door.FindCinematicAnim(6);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->trackId, 60u) << "the cinematic track of the name wins";
    ASSERT_NE(door.FindCinematicAnim(7), nullptr);
    EXPECT_EQ(door.FindCinematicAnim(7)->trackId, 70u);
    EXPECT_EQ(door.FindCinematicAnim(8), nullptr);
    resource.Unbind();
    EXPECT_EQ(door.cinematicActor, nullptr) << "unbinding detaches";
    resource.Clear();
}

TEST_F(CinActors, AnActorIdThatNamesNothingFallsToTheHeroOnlyWithOrdinaryTracks) {
    for (const bool withOrdinary : {true, false}) {
        std::vector<uint8_t> image = CinActorTree(99, withOrdinary);
        CCinActor resource;
        LoadInto(resource, image);
        EXPECT_EQ(resource.actor, withOrdinary ? &hero : nullptr) << withOrdinary;
        EXPECT_EQ(hero.cinematicActor, withOrdinary ? &resource : nullptr) << withOrdinary;
        // Deactivating is enough to detach the hero, without Unbind, so the next round starts with
        // a free hero.
        resource.Deactivate();
        EXPECT_EQ(hero.cinematicActor, nullptr);
    }
}

}  // namespace
}  // namespace zorva::test
