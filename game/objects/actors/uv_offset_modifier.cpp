/*
 * Turns three selectors read from XML data into texture offsets and hangs this object on an
 * actor's sub-instances as a render attachment. Read has to come first, since Attach and Detach do
 * nothing to the display while the selectors are all 0. Detach relies on the actor that Attach
 * stored.
 */
#include "game/objects/actors/uv_offset_modifier.h"

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"

void CUVOffsetModifier::Read(const oxXMBNode& node) {
    headSelector = static_cast<uint32_t>(XmbReadInt(node, "HeadUVOffsetModifier", 0));
    bodySelector = static_cast<uint32_t>(XmbReadInt(node, "BodyUVOffsetModifier", 0));
    legsSelector = static_cast<uint32_t>(XmbReadInt(node, "LegsUVOffsetModifier", 0));
    headOffset[0] = bodyOffset[0] = legsOffset[0] = 0.0f;
}

float CUVOffsetModifier::OffsetFor(uint32_t selector) {
    switch (selector) {
        case 1: {
            // Four values from a range of five: 3 comes about twice as often as the others.
            const int32_t drawn =
                static_cast<int32_t>(FloorF(static_cast<float>(Rand15()) * 4.999999f / 32767.0f));
            return static_cast<float>(drawn < 3 ? drawn : 3);
        }
        case 3:
            return 1.0f;
        case 4:
            return 2.0f;
        case 5:
            return 3.0f;
        // Selector 2 ends here as well as 0, and so does a negative value from the node, which the
        // cast made a large unsigned one.
        default:
            return 0.0f;
    }
}

template <class Visit>
void CUVOffsetModifier::ForEachSubInstance(Visit visit) {
    const oxGfxDisplayInstance* display = actor ? actor->display : nullptr;
    // Without an actor or a display the visit is skipped, so Attach returns 0 although the offsets
    // are chosen and useCount has gone up.
    if (!display) return;
    CSubInstanceIterator it{display->subInstances, display->subInstances + display->subInstanceCount};
    while (oxGfxInstance* sub = FindNextInstanceChild(it))
        visit(*sub);
}

uint32_t CUVOffsetModifier::Attach(CActorEntity& target) {
    // Stored before the selector test, so the actor is remembered even when nothing gets attached.
    actor = &target;
    if (!Selects()) return 0;
    headOffset[0] = OffsetFor(headSelector);
    bodyOffset[0] = OffsetFor(bodySelector);
    legsOffset[0] = OffsetFor(legsSelector);
    ++useCount;
    uint32_t attached = 0;
    ForEachSubInstance([this, &attached](oxGfxInstance& sub) {
        ActorWorld().AddRenderAttachment(sub, this);
        ++attached;
    });
    return attached;
}

void CUVOffsetModifier::Detach() {
    if (!Selects()) return;
    ForEachSubInstance([this](oxGfxInstance& sub) { ActorWorld().RemoveRenderAttachment(sub, this); });
}
