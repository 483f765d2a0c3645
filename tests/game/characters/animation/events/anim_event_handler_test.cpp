// The actor's track-event handler on hand-written key data: effect keys start, replace, stop and time
// effects per layer from the shared record pool, a looping layer plays its effects once, voice lines are
// exclusive, message keys become custom messages, subtitle keys fill the subtitle record.
#include "game/characters/animation/events/anim_event_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/memory/poolengine.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/carry/carry_links.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"
#include "game/ui/subtitle/subtitle.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeFx;
using zorva::test::FakeFxManager;

class Actor : public CActorEntity {
  public:
    Actor() { classDesc = &CActorEntity::s_ClassDesc; }
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& m) override {
        char line[160];
        std::snprintf(line, sizeof line, "%s from %s: %s/%s=%s %.2f %.2f", m.params.Name(),
                      sender == this ? "itself" : "another",
                      m.params.Count() ? m.params.GetValue("speed") : "-", "speed",
                      m.params.GetValue("speed") ? "set" : "unset", m.firstValue, m.secondValue);
        messages.push_back(line);
        return 1;
    }
    std::vector<std::string> messages;
};

// Spawns through the fake effects manager and writes down the spawn modes; voice lines are the effects
// the test names.
class Handler : public CAnimEventHandler {
  public:
    explicit Handler(CActorEntity* owner, FakeFxManager& fx) : CAnimEventHandler(owner), fx(fx) {}
    ~Handler() override { ClearAll(); }
    oxFxHandle Spawn(const CFxResource* effect, uint32_t mode, const CAnimFxEvent& event) override {
        modes.push_back(mode);
        return CAnimEventHandler::Spawn(effect, mode, event);
    }
    // The instances the manager makes in the positions named are voice lines.
    bool IsVoiceLine(const oxFxHandle& handle) const override {
        for (size_t i : voices)
            if (i < fx.effects.size() && handle.instance == fx.effects[i].get()) return true;
        return false;
    }
    void PlayFacialAnim(const char* path, float offset) override {
        facial.push_back(std::string(path) + " " + std::to_string(offset).substr(0, 4));
    }
    FakeFxManager& fx;
    std::vector<uint32_t> modes;
    std::vector<size_t> voices;
    std::vector<std::string> facial;
};

// Key data written from the format's tables: one keyed chunk per call.
class Track {
  public:
    Track() { bytes.resize(kTrackDataHeadBytes, 0); }
    struct Fx {
        float time;
        uint32_t effectSlot;
        uint32_t flags;
        float start;
        float duration;
    };
    void Effects(const std::vector<Fx>& keys) {
        std::vector<uint8_t> c(kTrackKeyedHeadBytes + keys.size() * (4 + kTrackFxRecordBytes), 0);
        Head(c, "FXS!", keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            std::memcpy(c.data() + 20 + 4 * i, &keys[i].time, 4);
            uint8_t* r = c.data() + 20 + 4 * keys.size() + kTrackFxRecordBytes * i;
            std::memcpy(r + 4, &keys[i].effectSlot, 4);
            std::memcpy(r + 8, &keys[i].flags, 4);
            std::memcpy(r + 12, &keys[i].start, 4);
            std::memcpy(r + 16, &keys[i].duration, 4);
            std::memcpy(r + 24, &kMat44Identity, sizeof(Mat44));
        }
        Add(c);
    }
    // Records of two words each ("MSG!": text slot, value; "MORF": path slot) or four ("SUBS").
    void Keys(const char* tag, uint32_t recordBytes, const std::vector<float>& times,
              const std::vector<std::vector<uint32_t>>& words) {
        std::vector<uint8_t> c(kTrackKeyedHeadBytes + times.size() * (4 + recordBytes), 0);
        Head(c, tag, times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            std::memcpy(c.data() + 20 + 4 * i, &times[i], 4);
            std::memcpy(c.data() + 20 + 4 * times.size() + recordBytes * i, words[i].data(),
                        4 * words[i].size());
        }
        Add(c);
    }
    CEventRecord Record(std::vector<void*>& links) {
        CEventRecord record;
        record.linked.data = bytes.data();
        record.linked.dataSize = static_cast<uint32_t>(bytes.size());
        record.linked.links = links.data();
        record.linked.linkCount = static_cast<uint32_t>(links.size());
        return record;
    }
    std::vector<uint8_t> bytes;

