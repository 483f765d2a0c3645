/*
 * Keeps named render resources in a table keyed by name and context, and has one generator per
 * type code build and take back the objects. A bank record enters through GetOrLoadResource, which
 * returns the registered resource, fills a placeholder made earlier for that name, or creates a
 * new resource and loads it. A load may finish at once or be deferred, in which case the resource
 * stays not loaded until its queued request runs. Most methods take lock_ and then call others
 * that take it again, so a check and the change that depends on it form one step. Teardown needs
 * the generators until the last resource has been destroyed.
 */
#include "engine/render/core/resources/resourcemanager.h"

#include <cstring>
#include <mutex>

#include "compat/gfx/types.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resourcetypes.h"

// The constructor does not set this; the destructor clears it, and only when it points at the
// manager being destroyed.
oxGfxResourceManager* g_GfxResourceManager = nullptr;

namespace {

using Lock = std::lock_guard<oxGfxMutex>;

// Creation and look-up must agree on this mapping, or a resource made with a null context would be
// stored under one key and searched under another.
oxGfxHashcode ContextOrDefault(oxGfxHashcode context) {
    return context.IsNull() ? kGfxDefaultContext : context;
}

// Unwraps the code to the exact type that %llX expects in a variadic call.
unsigned long long Hex(oxGfxHashcode code) {
    return code.value;
}

// The type code as the four characters it spells.
struct CodeText {
    // Copies the bytes in memory order; the fifth byte of text stays zero and ends the string. A
    // temporary's text is valid only until the end of the full expression, which covers a logging
    // call.
    explicit CodeText(uint32_t code) { std::memcpy(text, &code, 4); }
    char text[5] = {};
};

}  // namespace

oxGfxResourceManager::oxGfxResourceManager() : oxGfxTaggedObject(kTag) {
    RegisterLibraryGenerators();
    // The first manager to exist provides the services; a later one leaves the pointer alone, so
    // the destructor compares before clearing it.
    if (!g_GfxResourceServices) g_GfxResourceServices = &services_;
}

oxGfxResourceManager::~oxGfxResourceManager() {
    // Withdrawn first, so that nobody reaches a manager through this pointer while it is being
    // torn down. TerminateAll must come before DeleteGenerators, because destroying a resource
    // hands it back to its generator and the pool report asks each generator.
    if (g_GfxResourceServices == &services_) g_GfxResourceServices = nullptr;
    TerminateAll();
    DeleteGenerators();
    parents_.Clear();
    if (g_GfxResourceManager == this) g_GfxResourceManager = nullptr;
}

void oxGfxResourceManager::RegisterLibraryGenerators() {
    const oxGfxBuiltinResourceType* types = oxGfxBuiltinResourceTypes();
    for (uint32_t i = 0; i < kGfxBuiltinResourceTypeCount; ++i) {
        const oxGfxBuiltinResourceType& type = types[i];
        if (!type.factory) continue;  // its class is not part of this build
        oxGfxResourceGeneratorBase* generator = type.factory(type.name);
        // The manager owns a generator only once it is stored, so one refused as a duplicate or
        // for lack of memory is deleted here.
        if (generator && RegisterGenerator(type.code, generator) != 0) delete generator;
    }
}

void oxGfxResourceManager::DeleteGenerators() {
    Lock lock(lock_);
    // The map holds dangling pointers from this loop until Clear; the lock keeps FindGenerator
    // from handing one out.
    for (GeneratorMap::Node* node = generators_.Begin(); node != GeneratorMap::End();
         node = GeneratorMap::Next(node))
        delete node->value;
    generators_.Clear();
}

