/*
 * Loads hot points and their attributes from XMB data, tracks which are on, and searches them
 * through one global manager. Components go through Read, Init, Term and Release; Init links the
 * owners and starts the constraint listeners. Validity flows upwards: an attribute that is on
 * makes its point valid, and a component with a valid point can become active and be registered.
 * Searches test validity, attribute mask and filter, then collect handles or keep the best score.
 * A handle is an entity reference and an index, resolved again at each use. InstallHotPoints has
 * to run before entities register components.
 */
#include "game/npc/hotpoints/hot_points.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_hot_points.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

CHotPointManager g_CompEntHotPointManager;

namespace {

// Anything but a single string with a value reads as empty text, so the caller can measure and
// hash the result without a check.
const char* NodeText(const oxXMBNode& node) {
    return node.GetType() == kXmbString && !node.IsArray() && node.HasValue()
               ? reinterpret_cast<const char*>(node.GetValue())
               : "";
}

// The number of elements of an array node (0 for anything else).
int32_t ArrayCount(const oxXMBNode& node) {
    return node.IsArray() ? node.GetArraySize() : 0;
}

bool ComponentInList3(const CCompHotPoint& component) {
    return component.owner && component.owner->IsInList(3);
}

// Relies on each search context starting with a CHotPointSearchContext; a context with another
// first member would be misread.
const CHotPointSearchContext* Header(const void* context) {
    return static_cast<const CHotPointSearchContext*>(context);
}

}  // namespace

// ---- Handles ------------------------------------------------------------------------------------------

CHotPointHandle::CHotPointHandle(CEntity* owner, int32_t pointIndex) : index(pointIndex) {
    entity.Assign(owner);
}

CHotPointHandle::CHotPointHandle(const CHotPointHandle& other) : index(other.index) {
    entity.Set(other.entity.anchor, other.entity.value);
}

CHotPointHandle& CHotPointHandle::operator=(const CHotPointHandle& other) {
    if (this != &other) Assign(*this, other);
    return *this;
}

void CHotPointHandle::Assign(CHotPointHandle& to, const CHotPointHandle& from) {
    to.entity.Set(from.entity.anchor, from.entity.value);
    to.index = from.index;
}

void CHotPointHandle::Release() {
    entity.Reset();
    index = -1;
}

CHotPoint* CHotPointHandle::GetHotPoint(const CHotPointHandle& handle) {
    CEntity* owner = handle.Entity();
    if (!owner || !owner->hotPoints) return nullptr;
    CCompHotPoint& component = *owner->hotPoints;
    // The points may have been read again or cleared since the handle was made, so the index is
    // checked at each use. The pointer returned lasts only until the points vector changes.
    if (handle.index < 0 || handle.index >= static_cast<int32_t>(component.points.size())) return nullptr;
    return &component.points[static_cast<size_t>(handle.index)];
}

bool CHotPointHandle::GetPosition(const CHotPointHandle& handle, Mat44& out) {
    const CHotPoint* point = GetHotPoint(handle);
    return point && CHotPoint::GetPosition(*point, out);
}

uint64_t CHotPointHandle::GetRefBody(const CHotPointHandle& handle) {
    const CHotPoint* point = GetHotPoint(handle);
    return point ? point->RefBody : 0;
}

float CHotPointHandle::GetRadius(const CHotPointHandle& handle) {
    const CHotPoint* point = GetHotPoint(handle);
    // Negative for a handle that does not resolve, which the view filter takes as no radius test.
    return point ? point->Radius : -1.0f;
}

bool CHotPointResults::Append(CHotPointResults& results, const CHotPointHandle& handle) {
    if (!results.data || results.count >= results.capacity) return false;
    // The slot may still hold a handle from an earlier query, since a query resets the count
    // alone; Assign replaces it. Once the array is full, further handles are dropped.
    CHotPointHandle::Assign(results.data[results.count++], handle);
    return true;
}

// ---- Attributes ---------------------------------------------------------------------------------------

void CHotPointAttribute::Read(CResourceBank*, const oxXMBNode& node) {
    IsValidAtStart = ReadPropertyBool(node, "IsValidAtStart", 1) != 0;
    Priority = XmbReadFloat(node, "Priority", 1.0f);
}

void CHotPointAttribute::Init(CResourceBank*) {
    valid = IsValidAtStart;
}