  private:
    static void Head(std::vector<uint8_t>& c, const char* tag, size_t n) {
        const uint32_t size = static_cast<uint32_t>(c.size());
        std::memcpy(c.data() + 4, &size, 4);
        std::memcpy(c.data() + 8, tag, 4);
        const uint16_t count = static_cast<uint16_t>(n);
        std::memcpy(c.data() + 12, &count, 2);
    }
    void Add(const std::vector<uint8_t>& c) {
        bytes.insert(bytes.end(), c.begin(), c.end());
        const uint32_t chunks = ++count_;
        std::memcpy(bytes.data(), &chunks, 4);
    }
    uint32_t count_ = 0;
};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The entities' effect-link pools, made before the actor and taken down after it.
struct AttachmentPools {
    AttachmentPools() { CreateAttachmentPools(); }
    ~AttachmentPools() { DestroyAttachmentPools(); }
};

class AnimEventHandlerTest : public zorva::test::ObjectModelTest {
  protected:
    AnimEventHandlerTest() {
        g_EnginePools.fixed[kPoolAnimTrackFxes].Create(256, 64);
        actor.name = "Door";
        for (CFxResource& e : effects)
            e.name = "SPARKS";
    }
    ~AnimEventHandlerTest() override { g_EnginePools.fixed[kPoolAnimTrackFxes].Destroy(); }

    AttachmentPools pools;
    FakeFxManager fx;
    Actor actor;
    CFxResource effects[300];
};

TEST(AnimFxSpawnMode, FollowsTheTwoLowFlagBits) {
    EXPECT_EQ(AnimFxSpawnMode(3), 6u);
    EXPECT_EQ(AnimFxSpawnMode(1), 4u);
    EXPECT_EQ(AnimFxSpawnMode(2), 2u);
    EXPECT_EQ(AnimFxSpawnMode(0), 0u);
    EXPECT_EQ(AnimFxSpawnMode(0xFFFFFFFCu), 0u);
}

TEST(AnimFxEvent, ReadsItsFieldsAtTheirOffsets) {
    uint8_t record[kTrackFxRecordBytes];
    for (size_t i = 0; i < sizeof record; ++i)
        record[i] = static_cast<uint8_t>(i);
    const CAnimFxEvent e = CAnimFxEvent::Read(record);
    uint32_t words[5];
    std::memcpy(words, record + 8, sizeof words);
    EXPECT_EQ(e.flags, words[0]);
    EXPECT_EQ(std::memcmp(&e.startOffset, record + 12, 4), 0);
    EXPECT_EQ(std::memcmp(&e.duration, record + 16, 4), 0);
    EXPECT_EQ(e.boneId, words[3]);
    EXPECT_EQ(std::memcmp(&e.matrix, record + 24, 64), 0);
}

TEST_F(AnimEventHandlerTest, EffectKeysSpawnWithTheirModeAndTheSecondReplacesALiveFirst) {
    std::vector<void*> links = {&effects[0]};
    Track track;
    track.Effects({{0.1f, 1, 3, 0, 0}, {0.2f, 1, 1, 0, 0}, {0.3f, 1, 2, 0, 0}, {0.4f, 1, 0, 0, 0}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    h.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, true, false);
    EXPECT_EQ(h.modes, (std::vector<uint32_t>{6, 4, 2, 0}));
    // Each key of the same effect on the same layer replaced the live one before it.
    EXPECT_EQ(h.RecordCount(), 1u);
    ASSERT_EQ(fx.effects.size(), 4u);
    EXPECT_EQ(fx.effects[0]->stops + fx.effects[1]->stops + fx.effects[2]->stops, 3);
    EXPECT_EQ(g_EnginePools.fixed[kPoolAnimTrackFxes].Used(), 1u);
    EXPECT_EQ(h.first->handle.instance, fx.effects[3].get());
    // Another layer keeps its own record.
    h.OnTrackWindow(&record, 1, 0.0f, 0.15f, 2.0f, true, false);
    EXPECT_EQ(h.RecordCount(), 2u);
    const std::string line = "Track effect SPARKS started on Door, layer 1\n";
    EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), line), 1);
}