uint32_t oxGfxResourceManager::Init(const oxGfxAlignedVector<oxGfxInitParams::PoolSize>& poolSizes) {
    Lock lock(lock_);
    SetStreamingBudgets(kInGameBudget, kOutOfGameBudget);
    // Queued requests live in linkPool_, so they go back to it before its capacity is set.
    EmptyLinkQueue();
    linkPool_.SetCapacity(kLinkPoolCapacity);
    // The removals run as a pass of their own, so a zero count wins wherever it stands: (A, 0),
    // (A, 32) removes A, while (A, 16), (A, 32) leaves A with 32 in the second pass.
    for (const oxGfxInitParams::PoolSize& size : poolSizes) {
        if (size.count != 0) continue;
        GeneratorMap::Node* node = generators_.Find(size.type);
        if (node == GeneratorMap::End()) continue;
        delete node->value;
        generators_.Erase(node);
    }
    for (GeneratorMap::Node* node = generators_.Begin(); node != GeneratorMap::End();
         node = GeneratorMap::Next(node)) {
        uint32_t count = kDefaultPoolSize;
        for (const oxGfxInitParams::PoolSize& size : poolSizes)
            if (size.type == node->key) count = size.count;
        // A pool that cannot be sized is only logged: its generator stays registered and Init
        // still returns 0.
        if (!node->value->SetPoolSize(count))
            g_GfxLib.Error("oxGfxResourceManager::Init() - No memory for %u resources of type %s", count,
                           CodeText(node->key).text);
    }
    return 0;
}

uint32_t oxGfxResourceManager::RegisterGenerator(uint32_t code, oxGfxResourceGeneratorBase* generator) {
    if (!generator) return kGfxMissing;
    Lock lock(lock_);
    auto [node, inserted] = generators_.InsertUnique(code, generator);
    // Tested before the inserted flag, so that running out of memory is not reported as a
    // duplicate code.
    if (node == GeneratorMap::End()) return kGfxOutOfMemory;
    return inserted ? kGfxOk : kGfxFailed;
}

// The pointer outlives the lock taken here. It stays good until Init removes the type or the
// generators are deleted.
oxGfxResourceGeneratorBase* oxGfxResourceManager::FindGenerator(uint32_t code) {
    Lock lock(lock_);
    GeneratorMap::Node* node = generators_.Find(code);
    return node == GeneratorMap::End() ? nullptr : node->value;
}

void oxGfxResourceManager::PostCreationFailed() {
    // A reply: the main thread hears of it (and gives its block back) when it drains the replies.
    if (oxGfxMessageQueue* queue = g_GfxMessageQueue)
        queue->PostReply(queue->AllocMessage(queue->ReplyRing(), kGfxMsgCreationFailed));
}

oxGfxResource* oxGfxResourceManager::CreateNamedResource(oxGfxHashcode name, oxGfxHashcode context,
                                                         uint32_t code) {
    // Held from the existence test to the registration, so two threads cannot both create the same
    // name in one context.
    Lock lock(lock_);
    oxGfxResourceGeneratorBase* generator = FindGenerator(code);
    if (!generator) return nullptr;
    context = ContextOrDefault(context);
    // Nameless resources never enter the table, so any number of them may exist. A duplicate name
    // returns null without posting a message, unlike a generator that fails.
    if (!name.IsNull() && ResourceExists(name, context, false)) return nullptr;
    oxGfxResource* resource = generator->Create();
    if (!resource) {
        PostCreationFailed();
        return nullptr;
    }
    // Name and context must be set before RegisterResource, which builds the table key from them.
    resource->name_ = name;
    resource->context_ = context;
    RegisterResource(resource);
    return resource;
}

oxGfxResource* oxGfxResourceManager::CreateUnregisteredResource(oxGfxHashcode context, uint32_t code,
                                                                oxGfxHashcode name) {
    oxGfxResourceGeneratorBase* generator = FindGenerator(code);  // the lock guards only the map look-up
    if (!generator) return nullptr;
    oxGfxResource* resource = generator->Create();
    if (!resource) {
        PostCreationFailed();
        return nullptr;
    }
    // The name is stored without a look at the table; a clash comes up only in RegisterResource,
    // where the newcomer takes the entry.
    resource->name_ = name;
    resource->context_ = ContextOrDefault(context);
    return resource;
}

void oxGfxResourceManager::RegisterResource(oxGfxResource* resource) {
    if (!resource || resource->name_.IsNull()) return;
    Lock lock(lock_);
    // FindOrInsert gives the value slot for the key, or null without memory. A slot already in use
    // is simply repointed and its former resource is not released, which is why FindOwnEntry
    // compares pointers and not just keys.
    oxGfxResource** entry = table_.FindOrInsert({resource->name_, resource->context_});
    if (entry)
        *entry = resource;
    else
        g_GfxLib.Error("oxGfxResourceManager::RegisterResource() - No memory to register resource %llX",
                       Hex(resource->name_));
}

