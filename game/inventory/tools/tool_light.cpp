/*
 * Ties a tool to a light entity named by id in its data. Reading stores the id and flags, Resolve
 * turns the id into an entity, and the switching calls go through Script, which makes them do
 * nothing until then.
 */
#include "game/inventory/tools/tool_light.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/registry/object_host.h"

void CToolLight::Read(const oxXMBNode& toolNode) {
    ReadNamed(toolNode, "Light");
}

// Flags and id are zeroed before the early return, so reading again from a node without the block
// keeps nothing old.
void CToolLight::ReadNamed(const oxXMBNode& toolNode, const char* key) {
    present = toolNode.FindChild(key) >= 0;
    flags = 0;
    id = 0;
    if (!present) return;
    const oxXMBNode light = toolNode.GetChildByName(key);
    flags = XmbReadFirstIntDefault(light.GetChildByName("LightFlags"), 0);
    id = ReadPropertyU64(light, "Light");
}

void CToolLight::Clear() {
    present = false;
    id = 0;
}

// An id of 0 counts as no light and is not logged; only a nonzero id that the bank cannot find is.
void CToolLight::Resolve(CResourceBank* bank, const char* kind, const char* toolName) {
    ZORVA_ASSERT_MAIN_THREAD();
    entity = present && id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
    if (present && id && !entity)
        ObjectLog().Error("%s %s: light %016llX is not in its bank\n", kind, toolName,
                          static_cast<unsigned long long>(id));
}

// The cast gives null both for a missing entity and for one that is no light.
IScriptLight* CToolLight::Script() const {
    return dynamic_cast<IScriptLight*>(entity);
}

void CToolLight::ApplyStartState() const {
    Switch((flags & 1u) != 0);
}

void CToolLight::Switch(bool on) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (IScriptLight* light = Script()) SwitchScriptLight(*light, on);
}