void CHotPointOccupantAttribute::Read(CResourceBank* bank, const oxXMBNode& node) {
    CHotPointAttribute::Read(bank, node);
    AllowBreakOnVelocity = ReadPropertyBool(node, "AllowBreakOnVelocity", 0) != 0;
}

void CHotPointOccupantAttribute::Reset() {
    valid = IsValidAtStart;
    occupied = false;
    occupant.Reset();
}

void CHotPointOccupantAttribute::SetOccupant(CHotPointOccupantAttribute& attribute, CEntity* entity) {
    // Sets the reference and leaves occupied alone; IsFreeOccupantSlot goes by that flag, not by
    // the reference.
    attribute.occupant.Assign(entity);
}

void CHotPointCategoryAttribute::Read(CResourceBank* bank, const oxXMBNode& node) {
    CHotPointAttribute::Read(bank, node);
    const oxXMBNode list = node.GetChildByName("Infos");
    const int32_t count = ArrayCount(list);
    infos.assign(static_cast<size_t>(count), CHotPointInfo{});
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CHotPointInfo& info = infos[static_cast<size_t>(i)];
        info.ForCategory = XmbReadInt(item, "ForCategory", 0);
        info.EnterAnim.Read(item.GetChildByName("EnterAnim"));
        info.KeepAnim.Read(item.GetChildByName("KeepAnim"));
        info.ExitAnim.Read(item.GetChildByName("ExitAnim"));
        info.Cost = XmbReadFloat(item, "Cost", 1.0f);
    }
}

void CHotPointCategoryAttribute::Init(CResourceBank* bank) {
    valid = IsValidAtStart;
    for (CHotPointInfo& info : infos) {
        info.EnterAnim.Load(bank);
        info.KeepAnim.Load(bank);
        info.ExitAnim.Load(bank);
    }
}

void CHotPointCategoryAttribute::Term() {
    for (size_t i = infos.size(); i-- > 0;)
        for (CAnimRef* ref : {&infos[i].EnterAnim, &infos[i].KeepAnim, &infos[i].ExitAnim}) {
            // Forgets the loaded animation without freeing it. The settings read stay, so Init can
            // load again.
            ref->animation = nullptr;
            ref->track = nullptr;
            ref->markers = nullptr;
            ref->markerCount = 0;
        }
}

const CHotPointInfo* CHotPointCategoryAttribute::FindInfo(int32_t category) const {
    // With duplicate categories the first entry wins. The result points into infos and lasts until
    // the next Read.
    for (const CHotPointInfo& info : infos)
        if (info.ForCategory == category) return &info;
    return nullptr;
}

void CHotPointBucklerAttribute::Read(CResourceBank* bank, const oxXMBNode& node) {
    CHotPointAttribute::Read(bank, node);
    FissureBuckler.id = ReadPropertyU64(node, "FissureBuckler");
}

void CHotPointBucklerAttribute::Init(CResourceBank* bank) {
    valid = IsValidAtStart;
    const uint64_t id = FissureBuckler.id;
    FissureBuckler.entity = id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
}

void CHotPointConstraintAttribute::Read(CResourceBank* bank, const oxXMBNode& node) {
    CHotPointAttribute::Read(bank, node);
    const oxXMBNode list = node.GetChildByName("Constraints");
    const int32_t count = ArrayCount(list);
    constraintNames.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        const char* text = NodeText(list.GetArrayItem(i).GetChildByName("ConstraintName"));
        // Names are kept as hashes, the form IsConstraintBroken takes.
        constraintNames[static_cast<size_t>(i)] =
            HashStringUpper64(text, static_cast<int32_t>(std::strlen(text)));
    }
    listener.impactNormalSpeedLimit = 0.025f;
    listener.impactTangentialSpeedMin = 0.25f;
    listener.slideSpeedLimit = 0.2f;
    listener.slideTangentialSpeedMin = 0.1f;
}

void CHotPointConstraintAttribute::Start() {
    // Goes from attribute to point to component to entity. The point's owner has to be set first,
    // which is why CCompHotPoint::Init calls Start in its second pass.
    CEntity* entity = owner && owner->owner ? owner->owner->owner : nullptr;
    oxPhysController* controller = entity ? entity->body : nullptr;
    // Either there is no body to listen to or the listener is already on it. A changed body moves
    // the listener over below.
    if (!controller || listener.controller == controller) return;
    if (listener.controller && listener.controller->HasListener(&listener))
        listener.controller->RemoveListener(&listener);
    listener.self = this;
    listener.controller = controller;
    if (!controller->HasListener(&listener)) controller->AddListener(&listener);
}

