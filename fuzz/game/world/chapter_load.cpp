// Fuzzes the chapter readers: any data tree read as a chapter entity's node (its options, text ids, hero
// placement, object requirements, wounds, objective and tip groups) and as a chapter setup (its counted
// entity setups with their positions and set-ups, its objective), bound without a bank, unbound and
// cleared; every value read must lie inside the input or in bank memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/chapters/chapter.h"
#include "game/world/chapters/chapter_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    {
        CChapter chapter;
        chapter.Load(nullptr, tree);
        volatile uint32_t sink = chapter.chapterOptions + uint32_t(chapter.initialWounds.size()) +
                                 chapter.requiredGeneric.count + chapter.tipGroups[1];
        (void)sink;
        chapter.ClearRuntime();
    }
    CChapterSetup setup;
    setup.Load(nullptr, tree);
    setup.Bind();
    volatile uint32_t sink = setup.entitySetupCount;
    (void)sink;
    setup.Unbind();
    setup.Clear();
    return 0;
}