oxGfxResource* oxGfxResourceManager::CreateFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                                        oxGfxHashcode name) {
    if (!source) return nullptr;
    Lock lock(lock_);
    oxGfxResourceGeneratorBase* generator = FindGenerator(source->Type());
    if (!generator) return nullptr;
    // Parents are searched too, unlike in CreateNamedResource, so a copy cannot hide a resource
    // that its context sees through an ancestor. A null name is never in the table and passes.
    if (ResourceExists(name, source->context_, true)) return nullptr;
    oxGfxResource* resource = generator->Create();
    if (!resource) return nullptr;
    resource->name_ = name;
    resource->context_ = source->context_;
    RegisterResource(resource);
    // Only kGfxOk counts as success: there is no deferred case as in LoadInto. The resource is
    // already registered by now, so a failure has to release it instead of just returning null.
    if (resource->InitFromTemplate(source, params, *this) == kGfxOk) {
        resource->SetStateBits(kGfxResourceLoaded);
        return resource;
    }
    ReleaseGfxResource(resource);
    return nullptr;
}

oxGfxResource* oxGfxResourceManager::CloneResource(oxGfxResource* source, oxGfxHashcode name) {
    oxGfxTemplateParams params;
    oxGfxResource* resource = CreateFromTemplate(source, &params, name);
    // Freed whether or not the copy succeeded, so the clone must not keep a pointer into this
    // buffer.
    oxGfxAllocator::Free(params.buffer);
    return resource;
}

oxGfxResource* oxGfxResourceManager::GetOrLoadResource(uint32_t expectedCode, const oxXMBNode& node,
                                                       oxGfxHashcode context) {
    const uint32_t code = node.GetChildByName("FourCC").GetUInt32();
    Lock lock(lock_);
    // An expected code of 0 turns this check off, which is how the base loop's services load any
    // type.
    if (expectedCode != 0 && code != expectedCode) {
        PostCreationFailed();
        return nullptr;
    }
    const oxXMBNode nameNode = node.GetChildByName("Name");
    if (!node.HasValue() || !nameNode.HasValue()) {
        PostCreationFailed();
        return nullptr;
    }
    const oxGfxHashcode name{nameNode.GetUInt64()};
    // The look-up searches the context the creation would use, so that a second load of a name finds the
    // first one also when the bank gives no context.
    context = ContextOrDefault(context);
    oxGfxResource* resource = nullptr;
    // Only this context is searched: a resource of the same name in a parent does not stop the
    // context from getting its own. A real resource found here is returned as it is and the record
    // is not read again. A null name skips the search, so each such record makes a new nameless
    // resource.
    if (!name.IsNull() && LookupResource(name, &resource, context, false)) {
        if (resource->Type() != code) {
            PostCreationFailed();
            return nullptr;
        }
        // A bank lists its records in any order: a material read before the texture it names holds the
        // placeholder made for that name, which becomes the texture when its record comes, so that every
        // holder of the placeholder sees the real one.
        if (!(resource->State() & kGfxResourcePlaceholder)) return resource;
        // The mark goes before the load, so the resource counts as a real one from here on;
        // LoadIntoPlaceholder sets it again if the record is refused.
        resource->ClearStateBits(kGfxResourcePlaceholder);
        return LoadIntoPlaceholder(resource, node) ? resource : nullptr;
    }
    resource = CreateNamedResource(name, context, code);
    if (!resource) return nullptr;
    // A deferred load counts as success, so the caller may receive a resource that is not loaded
    // yet.
    return LoadInto(resource, node) ? resource : nullptr;
}

uint32_t oxGfxResourceManager::ReloadResource(oxGfxResource* resource, const oxXMBNode& node) {
    if (!resource) {
        PostCreationFailed();
        return kGfxFailed;
    }
    Lock lock(lock_);
    // On failure LoadInto has already released the resource, so the caller must not release it
    // again for this call.
    return LoadInto(resource, node) ? kGfxOk : kGfxFailed;
}

// Differs from LoadInto in the failure case: other resources may point at the placeholder, so it
// is never released here.
bool oxGfxResourceManager::LoadIntoPlaceholder(oxGfxResource* resource, const oxXMBNode& node) {
    switch (resource->LoadFromNode(node, *this)) {
        case kGfxOk:
            resource->SetStateBits(kGfxResourceLoaded);
            return true;
        case kGfxDeferred:
            // The placeholder was marked loaded with its default content; without this it would
            // pass for the finished resource while its request still waits.
            resource->ClearLoaded();
            return true;
        default:
            // The placeholder's holders keep it: it stays the placeholder, and the record is refused.
            resource->SetStateBits(kGfxResourcePlaceholder | kGfxResourceLoaded);
            PostCreationFailed();
            return false;
    }
}