void CHotPointConstraintAttribute::Term() {
    if (listener.controller && listener.controller->HasListener(&listener))
        listener.controller->RemoveListener(&listener);
    // Cleared so that a second Term, as when Release follows Term, does not touch the controller
    // again.
    listener.controller = nullptr;
}

void CHotPointConstraintAttribute::Listener::OnConstraintBroken(const oxPhysConstraintBreakInfo&) {
    if (self) self->OnControllerNotify(controller);
}

void CHotPointConstraintAttribute::Listener::OnLinkBroken(const oxPhysLinkEvent& event) {
    if (self) self->OnControllerNotify(event.controller);
}

void CHotPointConstraintAttribute::OnControllerNotify(oxPhysController* controller) {
    if (!controller || !PhysControllerPassesType(controller, 0)) return;
    auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(controller);
    // Every named constraint has to be broken: with two names, one break leaves the point on and
    // the second turns it off. A controller of another type counts as unbroken, and an empty list
    // as all broken.
    for (uint64_t name : constraintNames)
        if (!pure || !pure->IsConstraintBroken(name)) return;
    // The valid test lets the point go off once, however many breaks follow.
    if (owner && owner->valid) CHotPoint::Disable(*owner, true);
}

CHotPointAttributeHolder::CHotPointAttributeHolder(CHotPointAttributeHolder&& other) noexcept
    : attribute(other.attribute), kind(other.kind) {
    // The source must let go, or both holders would delete the attribute when the vector moves its
    // elements.
    other.attribute = nullptr;
}

CHotPointAttributeHolder::~CHotPointAttributeHolder() {
    Release();
}

void CHotPointAttributeHolder::Read(CResourceBank* bank, const oxXMBNode& node) {
    Release();
    // The kind stands in "if" itself or in its first child.
    const oxXMBNode choice = node.GetChildByName("if");
    if (!choice.HasValue())
        kind = kHotPointNoKind;
    else if (choice.IsArray())
        kind = choice.GetArraySize() > 0 ? choice.GetArrayItem(0).GetInt32() : kHotPointNoKind;
    else if (choice.GetChildCount() > 0)
        kind = static_cast<int32_t>(XmbReadFirstIntDefault(choice, kHotPointNoKind));
    else
        kind = choice.GetInt32();
    // Later static casts rely on this table: kind 2 has to be an occupant attribute and kind 9 a
    // constraint attribute, or Release and IsFreeOccupantSlot would read the wrong type.
    switch (kind) {
        case 0:
        case 1:
        case 3:
        case 5:
        case 6:
            attribute = new (std::nothrow) CHotPointAttribute();
            break;
        case 2:
            attribute = new (std::nothrow) CHotPointOccupantAttribute();
            break;
        case 4:
            attribute = new (std::nothrow) CHotPointCategoryAttribute();
            break;
        case 7:
        case 8:
            attribute = new (std::nothrow) CHotPointBucklerAttribute();
            break;
        case 9:
            attribute = new (std::nothrow) CHotPointConstraintAttribute();
            break;
        // An unknown kind leaves the holder empty, as does a failed allocation. The holder keeps
        // its place in the list, so users test its attribute for null.
        default:
            break;
    }
    if (attribute) attribute->Read(bank, node.GetChildByName("then"));
}

void CHotPointAttributeHolder::Release() {
    if (!attribute) return;
    attribute->Release();
    // Clean-up by kind comes before the delete. The constraint listener is part of the attribute,
    // so the controller must drop its pointer to it first.
    if (kind == 2) static_cast<CHotPointOccupantAttribute*>(attribute)->occupant.Reset();
    if (kind == 9) static_cast<CHotPointConstraintAttribute*>(attribute)->Term();
    delete attribute;
    attribute = nullptr;
}

// ---- Hot points ---------------------------------------------------------------------------------------

