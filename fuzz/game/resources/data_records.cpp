// Data records read from a bank's data tree: the bytes are adopted as a tree image and read as every
// record kind of the game data (reference lists, tracks, convex shapes, descriptors, the global game data,
// the interface settings) against a bank with an arena, then the tracks and shapes are evaluated; the raw
// bytes are also walked as a block of keyed tracks. A fresh bank per input gives its arena back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/objects/keyed_tracks.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/bounds.h"
#include "game/resources/descriptors.h"
#include "game/resources/global_game_data.h"
#include "game/resources/tracks.h"

namespace {

bool Setup() {
    return TimerInit() && g_MemoryLib.Init();
}

void ReadRecords(CResourceBank* bank, const oxXMBNode& root) {
    ResourceRefList list;
    ReadResourceRefList(list, bank, root);
    for (int32_t i = 0; i < root.GetChildCount() && i < 32; ++i)
        ReadResourceRefList(list, bank, root.GetChild(i));
    ResolveRefListModelKinds(list, bank);
    UnbindRefListModelKinds(list);

    AnimatedProps props;
    ReadAnimatedProps(props, bank, root);
    for (float t : {-1.0f, 0.0f, 0.5f, 2.0f, 1e9f}) {
        for (int32_t i = 0; i < props.floats.count; ++i)
            (void)EvaluateFloatTrack(props.floats.tracks[i], t);
        for (int32_t i = 0; i < props.colors.count; ++i)
            (void)EvaluateColorTrack(props.colors.tracks[i], t);
        float local, length;
        for (int32_t i = 0; i < props.strings.count; ++i)
            (void)GetStringTrackValue(props.strings.tracks[i], t, local, length);
    }

    ConvexShape shape;
    ReadConvexShape(shape, bank, root);
    (void)PointInsideConvexShape({0, 0, 0, 1}, shape);
    (void)SphereTouchesConvexPolygon(shape, MakeBoundingSphere(0, 0, 0, 1));

    DamageHit hit;
    ReadDamageHit(hit, root);
    CDamageDesc damage;
    damage.Read(root);
    LodDistances distances;
    ReadLodDistances(root, distances);
    for (int32_t i = 0; i < distances.count && i < 64; ++i)
        (void)distances.At(i);
    ChapterValidity validity;
    ReadChapterValidity(validity, bank, root);
    (void)IsValidInCurrentChapter(validity);

    GameData data;
    data.Read(bank, root);
    data.Clear();

    CBankUiSettings settings;
    settings.Load(bank, root);
    settings.Bind();
    settings.Activate();
    (void)CResourceBank::FindDescriptorRecord(bank, 0);
    settings.Deactivate();
    settings.Unbind();
    settings.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    std::vector<uint8_t> image(bytes, bytes + size);
    oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    CResourceBank bank;
    bank.Begin("FUZZ", 1, nullptr, false);
    bank.Step(false, 0);
    ReadRecords(&bank, root);
    CResource target;
    for (float t : {-1.0f, 0.0f, 0.5f, 2.0f, 1e9f})
        (void)EvaluateKeyedTracksAtTime(target, t, bytes, size);
    bank.RequestUnload(kUnloadDirect);
    for (int i = 0; i < 100 && !bank.IsFree(); ++i)
        bank.Step(false, UINT64_MAX);
    return 0;
}