// Callers must hold lock_. Otherwise the render thread could run the queued request and mark the
// resource loaded before ClearLoaded here wiped that mark out again.
bool oxGfxResourceManager::LoadInto(oxGfxResource* resource, const oxXMBNode& node) {
    switch (resource->LoadFromNode(node, *this)) {
        case kGfxOk:
            resource->SetStateBits(kGfxResourceLoaded);
            return true;
        case kGfxDeferred:  // its link request cannot run before the lock is left
            resource->ClearLoaded();
            return true;
        default:
            ReleaseGfxResource(resource);
            PostCreationFailed();
            return false;
    }
}

bool oxGfxResourceManager::LookupResource(oxGfxHashcode name, oxGfxResource** out, oxGfxHashcode context,
                                          bool followParents) {
    Lock lock(lock_);
    // A walk never takes more steps than there are parent links, even when the links form a cycle.
    for (uint32_t step = 0; step <= parents_.Count(); ++step) {
        // The loop makes one look-up more than there are links: with no parents it searches just
        // the given context, with A to B to C it can reach all three. With the cycle A to B to A
        // it tries A, B and A again, then gives up.
        Table::Node* node = table_.Find({name, context});
        if (node != Table::End()) {
            if (out) *out = node->value;
            return true;
        }
        // End() stands both for "do not follow" and for "no parent", so one test ends the walk in
        // either case.
        ParentMap::Node* parent = followParents ? parents_.Find(context) : ParentMap::End();
        if (parent == ParentMap::End()) break;
        context = parent->value;
    }
    // Cleared on a miss, so a caller never reads a stale pointer.
    if (out) *out = nullptr;
    return false;
}

bool oxGfxResourceManager::ResourceExists(oxGfxHashcode name, oxGfxHashcode context, bool followParents) {
    return LookupResource(name, nullptr, context, followParents);
}

void oxGfxResourceManager::SetContextParent(oxGfxHashcode context, oxGfxHashcode parent) {
    // A context cannot be its own parent. Longer cycles are not refused here; the step limit in
    // LookupResource and FindOwnEntry is what ends a walk through them.
    if (context == parent) return;
    Lock lock(lock_);
    parents_.InsertUnique(context, parent);  // an existing parent is kept
}

oxGfxResource* oxGfxResourceManager::FindOrCreateDefault(oxGfxHashcode name, uint32_t code,
                                                         oxGfxHashcode context) {
    Lock lock(lock_);
    oxGfxResource* resource = nullptr;
    // A resource of another type gives null and not a default one, because the name is already
    // taken. Code 0 accepts whatever is found, but cannot create anything.
    if (LookupResource(name, &resource, context, true))
        return code != 0 && resource->Type() != code ? nullptr : resource;
    return code == 0 ? nullptr : CreateDefaultResource(code, name, context);
}

// The code chooses the generator, but a generator registered for that code may build another
// class, so the result is checked with dynamic_cast before its members are used.
template <class T>
T* oxGfxResourceManager::CreateNamedAs(oxGfxHashcode name, oxGfxHashcode context) {
    oxGfxResource* resource = CreateNamedResource(name, context, T::kType);
    if (!resource) return nullptr;
    if (auto* typed = dynamic_cast<T*>(resource)) return typed;
    ReleaseGfxResource(resource);  // the type's generator was replaced by one of another class
    return nullptr;
}

oxGfxResource* oxGfxResourceManager::CreateDefaultResource(uint32_t code, oxGfxHashcode name,
                                                           oxGfxHashcode context) {
    // CreatePlaceholder registers the resource before the mark is set. The lock hides that gap, in
    // which GetOrLoadResource would take the default for a real resource and skip the record.
    Lock lock(lock_);
    oxGfxResource* made = CreatePlaceholder(code, name, context);
    if (made) made->SetStateBits(kGfxResourcePlaceholder);
    return made;
}