void CHotPoint::Read(CResourceBank* bank, const oxXMBNode& node) {
    Position.Read(bank, node);
    const oxXMBNode list = node.GetChildByName("Attributes");
    const int32_t count = ArrayCount(list);
    attributes.clear();
    attributes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        attributes.emplace_back();
        attributes.back().Read(bank, list.GetArrayItem(i));
    }
    Flags = ReadXmbInt(node, "Flags", 0);
    RefBody = ReadPropertyU64(node, "RefBody");
    Radius = XmbReadFloat(node, "Radius", 1.0f);
}

void CHotPoint::Release() {
    Position.Release();
    for (size_t i = attributes.size(); i-- > 0;)
        attributes[i].Release();
    attributes.clear();
}

void CHotPoint::ApplyStartOff() {
    if (!(Flags & 1u)) return;
    valid = false;
    for (CHotPointAttributeHolder& holder : attributes)
        if (holder.attribute) holder.attribute->valid = false;
}

void CHotPoint::Init(CResourceBank* bank) {
    Position.Resolve(bank);
    for (CHotPointAttributeHolder& holder : attributes)
        if (holder.attribute) {
            holder.attribute->Init(bank);
            // Set after the attribute's Init, so work that needs the owner belongs in Start. It
            // points at an element of the component's vector, which must not grow or move from
            // here on.
            holder.attribute->owner = this;
        }
    ApplyStartOff();
}

// Attributes are ended in reverse order but stay allocated, so Init can follow again; Release is
// what frees them.
void CHotPoint::Term() {
    Position.Unresolve();
    for (size_t i = attributes.size(); i-- > 0;)
        if (attributes[i].attribute) attributes[i].attribute->Term();
}

void CHotPoint::Reset() {
    for (CHotPointAttributeHolder& holder : attributes)
        if (holder.attribute) holder.attribute->Reset();
    ApplyStartOff();
}

CHotPointAttribute* CHotPoint::FindAttribute(const CHotPoint& point, int32_t kind) {
    // The first attribute of a kind is the one used; a duplicate later in the list is not looked
    // at.
    for (const CHotPointAttributeHolder& holder : point.attributes)
        if (holder.kind == kind && holder.attribute) return holder.attribute;
    return nullptr;
}

CHotPointAttribute* CHotPoint::LookupAttribute(const CHotPointHandle& handle, int32_t kind) {
    const CHotPoint* point = CHotPointHandle::GetHotPoint(handle);
    return point ? FindAttribute(*point, kind) : nullptr;
}

bool CHotPoint::GetPosition(const CHotPoint& point, Mat44& out) {
    // A position of its own comes first, then the owning entity's world matrix. With neither, out
    // is left untouched.
    if (point.Position.kind != 0) {
        point.Position.GetMatrix(out);
        return true;
    }
    if (point.owner && point.owner->owner) {
        point.owner->owner->GetWorldMatrix(out, 0);
        return true;
    }
    return false;
}

void CHotPoint::RefreshValidity(CHotPoint& point, bool notify) {
    // One attribute that is on is enough, and a point without attributes is off.
    point.valid = false;
    for (const CHotPointAttributeHolder& holder : point.attributes)
        if (holder.attribute && holder.attribute->valid) {
            point.valid = true;
            break;
        }
    // UpdateRegistration refreshes every point again with notify false, which keeps the two from
    // calling each other without end.
    if (notify && point.owner) CCompHotPoint::UpdateRegistration(*point.owner);
}

void CHotPoint::Disable(CHotPoint& point, bool notify) {
    // A point that was on says so once, by its entity's name and its index.
    if (point.valid && point.owner && point.owner->owner && !point.owner->points.empty())
        ObjectLog().Message("Hot point %s#%d: off\n", point.owner->owner->name,
                            static_cast<int32_t>(&point - point.owner->points.data()));
    point.valid = false;
    // The attributes go off too, because RefreshValidity derives the point's state from them and
    // would turn it on again.
    for (CHotPointAttributeHolder& holder : point.attributes)
        if (holder.attribute) holder.attribute->valid = false;
    if (notify) RefreshValidity(point, true);
}

// ---- The component ------------------------------------------------------------------------------------

CCompHotPoint::~CCompHotPoint() {
    // The manager keeps plain pointers, so a registered component has to leave it before its
    // memory goes.
    if (g_CompEntHotPointManager.IsRegistered(this)) g_CompEntHotPointManager.Unregister(this);
    Release();
}

