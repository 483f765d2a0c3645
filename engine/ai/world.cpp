/*
 * Builds an AI world from a definition tree and advances it step by step. Create sorts the named
 * elements of the tree into lists, sets up the time manager and makes the global services;
 * CreateEntity and CreateTeam later look names up in those lists, find the class in the registry
 * of its kind and have CreateByClass make the object. Taking part and ownership are kept apart:
 * entities_ and teams_ hold what is in the world, ownEntities_ and ownTeams_ what it must delete.
 * A bad value or global service ends Create, while a parameter refused by an entity, brain or part
 * is only logged.
 */
#include "engine/ai/world.h"

#include <strings.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/ai/ai_log.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

// The do-while makes the macro a single statement, so it can stand in an if-else without braces.
// Its arguments are evaluated only when there is a log channel.
#define AI_ERROR(...)                                                  \
    do {                                                               \
        if (oxLogChannel* log = LogChannel()) log->Error(__VA_ARGS__); \
    } while (0)

// Tags are matched without regard to case, whereas definition names are compared exactly.
bool TagIs(const CWorldDefinition& element, const char* tag) {
    return strcasecmp(element.Tag().c_str(), tag) == 0;
}

// A whole-text integer within [low, high].
bool ReadInteger(const CWorldDefinition& root, const char* tag, long low, long high, int32_t& out) {
    const CWorldDefinition* leaf = root.FindChild(tag);
    if (!leaf || leaf->Text().empty()) return false;
    char* end = nullptr;
    // Base 10 makes "010" ten and refuses "0x10" at the x. A number too big for a long is clamped
    // by strtol to the largest long, which the range test then refuses. On failure the output
    // keeps its old value.
    const long value = std::strtol(leaf->Text().c_str(), &end, 10);
    if (!end || *end != '\0' || value < low || value > high) return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool ReadPositive(const CWorldDefinition& root, const char* tag, float& out) {
    const CWorldDefinition* leaf = root.FindChild(tag);
    if (!leaf || leaf->Text().empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(leaf->Text().c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(value) || value <= 0.0) return false;
    out = static_cast<float>(value);
    return true;
}

// A definition without a Class gives an empty string instead of null, so callers can pass the
// result to the registry and to the log as it is.
const char* ClassText(const CWorldDefinition& definition) {
    const CWorldDefinition* leaf = definition.FindChild("Class");
    return leaf ? leaf->Text().c_str() : "";
}

// The largest counts a definition may ask for: the lists are sized by them.
constexpr long kMaxEntities = 65536;
constexpr long kMaxTeams = 4096;

}  // namespace

// The result has no type and belongs to the caller, who must cast it to the base class that
// matches the registry kind the metaclass came from.
void* CreateByClass(const CMetaClass* metaClass, const CFactoryArgs& args) {
    if (!metaClass) return nullptr;
    if (!metaClass->factory) {
        if (!metaClass->reportedNoFactory) {
            // The mark is set before the channel is fetched, so the message is used up even when
            // there is no channel to take it.
            metaClass->reportedNoFactory = true;
            if (oxLogChannel* log = LogChannel())
                log->Message("AI class %s has no factory\n", metaClass->name);
        }
        return nullptr;
    }
    return metaClass->factory(args);
}

CWorld::~CWorld() {
    // Reset comes first because it calls every service; clearing the services before it would
    // leave nobody to tell.
    Reset();
    services_.clear();
}

bool CWorld::Create(const CWorldDefinition& root) {
    if (created_) {
        AI_ERROR("AI world: the world is already made\n");
        return false;
    }
    // This marks the attempt and not its success: after a failed Create the world refuses a second
    // one, and Created answers true.
    created_ = true;
    if (!ReadPositive(root, "OneMeter", oneMeter_) ||
        !ReadInteger(root, "MaxEntity", 1, kMaxEntities, maxEntity_) ||
        !ReadInteger(root, "MaxTeam", 1, kMaxTeams, maxTeam_) || !ReadInteger(root, "Tpf", 1, 1000, tpf_)) {
        AI_ERROR("AI world: OneMeter, MaxEntity (1 to %ld), MaxTeam (1 to %ld) or Tpf is missing or wrong\n",
                 kMaxEntities, kMaxTeams);
        return false;
    }
    // Room for MaxEntity pointers is taken at once, so filling the world up to its limit does not
    // move the list.
    entities_.reserve(static_cast<size_t>(maxEntity_));
    struct Group {
        const char* list;
        const char* element;
        TVector<Definition>* into;
    };
    // These lists must be filled before the global services are made, as MakeGlobalService looks
    // its definitions up in serviceDefinitions_. Brain and agent definitions are only used later,
    // when an entity gets its brain.
    const Group groups[] = {{"Entities", "Entity", &entityDefinitions_},
                            {"Brains", "Brain", &brainDefinitions_},
                            {"Agents", "Agent", &agentDefinitions_},
                            {"Services", "Service", &serviceDefinitions_},
                            {"Teams", "Team", &teamDefinitions_}};
    for (const Group& group : groups) {
        const CWorldDefinition* list = root.FindChild(group.list);
        if (!list) continue;
        for (size_t i = 0; i < list->ChildCount(); ++i) {
            const CWorldDefinition& element = *list->Child(i);
            if (!TagIs(element, group.element) || element.Name().empty()) continue;
            // The first element of a name wins. That also holds for a name added through
            // AddEntityDefinition or AddTeamDefinition before Create: the tree's element is then
            // passed over, and since the kept entry is not an element, nothing can be made from
            // that name. The const_cast is needed because the same field also holds the untyped
            // pointers of the game.
            if (!FindDefinition(*group.into, element.Name().c_str()))
                group.into->push_back(
                    {MakeString(element.Name()), const_cast<CWorldDefinition*>(&element), true});
        }
    }
    const CWorldDefinition* time = root.FindChild("TimeMgt");
    std::string error;
    // The time manager is ready before the global services, so a service can already find its
    // tasks when it initialises.
    if (!time || !timeManager_.Create(*time, error)) {
        AI_ERROR("AI world: the time management is %s\n", time ? ("wrong at " + error).c_str() : "missing");
        return false;
    }
    const CWorldDefinition* global = root.FindChild("GlobalServices");
    if (!global) {
        AI_ERROR("AI world: no global services\n");
        return false;
    }
    // Every child counts as a service whatever its tag; its text is the name of the service
    // definition. The order of the children is the order in which services are made, updated and
    // searched. The first failure ends Create, and the services made before it stay in the list.
    for (size_t i = 0; i < global->ChildCount(); ++i)
        if (!MakeGlobalService(*global->Child(i))) return false;
    return true;
}

bool CWorld::MakeGlobalService(const CWorldDefinition& leaf) {
    const CWorldDefinition* definition = FindElement(serviceDefinitions_, leaf.Text().c_str());
    if (!definition) {
        AI_ERROR("AI world: the global service %s has no definition\n", leaf.Text().c_str());
        return false;
    }
    const char* className = ClassText(*definition);
    // Global and brain services share one list of definitions. The registry kind asked here
    // decides which classes fit, so a class known only as a brain service is not found.
    const CMetaClass* meta = ClassRegistry(EClassKind::kWorldService).Find(className);
    if (!meta) {
        AI_ERROR("AI world: the service %s names the unknown class \"%s\"\n", leaf.Text().c_str(), className);
        return false;
    }
    CFactoryArgs args;
    args.name = definition->Name().c_str();
    // Held by a unique_ptr from the start, so each early return below deletes the half-made
    // service.
    std::unique_ptr<CWorldService> service(static_cast<CWorldService*>(CreateByClass(meta, args)));
    if (!service) {
        AI_ERROR("AI world: the service %s (%s) could not be made\n", leaf.Text().c_str(), className);
        return false;
    }
    service->metaClass = meta;
    service->name = MakeString(definition->Name());
    // Initialize runs before the parameters are read, so it cannot rely on them. The service is
    // not in the list yet either: FindService reaches those made earlier, but not this one.
    if (!service->Initialize(*this)) {
        AI_ERROR("AI world: the service %s did not initialise\n", leaf.Text().c_str());
        return false;
    }
    for (size_t i = 0; i < definition->ChildCount(); ++i) {
        const CWorldDefinition& parameter = *definition->Child(i);
        // The class leaf has already served to choose the class. Any other leaf the service
        // refuses makes the whole Create fail.
        if (TagIs(parameter, "Class")) continue;
        if (!service->ReadParameter(parameter)) {
            AI_ERROR("AI world: the service %s refuses the parameter %s\n", leaf.Text().c_str(),
                     parameter.Tag().c_str());
            return false;
        }
    }
    services_.push_back(std::move(service));
    return true;
}

CEntity* CWorld::CreateEntity(const char* definitionName, const char* name, void* user) {
    const CWorldDefinition* definition = FindElement(entityDefinitions_, definitionName);
    if (!definition) {
        AI_ERROR("AI world: no entity definition \"%s\"\n", definitionName ? definitionName : "");
        return nullptr;
    }
    // The limit counts the entities in the list, including those given by AddEntity. One that
    // RemoveEntity took out no longer counts, even while the world still owns it.
    if (static_cast<int32_t>(entities_.size()) >= maxEntity_) {
        AI_ERROR("AI world: full (%d entities): no entity of \"%s\"\n", maxEntity_, definitionName);
        return nullptr;
    }
    const char* className = ClassText(*definition);
    const CMetaClass* meta = ClassRegistry(EClassKind::kEntity).Find(className);
    if (!meta) {
        AI_ERROR("AI world: the entity definition %s names the unknown class \"%s\"\n", definitionName,
                 className);
        return nullptr;
    }
    CFactoryArgs args;
    args.name = name;
    args.user = user;
    std::unique_ptr<CEntity> entity(static_cast<CEntity*>(CreateByClass(meta, args)));
    if (!entity) return nullptr;
    // These fields are set before any parameter is read, because ReadParameter gets only the leaf
    // and can reach the world or the user pointer through the entity alone.
    entity->metaClass = meta;
    entity->entityName = name ? name : "";
    entity->user = user;
    entity->world = this;
    // The entity is offered every leaf, Class, ActionClass and Brain among them. A refusal is
    // logged and the entity is still made.
    for (size_t i = 0; i < definition->ChildCount(); ++i) {
        const CWorldDefinition& parameter = *definition->Child(i);
        if (!entity->ReadParameter(parameter))
            AI_ERROR("AI world: the entity definition %s: %s refuses the parameter %s\n", definitionName,
                     className, parameter.Tag().c_str());
    }
    // The action class must be known before the brain is made, since MakeBrain creates the action
    // objects of the brain and its agents from it.
    if (const CWorldDefinition* action = definition->FindChild("ActionClass")) {
        entity->actionClass = ClassRegistry(EClassKind::kAction).Find(action->Text().c_str());
        if (!entity->actionClass)
            AI_ERROR("AI world: the entity definition %s names the unknown action class \"%s\"\n",
                     definitionName, action->Text().c_str());
    }
    // An unknown or failing brain does not stop the entity from being made; it joins the world
    // without one, which is why Step tests for a brain before thinking.
    if (const CWorldDefinition* brain = definition->FindChild("Brain")) {
        const CWorldDefinition* brainDefinition = FindElement(brainDefinitions_, brain->Text().c_str());
        if (brainDefinition)
            entity->brain = MakeBrain(*brainDefinition, *entity);
        else
            AI_ERROR("AI world: the entity definition %s names the unknown brain \"%s\"\n", definitionName,
                     brain->Text().c_str());
    }
    // The plain pointer is taken before the move empties the unique_ptr. The entity joins the
    // lists last, so FindEntity does not find it while its brain is being made.
    CEntity* made = entity.get();
    ownEntities_.push_back(std::move(entity));
    entities_.push_back(made);
    return made;
}

std::unique_ptr<CBrain> CWorld::MakeBrain(const CWorldDefinition& definition, CEntity& entity) {
    const char* className = ClassText(definition);
    const CMetaClass* meta = ClassRegistry(EClassKind::kBrain).Find(className);
    if (!meta) {
        AI_ERROR("AI world: the brain %s names the unknown class \"%s\"\n", definition.Name().c_str(),
                 className);
        return nullptr;
    }
    CFactoryArgs args;
    args.owner = &entity;
    args.metaClass = entity.actionClass;
    std::unique_ptr<CBrain> brain(static_cast<CBrain*>(CreateByClass(meta, args)));
    if (!brain) return nullptr;
    brain->metaClass = meta;
    brain->entity = &entity;
    // The brain gets an action object of its own, and so does each agent further down; none is
    // shared. Without an action class they stay empty.
    if (entity.actionClass) brain->action.reset(static_cast<CAction*>(CreateByClass(entity.actionClass, {})));
    for (size_t i = 0; i < definition.ChildCount(); ++i) {
        const CWorldDefinition& leaf = *definition.Child(i);
        // The brain sees each leaf first, including the Service and Agent leaves that are then
        // turned into parts here.
        if (!brain->ReadParameter(leaf))
            AI_ERROR("AI world: the brain %s refuses the parameter %s\n", definition.Name().c_str(),
                     leaf.Tag().c_str());
        const bool isService = TagIs(leaf, "Service");
        if (!isService && !TagIs(leaf, "Agent")) continue;
        const CWorldDefinition* part =
            FindElement(isService ? serviceDefinitions_ : agentDefinitions_, leaf.Text().c_str());
        // A part that cannot be found or made is left out, and the brain goes on with the rest.
        if (!part) {
            AI_ERROR("AI world: the brain %s names the unknown %s \"%s\"\n", definition.Name().c_str(),
                     isService ? "service" : "agent", leaf.Text().c_str());
            continue;
        }
        const char* partClass = ClassText(*part);
        const CMetaClass* partMeta =
            ClassRegistry(isService ? EClassKind::kBrainService : EClassKind::kAgent).Find(partClass);
        if (!partMeta) {
            AI_ERROR("AI world: the %s %s names the unknown class \"%s\"\n", isService ? "service" : "agent",
                     part->Name().c_str(), partClass);
            continue;
        }
        CFactoryArgs partArgs;
        partArgs.owner = brain.get();
        partArgs.name = part->Name().c_str();
        // No smart pointer holds the part until it is handed to the brain below. A new early exit
        // between the two would have to delete it, through the right type.
        void* made = CreateByClass(partMeta, partArgs);
        if (!made) continue;
        for (size_t j = 0; j < part->ChildCount(); ++j) {
            const CWorldDefinition& parameter = *part->Child(j);
            if (TagIs(parameter, "Class")) continue;
            // The void pointer must be cast to the base of the registry kind used above, so both
            // choices have to follow isService. While parameters are read, the part's own brain
            // and metaClass fields are not yet set; the brain reached it only as the owner in the
            // factory arguments.
            const bool taken = isService ? static_cast<CBrainService*>(made)->ReadParameter(parameter)
                                         : static_cast<CAgent*>(made)->ReadParameter(parameter);
            if (!taken)
                AI_ERROR("AI world: the %s %s refuses the parameter %s\n", isService ? "service" : "agent",
                         part->Name().c_str(), parameter.Tag().c_str());
        }
        if (isService) {
            // A brain holds one service, so a later Service leaf replaces and deletes an earlier
            // one. Unlike a global service, this one has read its parameters by the time it
            // initialises.
            brain->service.reset(static_cast<CBrainService*>(made));
            brain->service->metaClass = partMeta;
            brain->service->brain = brain.get();
            if (!brain->service->Initialize(*part)) {
                AI_ERROR("AI world: the service %s of the brain %s did not initialise\n",
                         part->Name().c_str(), definition.Name().c_str());
                // A service that fails to initialise is dropped, and the brain carries on without
                // one.
                brain->service.reset();
            }
        } else {
            brain->agents.emplace_back(static_cast<CAgent*>(made));
            CAgent& agent = *brain->agents.back();
            agent.metaClass = partMeta;
            agent.brain = brain.get();
            // The agent keeps a pointer into the definition tree, one reason why the tree must
            // outlive the world.
            agent.definition = part;
            if (entity.actionClass)
                agent.action.reset(static_cast<CAction*>(CreateByClass(entity.actionClass, {})));
        }
    }
    // The brain initialises last, when its service and agents are in place. On failure it is
    // deleted together with them.
    if (!brain->Initialize(definition)) {
        AI_ERROR("AI world: the brain %s of %s fails to initialise: the entity has no brain\n",
                 definition.Name().c_str(), entity.Name());
        return nullptr;
    }
    return brain;
}

// Works like CreateEntity, but reads only the Class leaf of the definition. The capacity goes to
// the factory and into the team's field; it is not checked here.
CTeam* CWorld::CreateTeam(const char* definitionName, const char* name, uint32_t capacity) {
    const CWorldDefinition* definition = FindElement(teamDefinitions_, definitionName);
    if (!definition) {
        AI_ERROR("AI world: no team definition \"%s\"\n", definitionName ? definitionName : "");
        return nullptr;
    }
    if (static_cast<int32_t>(teams_.size()) >= maxTeam_) {
        AI_ERROR("AI world: full (%d teams): no team of \"%s\"\n", maxTeam_, definitionName);
        return nullptr;
    }
    const char* className = ClassText(*definition);
    const CMetaClass* meta = ClassRegistry(EClassKind::kTeam).Find(className);
    if (!meta) {
        AI_ERROR("AI world: the team definition %s names the unknown class \"%s\"\n", definitionName,
                 className);
        return nullptr;
    }
    CFactoryArgs args;
    args.capacity = capacity;
    args.name = name;
    std::unique_ptr<CTeam> team(static_cast<CTeam*>(CreateByClass(meta, args)));
    if (!team) return nullptr;
    team->metaClass = meta;
    team->teamName = name ? name : "";
    team->capacity = capacity;
    team->world = this;
    CTeam* made = team.get();
    ownTeams_.push_back(std::move(team));
    teams_.push_back(made);
    return made;
}

void CWorld::DestroyEntity(CEntity* entity) {
    if (!entity) return;
    // The entity is deleted last, because the removal callback, the services and the teams are all
    // handed its pointer first. An entity still in the list makes each service hear OnEntityLeft
    // twice, so a service must cope with an entity it has already forgotten.
    RemoveEntity(entity);
    // Also when it was out of the world: a service may still keep it from before.
    for (const auto& service : services_)
        service->OnEntityLeft(entity);
    for (CTeam* team : teams_)
        team->RemoveMember(entity);
    // An entity the world did not make is not found here and stays alive; it has only left the
    // list, the services and the teams.
    for (auto it = ownEntities_.begin(); it != ownEntities_.end(); ++it)
        if (it->get() == entity) {
            ownEntities_.erase(it);
            return;
        }
}

void CWorld::Step(float duration) {
    // NaN, infinity and negative durations all become 0, so world time can neither run backwards
    // nor be spoilt by one bad value.
    const float d = std::isfinite(duration) && duration > 0.0f ? duration : 0.0f;
    // The time manager gets the time at the start of the step, in milliseconds. With two steps of
    // 0.25 seconds the first begins at 0 and the second at 250. A step of duration 0 still renews
    // the budgets of aperiodic tasks, but brings no periodic task nearer.
    timeManager_.BeginStep(time_ * 1000.0);
    for (const auto& service : services_)
        service->Update(d);
    // By index: an update may add entities, which then take their turn in the same step.
    for (size_t i = 0; i < entities_.size(); ++i) {
        CEntity* entity = entities_[i];
        entity->Update(d);
        // The brain is asked for after the update, so a change the update makes to it counts in
        // the same step.
        if (CBrain* brain = entity->Brain()) brain->Think(d);
    }
    time_ += d;
    ++steps_;
}

void CWorld::Reset() {
    // The world's clock runs on through a reset, as its timed tasks count from it; what lives in the world
    // goes.
    entities_.clear();
    // The plain lists are emptied before the owned objects are deleted, so they never hold
    // pointers to deleted ones. Teams go before entities, so a team's members made by this world
    // still exist while it is destroyed.
    teams_.clear();
    ownTeams_.clear();
    ownEntities_.clear();
    // Neither the removal callback nor OnEntityLeft is called for the entities that go here.
    // OnWorldReset comes after their deletion, so a service must drop the pointers it kept without
    // following them.
    for (const auto& service : services_)
        service->OnWorldReset();
}

// Only addresses are compared; the entity itself is not read.
bool CWorld::Owns(const CEntity* entity) const {
    for (const auto& own : ownEntities_)
        if (own.get() == entity) return true;
    return false;
}

CEntity* CWorld::FindEntity(const char* name) const {
    if (!name) return nullptr;
    for (CEntity* entity : entities_)
        if (std::strcmp(entity->Name(), name) == 0) return entity;
    return nullptr;
}

CTeam* CWorld::FindTeam(const char* name) const {
    if (!name) return nullptr;
    for (CTeam* team : teams_)
        if (std::strcmp(team->Name(), name) == 0) return team;
    return nullptr;
}

// Neither MaxEntity nor a repeat is checked. An entity added twice gets two turns in each step,
// and RemoveEntity takes out one entry at a time. Its world field is not set here.
void CWorld::AddEntity(CEntity* entity) {
    if (entity) entities_.push_back(entity);
}

void CWorld::RemoveEntity(CEntity* entity) {
    for (auto it = entities_.begin(); it != entities_.end(); ++it)
        if (*it == entity) {
            // The callback runs while the entity is still in the list, and the iterator is used
            // again right after it, so the callback must not add or remove entities. Services are
            // told after the entry is gone. Ownership does not change: an entity the world made
            // can come back through AddEntity.
            if (removal_) removal_(entity, removalUser_);
            entities_.erase(it);
            for (const auto& service : services_)
                service->OnEntityLeft(entity);
            return;
        }
}

void CWorld::AddTeam(CTeam* team) {
    if (team) teams_.push_back(team);
}

void CWorld::SetEntityRemovalCallback(EntityRemovalCallback callback, void* user) {
    removal_ = callback;
    removalUser_ = callback ? user : nullptr;
}

void CWorld::AddEntityDefinition(const char* name, void* definition) {
    // The entry is marked as not an element, so FindEntityDefinition returns its pointer but
    // CreateEntity will not build from it.
    if (name && !FindDefinition(entityDefinitions_, name))
        entityDefinitions_.push_back({name, definition, false});
}

void CWorld::AddTeamDefinition(const char* name, void* definition) {
    if (name && !FindDefinition(teamDefinitions_, name))
        teamDefinitions_.push_back({name, definition, false});
}

void* CWorld::FindDefinition(const TVector<Definition>& list, const char* name) {
    if (!name) return nullptr;
    for (const Definition& d : list)
        if (d.name == name) return d.object;
    return nullptr;
}

const CWorldDefinition* CWorld::FindElement(const TVector<Definition>& list, const char* name) {
    // Only a definition the world read from its tree is an element it can make things from.
    if (!name) return nullptr;
    // An entry that came from the game gives null, because its pointer may be to anything and must
    // not be read as a CWorldDefinition.
    for (const Definition& d : list)
        if (d.name == name) return d.element ? static_cast<const CWorldDefinition*>(d.object) : nullptr;
    return nullptr;
}

void* CWorld::FindEntityDefinition(const char* name) const {
    // Misses and null names count as well. The look-ups the world makes for itself skip this
    // counter.
    ++lookUps_;
    return FindDefinition(entityDefinitions_, name);
}

void* CWorld::FindTeamDefinition(const char* name) const {
    ++lookUps_;
    return FindDefinition(teamDefinitions_, name);
}

CWorldService* CWorld::FindService(const CMetaClass* metaClass) const {
    if (!metaClass) return nullptr;
    // Services are tried in the order they were made, so of two that fit the metaclass the earlier
    // one is returned.
    for (const auto& service : services_)
        if (IsAiClassOf(service.get(), metaClass)) return service.get();
    return nullptr;
}

CWorldService* CWorld::FindService(const char* className) const {
    // An unknown name yields no metaclass, which the other overload answers with null.
    return FindService(ClassRegistry(EClassKind::kWorldService).Find(className));
}

}  // namespace Kaim