oxGfxResource* oxGfxResourceManager::CreatePlaceholder(uint32_t code, oxGfxHashcode name,
                                                       oxGfxHashcode context) {
    switch (code) {
        case oxGfxPCTexture::kType:
            return CreateDefaultTexture(name, context);
        case oxGfxMaterial::kType: {
            oxGfxMaterial* material = CreateNamedAs<oxGfxMaterial>(name, context);
            if (!material) return nullptr;
            material->flags &= ~3u;
            material->shaderName = oxGfxInvalidShaderName();
            // No record is read for this material, so the states that a load would otherwise bring
            // are set by hand.
            material->SetStateBits(kGfxResourceConstructed | kGfxResourceLoaded);
            return material;
        }
        case oxGfxPCVertexBuffer::kType: {
            oxGfxResource* buffer = CreateNamedResource(name, context, code);
            // Marked loaded without any storage being created here; the buffer only stands in for
            // the name until its record comes.
            if (buffer) buffer->SetStateBits(kGfxResourceLoaded);
            return buffer;
        }
    }
    return nullptr;
}

oxGfxResource* oxGfxResourceManager::CreateDefaultTexture(oxGfxHashcode name, oxGfxHashcode context) {
    constexpr uint32_t kSize = 32, kSquare = 8;
    constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
    oxGfxPCTexture* texture = CreateNamedAs<oxGfxPCTexture>(name, context);
    if (!texture) return nullptr;
    // The texture is already in the table, so a failed surface has to be released and not just
    // abandoned.
    if (texture->CreateSurface(kSize, kSize, 1, compat::gfx::Format::A8R8G8B8, compat::gfx::Pool::Managed) !=
        kGfxOk) {
        ReleaseGfxResource(texture);
        return nullptr;
    }
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (texture->LockSurface(0, &bits, &pitch) == kGfxOk) {
        for (uint32_t y = 0; y < kSize; ++y) {
            // Rows are stepped by the pitch the lock returned, which may be larger than 32 texels
            // of 4 bytes.
            auto* row = static_cast<uint8_t*>(bits) + size_t{y} * pitch;
            for (uint32_t x = 0; x < kSize; ++x) {
                // Gives a board of 4 by 4 squares, each 8 texels wide. Texel (5, 3) sums 0 + 0 and
                // is blue, (8, 3) sums 1 + 0 and is red, (8, 8) sums 1 + 1, which is even, and is
                // blue again.
                const uint32_t colour = (x / kSquare + y / kSquare) & 1 ? kRed : kBlue;
                std::memcpy(row + size_t{x} * 4, &colour, 4);
            }
        }
        texture->UnlockSurface(0);
    }
    // Set even when the lock failed: the texture then exists with its contents unwritten.
    texture->SetStateBits(kGfxResourceLoaded);
    g_GfxLib.Error("creating default texture nammed : %llX - context : %llX\n", Hex(name), Hex(context));
    return texture;
}

oxGfxResourceDescription* oxGfxResourceManager::DescribeResource(oxGfxResource* resource) {
    if (!resource) return nullptr;
    Lock lock(lock_);
    oxGfxResourceDescription* description = resource->CreateDescription(*this);
    if (description) {
        // These are the two fields GetOrLoadResource reads from a record, with the same names and
        // widths.
        description->SetUInt32("FourCC", resource->Type());
        description->SetUInt64("Name", resource->name_.value);
    }
    return description;
}

oxGfxResourceManager::Table::Node* oxGfxResourceManager::FindOwnEntry(oxGfxResource* resource) {
    oxGfxHashcode context = resource->context_;
    for (uint32_t step = 0; step <= parents_.Count(); ++step) {
        Table::Node* node = table_.Find({resource->name_, context});
        // An entry of the right name that holds another resource does not end the search; the walk
        // goes on to the parent context.
        if (node != Table::End() && node->value == resource) return node;
        ParentMap::Node* parent = parents_.Find(context);
        if (parent == ParentMap::End()) break;
        context = parent->value;
    }
    return Table::End();
}