void CCompHotPoint::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode list = node.GetChildByName("Points");
    const int32_t count = ArrayCount(list);
    points.clear();
    points.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        points[static_cast<size_t>(i)].Read(bank, list.GetArrayItem(i));
}

void CCompHotPoint::Release() {
    for (size_t i = points.size(); i-- > 0;)
        points[i].Release();
    points.clear();
}

void CCompHotPoint::Init(CResourceBank* bank, CEntity* ownerEntity) {
    owner = ownerEntity;
    for (CHotPoint& point : points)
        point.Init(bank);
    // A second pass, so that each point is resolved before any listener starts. The owner is set
    // ahead of Start, which follows it to the entity's body.
    for (CHotPoint& point : points) {
        point.owner = this;
        for (CHotPointAttributeHolder& holder : point.attributes)
            if (holder.attribute) holder.attribute->Start();
    }
    // Registers the component now if it has a valid point and its entity is already in list 3;
    // otherwise JoinedList3 can do it later.
    ResetAll(*this);
}

void CCompHotPoint::Term() {
    // Leaves the manager first, so that no search reaches points being taken down.
    if (g_CompEntHotPointManager.IsRegistered(this)) g_CompEntHotPointManager.Unregister(this);
    active = false;
    for (size_t i = points.size(); i-- > 0;)
        points[i].Term();
}

void CCompHotPoint::Reset() {
    for (CHotPoint& point : points)
        point.Reset();
    ResetAll(*this);
}

void CCompHotPoint::SyncRegistration() {
    // Register does not look for duplicates, so the present state is asked first. When the pool is
    // full the component stays active but unregistered, and the next call tries again.
    const bool registered = g_CompEntHotPointManager.IsRegistered(this);
    if (active && !registered)
        g_CompEntHotPointManager.Register(this);
    else if (!active && registered)
        g_CompEntHotPointManager.Unregister(this);
}

void CCompHotPoint::UpdateRegistration(CCompHotPoint& component) {
    component.active = false;
    bool anyValid = false;
    for (CHotPoint& point : component.points) {
        // Runs for each point, even after a valid one is found, because it also updates
        // point.valid.
        CHotPoint::RefreshValidity(point, false);
        anyValid = anyValid || point.valid;
    }
    // A component without an owner needs just a valid point; an owned one also needs its entity in
    // list 3.
    if ((!component.owner || ComponentInList3(component)) && anyValid) component.active = true;
    component.SyncRegistration();
}

void CCompHotPoint::DisableAll(CCompHotPoint& component) {
    component.active = false;
    // No notification per point; the single SyncRegistration below does that work once.
    for (CHotPoint& point : component.points)
        CHotPoint::Disable(point, false);
    component.SyncRegistration();
}

void CCompHotPoint::ResetAll(CCompHotPoint& component) {
    for (CHotPoint& point : component.points)
        for (CHotPointAttributeHolder& holder : point.attributes)
            if (holder.attribute) holder.attribute->valid = holder.attribute->IsValidAtStart;
    UpdateRegistration(component);
}

// ---- The manager --------------------------------------------------------------------------------------

void CHotPointManager::Init() {
    if (!pool_) {
        pool_ = new (std::nothrow) Node[kNodeCapacity];
        if (!pool_) {
            ObjectLog().Error("Hot points: no memory for the %d nodes of g_CompEntHotPointManager\n",
                              kNodeCapacity);
            return;
        }
        order_.reserve(kNodeCapacity);
    }
    ClearList();
}

void CHotPointManager::ClearList() {
    head_ = tail_ = nullptr;
    free_ = nullptr;
    // Linked from the last node down, which puts pool_[0] at the head of the free list. The pool
    // test covers a manager without memory.
    for (int32_t i = kNodeCapacity; pool_ && i-- > 0;) {
        pool_[i] = Node{};
        pool_[i].next = free_;
        free_ = &pool_[i];
    }
    used_ = 0;
    registeredCount_ = 0;
    reportedComponents_ = 0;
    reportedPoints_ = 0;
    order_.clear();
}

void CHotPointManager::ReleasePool() {
    ClearList();
    delete[] pool_;
    pool_ = nullptr;
    free_ = nullptr;
    order_ = {};
}

bool CHotPointManager::Register(CCompHotPoint* component) {
    // A full pool refuses here. The same component passed twice would get two nodes.
    if (!component || !free_) return false;
    Node* node = free_;
    free_ = node->next;
    node->component = component;
    node->next = nullptr;
    node->prev = tail_;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    ++used_;
    ++registeredCount_;
    // Searches walk this vector, so registration order decides between equal scores.
    order_.push_back(component);
    return true;
}