TEST_F(AnimEventHandlerTest, AFullPoolStartsNothing) {
    std::vector<void*> links;
    std::vector<Track::Fx> keys;
    for (uint32_t i = 0; i < 257; ++i) {
        links.push_back(&effects[i]);
        keys.push_back({0.001f * static_cast<float>(i + 1), i + 1, 0, 0, 0});
    }
    Handler h(&actor, fx);
    // Chunks of eight keys: a window's search takes two steps per key.
    for (size_t at = 0; at < keys.size(); at += 8) {
        Track track;
        track.Effects(
            std::vector<Track::Fx>(keys.begin() + static_cast<long>(at),
                                   keys.begin() + static_cast<long>(std::min(at + 8, keys.size()))));
        const CEventRecord record = track.Record(links);
        h.OnTrackWindow(&record, 2, 0.0f, 1.0f, 2.0f, false, false);
    }
    EXPECT_EQ(h.RecordCount(), 256u);
    EXPECT_EQ(h.modes.size(), 256u);  // the 257th key tried nothing
    EXPECT_EQ(fx.effects.size(), 256u);
}

TEST_F(AnimEventHandlerTest, ALoopingLayerPlaysItsEffectsOnceUnlessForcedUntilTheLayerChanges) {
    std::vector<void*> links = {&effects[0], &effects[1]};
    Track track;
    track.Effects({{1.0f, 1, 0, 0, 0}, {1.2f, 2, 0x20, 0, 0}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    h.OnTrackWindow(&record, 0, 0.0f, 1.5f, 2.0f, true, true);  // first pass
    EXPECT_EQ(fx.effects.size(), 2u);
    h.OnTrackWindow(&record, 0, 1.5f, 0.5f, 2.0f, true, false);  // passes the end: key 0 suppressed
    EXPECT_TRUE(h.IsSuppressed(0));
    h.OnTrackWindow(&record, 0, 0.5f, 1.5f, 2.0f, true, false);  // second pass: only the forced key
    ASSERT_EQ(fx.effects.size(), 3u);
    EXPECT_EQ(h.RecordCount(), 2u);
    EXPECT_EQ(fx.effects[1]->stops, 1) << "the forced key's older live effect was ended";
    EXPECT_EQ(fx.effects[0]->stops, 0);
    // The layer changes: live effects fade and the keys play again.
    h.CloseKey(0);
    EXPECT_FALSE(h.IsSuppressed(0));
    EXPECT_EQ(fx.effects[0]->fadeStops, 1);
    EXPECT_EQ(fx.effects[2]->fadeStops, 1);
    // An empty window, and keys past the 32 the set holds, suppress nothing.
    h.OnTrackWindow(&record, 1, 1.0f, 1.0f, 2.0f, true, false);
    h.OnTrackWindow(&record, 32, 1.5f, 0.5f, 2.0f, true, false);
    EXPECT_EQ(h.suppressed, 0u);
    h.OnTrackWindow(&record, 1, 1.5f, 0.5f, 2.0f, true, false);
    h.OnTrackWindow(&record, 0, 1.5f, 0.5f, 2.0f, true, false);
    h.CloseKey(32);
    h.CloseKey(-1);
    EXPECT_EQ(h.suppressed, 3u);
    h.CloseKey(1);
    h.CloseKey(0);
    // A once animation passing its length suppresses nothing.
    h.OnTrackWindow(&record, 0, 0.5f, 1.5f, 2.0f, false, false);
    EXPECT_EQ(fx.effects.size(), 5u);
    h.OnTrackWindow(&record, 0, 1.5f, 2.5f, 2.0f, false, false);
    EXPECT_FALSE(h.IsSuppressed(0));
}

TEST_F(AnimEventHandlerTest, StopEventsFadeARunningRecordAndCloseKeyLeavesOtherLayers) {
    std::vector<void*> links = {&effects[0]};
    Track start, stop;
    start.Effects({{0.1f, 1, 0, 0, 0}});
    stop.Effects({{0.1f, 1, 0, -1.0f, 0}});
    const CEventRecord starting = start.Record(links), stopping = stop.Record(links);
    Handler h(&actor, fx);
    h.OnTrackWindow(&stopping, 0, 0.0f, 0.5f, 2.0f, false, false);  // nothing runs: nothing to stop
    EXPECT_TRUE(fx.effects.empty());
    h.OnTrackWindow(&starting, 0, 0.0f, 0.5f, 2.0f, false, false);
    h.OnTrackWindow(&starting, 1, 0.0f, 0.5f, 2.0f, false, false);
    h.OnTrackWindow(&stopping, 0, 0.0f, 0.5f, 2.0f, false, false);
    ASSERT_EQ(fx.effects.size(), 2u);
    EXPECT_EQ(fx.effects[0]->fadeStops, 1);
    EXPECT_EQ(fx.effects[1]->fadeStops, 0);
    h.CloseKey(0);
    EXPECT_EQ(fx.effects[1]->fadeStops, 0);
    EXPECT_EQ(h.RecordCount(), 2u) << "faded records stay until their effect ends";
    fx.effects[0]->Finish();
    h.Update(0.1f);
    EXPECT_EQ(h.RecordCount(), 1u);
    EXPECT_EQ(h.first->key, 1);
}

// Each frame a record goes when its effect's flags say the effect is over: gone, ended, no longer drawn
// or finished; hidden or paused effects keep theirs. A record past its duration goes unless its effect
// is stopping (fading out), which ends it by itself.
TEST_F(AnimEventHandlerTest, UpdateKeepsTheRecordsOfEffectsTheirFlagsShowPlaying) {
    const struct {
        const char* what;
        uint32_t set, clear;
        float duration;
        bool kept;
    } cases[] = {
        {"playing", 0, 0, 0.0f, true},
        {"hidden", kFxHidden, 0, 0.0f, true},
        {"update paused", kFxUpdatePaused, 0, 0.0f, true},
        {"not drawn", 0, kFxDrawing, 0.0f, false},
        {"ended", kFxEnded, 0, 0.0f, false},
        {"finished", kFxFinished, 0, 0.0f, false},
        {"stopping, within its duration", kFxStopping, 0, 1.0f, true},
        {"stopping, past its duration", kFxStopping, 0, 0.05f, true},
        {"past its duration", 0, 0, 0.05f, false},
    };
    std::vector<void*> links = {&effects[0]};
    for (const auto& c : cases) {
        Track track;
        track.Effects({{0.1f, 1, 0, 0, c.duration}});
        const CEventRecord record = track.Record(links);
        Handler h(&actor, fx);
        h.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, false, false);
        ASSERT_EQ(h.RecordCount(), 1u) << c.what;
        oxFxHandle& handle = h.first->handle;
        ASSERT_NE(handle.SetFlags((handle.GetFlags() | c.set) & ~c.clear), nullptr) << c.what;
        h.Update(0.1f);
        EXPECT_EQ(h.RecordCount(), c.kept ? 1u : 0u) << c.what;
    }
    // An effect whose node went away (its serial no longer matches) reads no flags: its record goes.
    Track track;
    track.Effects({{0.1f, 1, 0, 0, 0.0f}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    h.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, false, false);
    ASSERT_EQ(h.RecordCount(), 1u);
    h.first->handle.instance->serial = 1;
    h.Update(0.1f);
    EXPECT_EQ(h.RecordCount(), 0u);
}

TEST_F(AnimEventHandlerTest, DurationsEndTheirRecords) {
    std::vector<void*> links = {&effects[0]};
    Track track;
    track.Effects({{0.1f, 1, 0, 0, 0.3f}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    h.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, false, false);
    h.Update(0.2f);
    EXPECT_EQ(h.RecordCount(), 1u);
    h.Update(0.1f);
    EXPECT_EQ(h.RecordCount(), 0u);
    EXPECT_EQ(g_EnginePools.fixed[kPoolAnimTrackFxes].Used(), 0u);
}

TEST_F(AnimEventHandlerTest, ANewVoiceLineRemovesTheOlder) {
    std::vector<void*> links = {&effects[0], &effects[1], &effects[2]};
    Track track;
    track.Effects({{0.1f, 1, 0, 0, 0}, {0.2f, 2, 0, 0, 0}, {0.3f, 3, 0, 0, 5.0f}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    h.voices = {0, 2};
    h.OnTrackWindow(&record, 0, 0.0f, 0.15f, 2.0f, false, false);   // a voice line
    h.OnTrackWindow(&record, 1, 0.15f, 0.25f, 2.0f, false, false);  // an ordinary effect
    ASSERT_EQ(fx.effects.size(), 2u);
    EXPECT_EQ(h.first->exclusive, 1u);
    EXPECT_EQ(fx.effects[0]->restarts, 1);
    // A long voice line met 0.2 s late starts 0.2 s in and removes the older one.
    h.OnTrackWindow(&record, 2, 0.25f, 0.5f, 2.0f, false, false);
    ASSERT_EQ(fx.effects.size(), 3u);
    EXPECT_EQ(h.RecordCount(), 2u);
    EXPECT_EQ(fx.effects[0]->stops, 1) << "the older voice line was ended";
    EXPECT_EQ(fx.effects[1]->stops, 0);
    EXPECT_EQ(h.first->key, 1);
    EXPECT_EQ(h.last->key, 2);
    EXPECT_EQ(h.last->exclusive, 1u);
    EXPECT_EQ(fx.effects[2]->restarts, 2);
    EXPECT_NEAR(fx.effects[2]->time, 0.2f, 1e-5f);
    EXPECT_EQ(fx.effects[1]->restarts, 1);
}

TEST_F(AnimEventHandlerTest, MessageKeysBecomeCustomMessagesToTheOwner) {
    char text[] = "DoorClack speed=3";
    std::vector<void*> links = {text};
    Track track;
    track.Keys("MSG!", kTrackMsgRecordBytes, {0.5f, 0.6f}, {{1, Bits(2.0f)}, {0, Bits(4.0f)}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    h.OnTrackWindow(&record, 0, 0.25f, 0.75f, 2.0f, true, false);
    // The unbound text of the second key sends nothing.
    EXPECT_EQ(actor.messages, std::vector<std::string>{"DoorClack from itself: 3/speed=set 2.00 0.25"});
}

TEST_F(AnimEventHandlerTest, TracksComeFromTheOwner) {
    CAnimEventHandler orphan(nullptr);
    int source = 0;
    EXPECT_EQ(orphan.GetTrack(&source), nullptr);
    CAnimEventHandler h(&actor);
    EXPECT_EQ(h.GetTrack(nullptr), nullptr);
    CEventRecord track;
    CAnimTrackPair pair;
    pair.animation = &source;
    pair.track = &track;
    actor.animTracks = &pair;
    actor.animTrackCount = 1;
    EXPECT_EQ(h.GetTrack(&source), &track);
    actor.animTracks = nullptr;
    actor.animTrackCount = 0;
}

TEST_F(AnimEventHandlerTest, SubtitleAndFacialKeys) {
    char path[] = "Faces/Smile";
    std::vector<void*> links = {path};
    Track track;
    track.Keys("SUBS", kTrackSubtitleRecordBytes, {0.5f, 0.6f},
               {{0, Bits(9.0f), 7, 0}, {1, Bits(3.0f), 7, 0x54585444}});
    track.Keys("MORF", kTrackMorphRecordBytes, {0.5f, 0.7f}, {{1, 0}, {0, 0}});
    const CEventRecord record = track.Record(links);
    Handler h(&actor, fx);
    g_Subtitle = CSubtitleRecord{};
    g_Subtitle.shown = true;
    h.OnTrackWindow(&record, 0, 0.0f, 1.0f, 2.0f, true, false);
    // The first subtitle key's show word is 0: only the second is shown.
    EXPECT_EQ(g_Subtitle.textId, 0x5458544400000007ull);
    EXPECT_FLOAT_EQ(g_Subtitle.remaining, 3.0f - 0.4f);
    EXPECT_FALSE(g_Subtitle.shown);
    EXPECT_EQ(h.facial, std::vector<std::string>{"Faces/Smile 0.50"});
}

// A bank's unload reaches every live handler and takes only the records of that bank's effects; a
// handler gone before it is no longer walked.
TEST_F(AnimEventHandlerTest, ABanksUnloadDropsItsEffectsFromEveryLiveHandler) {
    int bankA = 0, bankB = 0;
    effects[0].bank = reinterpret_cast<CResourceBank*>(&bankA);
    effects[1].bank = reinterpret_cast<CResourceBank*>(&bankB);
    std::vector<void*> links = {&effects[0], &effects[1]};
    Track track;
    track.Effects({{0.1f, 1, 0, 0, 0}, {0.2f, 2, 0, 0, 0}});
    const CEventRecord record = track.Record(links);
    Actor second;
    second.name = "Gate";
    Handler h1(&actor, fx);
    Handler h2(&second, fx);
    {
        Handler gone(&actor, fx);
        gone.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, false, false);
        ASSERT_EQ(gone.RecordCount(), 2u);
    }
    h1.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, false, false);
    h2.OnTrackWindow(&record, 1, 0.0f, 0.5f, 2.0f, false, false);
    ASSERT_EQ(h1.RecordCount(), 2u);
    ASSERT_EQ(h2.RecordCount(), 2u);

    CAnimEventHandler::RemoveAllByBank(nullptr);
    EXPECT_EQ(h1.RecordCount(), 2u);
    CAnimEventHandler::RemoveAllByBank(&bankA);
    for (const Handler* h : {&h1, &h2}) {
        ASSERT_EQ(h->RecordCount(), 1u);
        EXPECT_EQ(h->first->effect, &effects[1]);
        EXPECT_FALSE(h->first->handle.IsStopping());
    }
    EXPECT_EQ(g_EnginePools.fixed[kPoolAnimTrackFxes].Used(), 2u);
    CAnimEventHandler::RemoveAllByBank(&bankB);
    EXPECT_EQ(h1.RecordCount() + h2.RecordCount(), 0u);
    EXPECT_EQ(g_EnginePools.fixed[kPoolAnimTrackFxes].Used(), 0u);
}

// An effect key on a bone starts the effect on the actor's link with that bone as its anchor: it goes
// where the bone goes, and turns with it when its mode follows rotation too (key flags 3, carry mode 6)
// but not with position only (flags 2, mode 2).
TEST_F(AnimEventHandlerTest, ATrackEffectOnABoneFollowsTheBoneWhenItsModeSaysSo) {
    using zorva::test::BoneSpec;
    oxAnmTransform rest;
    rest.rotation = kQuatIdentity;
    rest.translation = {0, 1, 0, 0};
    rest.scale = {1, 1, 1, 0};
    zorva::test::AlignedBlock skeleton = zorva::test::MakeSkeleton({{-1, 700, rest}, {0, 701, rest}});
    Mat44 bones[2] = {Mat44SetIdentity(), Mat44SetTranslation({0, 4, 0, 1})};
    CAnimPose pose;
    pose.skeleton = skeleton.data();
    pose.pose = bones;
    pose.boneCount = 2;
    actor.animation = &pose;
    actor.skeletonBlock = skeleton.data();
    actor.worldMatrix = Mat44SetTranslation({10, 0, 0, 1});

    struct Case {
        uint32_t flags;
        float heightAfterTheBoneRose;
        Vec4 xAxisAfterTheBoneTurned;
    };
    // Key flags 3, 2, 1, 0 give spawn modes 6 (position and rotation), 2 (position), 4 (rotation) and 0:
    // an effect that does not follow the bone's position stays where it started.
    for (const Case c : {Case{3, 6.0f, {0, 1, 0, 0}}, Case{2, 6.0f, {1, 0, 0, 0}},
                         Case{1, 4.0f, {0, 1, 0, 0}}, Case{0, 4.0f, {1, 0, 0, 0}}}) {
        SCOPED_TRACE(c.flags);
        bones[1] = Mat44SetTranslation({0, 4, 0, 1});
        std::vector<void*> links = {&effects[0]};
        Track track;
        track.Effects({{0.1f, 1, c.flags, 0, 0}});
        // The key names the hand bone by id.
        const uint32_t hand = 701;
        std::memcpy(track.bytes.data() + kTrackDataHeadBytes + 20 + 4 + 20, &hand, 4);
        const CEventRecord record = track.Record(links);
        Handler h(&actor, fx);
        h.OnTrackWindow(&record, 0, 0.0f, 0.5f, 2.0f, false, false);
        ASSERT_EQ(h.RecordCount(), 1u);
        CLinkedFxInstance* link = actor.attachedFx.head;
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->BoneId, hand);
        CLinkedFxInstance::Show(*link);  // outside list 3 it starts hidden
        actor.UpdateCarriedLinks();
        const oxFxHandle handle = h.first->handle;
        auto placed = [&handle](int i) { return handle.Get() ? handle.Get()->world[i] : -99.0f; };
        EXPECT_NEAR(placed(12), 10.0f, 1e-5f);
        EXPECT_NEAR(placed(13), 4.0f, 1e-5f);
        EXPECT_NEAR(placed(0), 1.0f, 1e-5f);
        // The bone rises by 2 and turns a quarter about z.
        bones[1] = Mat44SetTranslation({0, 6, 0, 1});
        bones[1].r[0] = {0, 1, 0, 0};
        bones[1].r[1] = {-1, 0, 0, 0};
        actor.UpdateCarriedLinks();
        EXPECT_NEAR(placed(12), 10.0f, 1e-5f);
        EXPECT_NEAR(placed(13), c.heightAfterTheBoneRose, 1e-5f);
        EXPECT_NEAR(placed(0), c.xAxisAfterTheBoneTurned.x, 1e-5f);
        EXPECT_NEAR(placed(1), c.xAxisAfterTheBoneTurned.y, 1e-5f);
        h.ClearAll();
    }
    actor.animation = nullptr;
    actor.skeletonBlock = nullptr;
}

// A link's bone is found by its id in the actor's skeleton; an id the skeleton does not hold anchors on
// bone 0, the root.
TEST_F(AnimEventHandlerTest, ABoneMissingFromTheSkeletonIsTheRoot) {
    oxAnmTransform rest;
    rest.rotation = kQuatIdentity;
    rest.translation = {0, 1, 0, 0};
    rest.scale = {1, 1, 1, 0};
    zorva::test::AlignedBlock skeleton = zorva::test::MakeSkeleton({{-1, 700, rest}, {0, 701, rest}});
    Mat44 bones[2] = {Mat44SetTranslation({0, 2, 0, 1}), Mat44SetTranslation({0, 4, 0, 1})};
    CAnimPose pose;
    pose.skeleton = skeleton.data();
    pose.pose = bones;
    pose.boneCount = 2;
    actor.animation = &pose;
    actor.skeletonBlock = skeleton.data();
    actor.worldMatrix = Mat44SetTranslation({10, 0, 0, 1});
    struct Case {
        uint32_t boneId;
        float height;
    };
    for (const Case c : {Case{701, 4.0f}, Case{700, 2.0f}, Case{999, 2.0f}, Case{0, 2.0f}}) {
        SCOPED_TRACE(c.boneId);
        Mat44 world;
        GetActorBoneWorldMatrix(actor, c.boneId, world);
        EXPECT_NEAR(world.r[3].x, 10.0f, 1e-5f);
        EXPECT_NEAR(world.r[3].y, c.height, 1e-5f);
    }
    actor.animation = nullptr;
    actor.skeletonBlock = nullptr;
}

}  // namespace