uint32_t oxGfxResourceManager::DestroyResource(oxGfxResource* resource) {
    if (!resource) return kGfxMissing;
    Lock lock(lock_);
    // Unload comes first because it may refuse, and at this point the table and the queue are
    // still untouched.
    if (uint32_t result = resource->Unload(*this)) return result;
    if (!resource->name_.IsNull()) {
        // Only the resource's own entry goes: an entry of that name may belong to another resource.
        Table::Node* entry = FindOwnEntry(resource);
        if (entry == Table::End()) {
            g_GfxLib.Error("oxGfxResourceManager::DestroyResource() - Resource %llX (%s) is not registered",
                           Hex(resource->name_), CodeText(resource->Type()).text);
            return kGfxFailed;
        }
        table_.Erase(entry);
    }
    // Queued requests hold a bare pointer to their owner, so they must be gone before the
    // generator takes the object back. The counter spares a walk through the queue when there are
    // none.
    if (resource->pendingLinks_ != 0) DropLinkRequests(resource);
    // Back to the pool it came from (a resource may carry another type's code than its generator).
    if (oxGfxResourceGeneratorBase* generator = resource->generator_) generator->Destroy(resource);
    return kGfxOk;
}

uint32_t oxGfxResourceManager::TerminateAll() {
    Lock lock(lock_);
    oxGfxAlignedVector<oxGfxResource*> resources;
    // The pointers are copied out because DestroyResource erases table nodes, which would break a
    // walk over the table itself. The extra reference keeps each one valid until its turn, even if
    // destroying an earlier one lets go of it.
    resources.Reserve(table_.Count());
    for (Table::Node* node = table_.Begin(); node != Table::End(); node = Table::Next(node)) {
        node->value->AddRef();
        resources.PushBack(node->value);
    }
    // Dropping the extra reference shows who else holds the resource: a count of 0 went to 1,
    // returns to 0 and is destroyed, while a count of 1 went to 2, returns to 1 and is left for
    // the warning below.
    for (oxGfxResource* resource : resources)
        if (resource->DropRef() <= 0) DestroyResource(resource);  // nobody else held it
    if (table_.Count() != 0) {
        oxGfxLogPrintf(kGfxLogWarning, "nb resources unterminated: %d", static_cast<int>(table_.Count()));
        for (Table::Node* node = table_.Begin(); node != Table::End(); node = Table::Next(node))
            oxGfxLogPrintf(kGfxLogWarning,
                           "resource named '%llX' is not terminated (refcount = %d, CLASS_ID = '%s')",
                           Hex(node->key.name), node->value->RefCount(), CodeText(node->value->Type()).text);
    }
    table_.Clear();  // what is still held is left to its holders
    // Emptied before the overflow chain is freed, since requests may live in that memory.
    EmptyLinkQueue();
    linkPool_.ReleaseOverflowChain();
    if (!poolsReported_) {  // once: the destructor's own pass adds no second report
        for (GeneratorMap::Node* node = generators_.Begin(); node != GeneratorMap::End();
             node = GeneratorMap::Next(node))
            node->value->ReportPool();
        poolsReported_ = true;
    }
    return 0;
}

uint32_t oxGfxResourceManager::ResourceCount() {
    Lock lock(lock_);
    // Counts table entries, so nameless resources and those not registered yet are left out.
    return table_.Count();
}

// ---- The base loop's services --------------------------------------------------------------------------

uint64_t oxGfxResourceManager::Services::NameHash(const char* name) {
    return oxGfxHashcode::FromString(name).value;
}

oxGfxResource* oxGfxResourceManager::Services::GetOrLoadResource(const oxXMBNode* node, uint64_t context) {
    // A null node returns null without the failure message that a bad record would post.
    if (!node) return nullptr;
    return manager_.GetOrLoadResource(0, *node, oxGfxHashcode{context});
}

oxGfxResource* oxGfxResourceManager::Services::CreateNamedResource(uint32_t type, uint64_t name,
                                                                   uint64_t context) {
    return manager_.CreateNamedResource(oxGfxHashcode{name}, oxGfxHashcode{context}, type);
}

void oxGfxResourceManager::Services::RegisterResource(oxGfxResource* resource) {
    manager_.RegisterResource(resource);
}

uint32_t oxGfxResourceManager::Services::ReloadResource(oxGfxResource* resource, const oxXMBNode* node) {
    // A null node is passed on as the empty node, so LoadFromNode decides the result and a refusal
    // releases the resource like any failed reload.
    return manager_.ReloadResource(resource, node ? *node : oxXMBNode::Empty());
}

void oxGfxResourceManager::Services::ReleaseResource(oxGfxResource* resource) {
    ReleaseGfxResource(resource);
}

void oxGfxResourceManager::Services::TerminateAll() {
    manager_.TerminateAll();
}