bool CHotPointManager::Unregister(CCompHotPoint* component) {
    for (Node* node = head_; node; node = node->next) {
        if (node->component != component) continue;
        (node->prev ? node->prev->next : head_) = node->next;
        (node->next ? node->next->prev : tail_) = node->prev;
        *node = Node{};
        node->next = free_;
        free_ = node;
        --used_;
        --registeredCount_;
        for (size_t i = 0; i < order_.size(); ++i)
            if (order_[i] == component) {
                // Erased rather than swapped, to keep the order of the rest. Searches iterate over
                // order_, so a filter or score must not register or unregister a component during
                // a query.
                order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        // The loop has to end here: the node's next now leads into the free list.
        return true;
    }
    return false;
}

bool CHotPointManager::IsRegistered(const CCompHotPoint* component) const {
    for (const Node* node = head_; node; node = node->next)
        if (node->component == component) return true;
    return false;
}

int32_t CHotPointManager::PointCount() const {
    int32_t n = 0;
    for (const CCompHotPoint* component : order_)
        n += static_cast<int32_t>(component->points.size());
    return n;
}

bool CHotPointManager::MatchesMask(const CHotPointHandle& handle, uint32_t mask) {
    if (mask == 0) return true;
    for (int32_t kind = 0; kind < kHotPointKinds; ++kind) {
        // Bits are tested by kind and one match is enough: mask 0x14 accepts a point whose kind 2
        // or kind 4 attribute is on. Switched-off attributes do not match, even when the search
        // includes switched-off points.
        if (!(mask & (1u << kind))) continue;
        const CHotPointAttribute* attribute = CHotPoint::LookupAttribute(handle, kind);
        if (attribute && attribute->valid) return true;
    }
    return false;
}

bool CHotPointManager::Query(uint32_t options, CHotPointQuery& query) {
    if (!(options & kHotPointAppend)) query.results.count = 0;
    CHotPointSearchContext local;
    // The option travels in the local context; a context passed by the caller is read for its own
    // flag instead.
    local.includeSwitchedOff = (options & kHotPointIncludeSwitchedOff) != 0;
    void* filterContext = query.filterContext ? query.filterContext : &local;
    static_cast<CHotPointSearchContext*>(filterContext)->attributeMask = query.attributeMask;
    const bool collect = !query.score || (options & kHotPointCollectAll);
    // With a late filter the mask is read from the score's context, so it has to be there too.
    if (!collect && query.scoreContext)
        static_cast<CHotPointSearchContext*>(query.scoreContext)->attributeMask = query.attributeMask;
    const bool late = (options & kHotPointLateFilter) != 0;
    bool found;
    CHotPointHandle best;
    // A given component is searched whether or not it is registered. Without one, a null list
    // means the registered components.
    if (query.component) {
        if (collect) {
            found = CollectInComponent(query.component, query.filter, filterContext, query.results);
        } else {
            found = BestInComponent(query.component, best, query.score, query.scoreContext, late,
                                    query.filter, filterContext, nullptr);
            // Here true means that a best point exists, even if the results have no room for it;
            // the collecting searches return true only for a stored handle.
            if (found) CHotPointResults::Append(query.results, best);
        }
    } else if (collect) {
        found = CollectInList(query.componentList, query.filter, filterContext, query.results);
    } else {
        found = BestInList(query.componentList, best, query.score, query.scoreContext, late, query.filter,
                           filterContext);
        if (found) CHotPointResults::Append(query.results, best);
    }
    best.Release();
    return found;
}

bool CHotPointManager::CollectInComponent(CCompHotPoint* component, HotPointFilter filter, void* context,
                                          CHotPointResults& results) {
    if (!component) return false;
    const uint32_t mask = context ? Header(context)->attributeMask : 0;
    const bool includeOff = context ? Header(context)->includeSwitchedOff : false;
    bool found = false;
    CHotPointHandle handle;
    // One handle serves the whole loop with its index changed, so a filter that wants to keep it
    // has to copy it.
    handle.entity.Assign(component->owner);
    for (size_t i = 0; i < component->points.size(); ++i) {
        handle.index = static_cast<int32_t>(i);
        const CHotPoint& point = component->points[i];
        // Cheap tests come first, since the filter may cast a ray.
        if (!point.valid && !includeOff) continue;
        if (!MatchesMask(handle, mask)) continue;
        if (filter && !filter(&handle, context)) continue;
        if (CHotPointResults::Append(results, handle)) found = true;
    }
    handle.Release();
    return found;
}

bool CHotPointManager::CollectInList(const std::vector<CCompHotPoint*>* list, HotPointFilter filter,
                                     void* context, CHotPointResults& results) {
    const std::vector<CCompHotPoint*>& components = list ? *list : order_;
    bool found = false;
    // There is no early stop, since each component adds its own matches. Null entries are passed
    // over by CollectInComponent.
    for (CCompHotPoint* component : components)
        if (CollectInComponent(component, filter, context, results)) found = true;
    return found;
}

bool CHotPointManager::BestInComponent(CCompHotPoint* component, CHotPointHandle& best, HotPointScore score,
                                       void* scoreContext, bool lateFilter, HotPointFilter filter,
                                       void* filterContext, float* bestScore) {
    if (!component || !score) return false;
    const void* source = filterContext;
    // The mask and the switched-off flag come from the filter's context, or from the score's when
    // filtering late or without a filter context.
    if ((lateFilter && scoreContext) || !filterContext) source = scoreContext;
    const uint32_t mask = source ? Header(source)->attributeMask : 0;
    const bool includeOff = source ? Header(source)->includeSwitchedOff : false;
    // Starting from the caller's best lets BestInList carry one maximum through its components.
    float running = bestScore ? *bestScore : -FLT_MAX;
    bool found = false;
    CHotPointHandle handle;
    handle.entity.Assign(component->owner);
    for (size_t i = 0; i < component->points.size(); ++i) {
        handle.index = static_cast<int32_t>(i);
        const CHotPoint& point = component->points[i];
        if (!point.valid && !includeOff) continue;
        if (!MatchesMask(handle, mask)) continue;
        // An early filter runs before the score, which the throw search needs because its score
        // reads what the filter just wrote.
        if (!lateFilter && filter && !filter(&handle, filterContext)) continue;
        const float value = score(&handle, scoreContext);
        // Strictly greater: the earlier of two equal points stays, and NaN or -FLT_MAX cannot win.
        if (!(value > running)) continue;
        // A late filter runs just for points that would take the lead. With scores 0.9, 0.5 and
        // 0.7, and the first accepted, it is called once.
        if (lateFilter && filter && !filter(&handle, filterContext)) continue;
        CHotPointHandle::Assign(best, handle);
        running = value;
        found = true;
    }
    handle.Release();
    if (found && bestScore) *bestScore = running;
    return found;
}

bool CHotPointManager::BestInList(const std::vector<CCompHotPoint*>* list, CHotPointHandle& best,
                                  HotPointScore score, void* scoreContext, bool lateFilter,
                                  HotPointFilter filter, void* filterContext) {
    const std::vector<CCompHotPoint*>& components = list ? *list : order_;
    float running = -FLT_MAX;
    bool found = false;
    for (CCompHotPoint* component : components)
        if (BestInComponent(component, best, score, scoreContext, lateFilter, filter, filterContext,
                            &running))
            found = true;
    return found;
}

bool CHotPointManager::BestInHandles(const CHotPointResults& handles, CHotPointHandle& best,
                                     HotPointScore score, void* scoreContext) {
    if (!score) return false;
    const uint32_t mask = scoreContext ? Header(scoreContext)->attributeMask : 0;
    const bool includeOff = scoreContext ? Header(scoreContext)->includeSwitchedOff : false;
    float running = -FLT_MAX;
    bool found = false;
    for (int32_t i = 0; i < handles.count; ++i) {
        const CHotPointHandle& handle = handles.data[i];
        const CHotPoint* point = CHotPointHandle::GetHotPoint(handle);
        // A stored handle may have aged: its entity may be gone or its point switched off since it
        // was collected, so these tests are made again.
        if (!point || (!point->valid && !includeOff) || !MatchesMask(handle, mask)) continue;
        const float value = score(&handle, scoreContext);
        if (!(value > running)) continue;
        CHotPointHandle::Assign(best, handle);
        running = value;
        found = true;
    }
    return found;
}

void CHotPointManager::UnlinkAll(CHotPointResults& results) {
    // Goes by capacity, not count, because slots past the count can hold handles of an earlier,
    // longer query. Afterwards the results take no more until they get storage again.
    for (int32_t i = 0; results.data && i < results.capacity; ++i)
        results.data[i].Release();
    results.capacity = 0;
    results.count = 0;
    results.data = nullptr;
}

bool CHotPointManager::IsFreeOccupantSlot(const CHotPointHandle* handle, void*) {
    // The cast holds because kind 2 is created as an occupant attribute. A point without one is
    // not free, and whether the attribute is on is left to the query's mask.
    const auto* attribute = static_cast<const CHotPointOccupantAttribute*>(
        handle ? CHotPoint::LookupAttribute(*handle, 2) : nullptr);
    return attribute && !attribute->occupied;
}

float CHotPointManager::ScoreNearest(const CHotPointHandle* handle, void* context) {
    Mat44 matrix;
    if (!handle || !CHotPointHandle::GetPosition(*handle, matrix)) return -FLT_MAX;
    // The reference point comes in through the header's user pointer as a Vec4, which has to stay
    // alive during the query.
    const auto* reference = context ? static_cast<const Vec4*>(Header(context)->user) : nullptr;
    if (!reference) return -FLT_MAX;
    const Vec4& p = matrix.r[3];
    const float dx = p.x - reference->x, dy = p.y - reference->y, dz = p.z - reference->z,
                dw = p.w - reference->w;
    const float d2 = dx * dx + dy * dy + dz * dz + dw * dw;
    // Nearer scores higher: 2 away gives 0.25, 4 away 0.0625. At a squared distance of 0.001 or
    // less FLT_MAX replaces a division by almost zero, so such points tie and the first wins.
    return d2 > 0.001f ? 1.0f / d2 : FLT_MAX;
}

// ---- The entity side ----------------------------------------------------------------------------------

namespace {

// Forwards the entity code's calls to the component. It holds no state, so one instance serves all
// entities, and Release deletes what Read allocated.
class CHotPointEntitySide final : public CEntityHotPoints {
  public:
    CCompHotPoint* Read(CEntity&, CResourceBank* bank, const oxXMBNode& node) override {
        const oxXMBNode list = node.GetChildByName("CompHotPoint");
        // Null means an entity without hot points. Only the first element of the array is read.
        if (ArrayCount(list) < 1) return nullptr;
        auto* component = new (std::nothrow) CCompHotPoint();
        if (!component) {
            ObjectLog().Error("Hot points: no memory for a \"CompHotPoint\" component\n");
            return nullptr;
        }
        component->Read(bank, list.GetArrayItem(0));
        return component;
    }
    void Init(CEntity& entity, CCompHotPoint& component) override { component.Init(entity.bank, &entity); }
    void Term(CEntity&, CCompHotPoint& component) override { component.Term(); }
    void Reset(CEntity&, CCompHotPoint& component) override { component.Reset(); }
    void DisableAll(CEntity&, CCompHotPoint& component) override { CCompHotPoint::DisableAll(component); }
    void JoinedList3(CEntity&, CCompHotPoint& component) override {
        // Checks list 3 itself, so the entity has to be in the list before this is called.
        CCompHotPoint::UpdateRegistration(component);
    }
    void LeftList3(CEntity&, CCompHotPoint& component) override {
        // Leaves the points' state alone, so joining again works out the registration afresh.
        if (g_CompEntHotPointManager.IsRegistered(&component))
            g_CompEntHotPointManager.Unregister(&component);
    }
    void Release(CEntity&, CCompHotPoint& component) override { delete &component; }
};

CHotPointEntitySide s_entitySide;

}  // namespace

void InstallHotPoints() {
    // The node pool comes first, because entities can register components once the hook is set.
    g_CompEntHotPointManager.Init();
    SetEntityHotPoints(&s_entitySide);
}

void CHotPointManager::Flush() {
    const int32_t points = PointCount();
    // Logs only when a total has changed, so one component replaced by another with as many points
    // brings no message.
    if (registeredCount_ == reportedComponents_ && points == reportedPoints_) return;
    reportedComponents_ = registeredCount_;
    reportedPoints_ = points;
    ObjectLog().Message("Hot points: %d components registered (%d points)\n", registeredCount_, points);
}
