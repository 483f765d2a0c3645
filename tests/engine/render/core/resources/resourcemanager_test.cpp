/*
 * Drives the resource manager through a scripted resource type and checks naming, contexts, record
 * loading, copying, default resources, destruction and final teardown. The fixture resets the
 * scripted answers before every test body, so a test sets the next result ahead of the call that
 * should receive it. Records are built as memory images and passed in as root nodes. Outcomes are
 * read from counters on the resource, from the static count of destroyed test resources and from
 * the failure replies, whose count is a running total within one test.
 */
#include "engine/render/core/resources/resourcemanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compat/gfx/gfx.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/textures/texture.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

using restest::Name;
using restest::RecordImage;
using restest::RootOf;
using restest::TestResource;

class ResourceManagerTest : public restest::ResourceTest {};

// The names alone create no relation between the two contexts: a test that needs one has to link
// them with SetContextParent first.
const oxGfxHashcode kBank = Name("bank");
const oxGfxHashcode kChildBank = Name("child bank");

TEST_F(ResourceManagerTest, ANameIsCreatedOncePerContextAndChildContextsDifferByOperation) {
    manager->SetContextParent(kChildBank, kBank);
    TestResource* first = Create("rock", kBank);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name(), Name("rock"));
    EXPECT_EQ(first->Context(), kBank);
    EXPECT_EQ(first->RefCount(), 0);
    // Creation by name runs no load, so the loaded bit is still clear here.
    EXPECT_EQ(first->State(), kGfxResourceConstructed);

    EXPECT_EQ(Create("rock", kBank), nullptr);  // same context
    // A child context does not consult its parent when creating by name...
    EXPECT_NE(Create("rock", kChildBank), nullptr);
    // ...but a copy made in the child does, and the name exists in the parent.
    TestResource* source = Create("source", kChildBank);
    ASSERT_NE(source, nullptr);
    // No context is passed in: the copy goes where its source lives, which is why the source was
    // created in the child bank.
    EXPECT_EQ(manager->CreateFromTemplate(source, nullptr, Name("rock")), nullptr);
    EXPECT_EQ(CreationFailures(), 0);  // a name already used is not a creation failure
}

TEST_F(ResourceManagerTest, ANullContextIsStoredAsTheDefaultContext) {
    TestResource* resource = Create("tree", kGfxNullHashcode);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->Context().value, 0x18D497DFA3B6EDDAull);
    oxGfxResource* found = nullptr;
    // Lookup does not translate a null context as creation does, so the same name is found only
    // when the default context is given explicitly.
    EXPECT_FALSE(manager->LookupResource(Name("tree"), &found, kGfxNullHashcode, false));
    EXPECT_TRUE(manager->LookupResource(Name("tree"), &found, kGfxDefaultContext, false));
    EXPECT_EQ(found, resource);
}

TEST_F(ResourceManagerTest, LookupFollowsParentsOnlyWhenAskedAndSurvivesACycle) {
    const oxGfxHashcode grandChild = Name("grand child");
    manager->SetContextParent(kChildBank, kBank);
    manager->SetContextParent(grandChild, kChildBank);
    manager->SetContextParent(kChildBank, grandChild);  // an existing parent is kept
    manager->SetContextParent(kBank, kBank);            // a context is not its own parent
    TestResource* resource = Create("lamp", kBank);
    // Without the parent flag only the grand child context itself is searched, and the lamp was
    // registered two links above it.
    EXPECT_FALSE(manager->ResourceExists(Name("lamp"), grandChild, false));
    oxGfxResource* found = nullptr;
    // The walk goes from grand child to child bank to bank. It would not get there if the refused
    // link above had replaced the child bank's parent.
    EXPECT_TRUE(manager->LookupResource(Name("lamp"), &found, grandChild, true));
    EXPECT_EQ(found, resource);

    // Parent links that form a cycle end the walk instead of running forever.
    const oxGfxHashcode a = Name("a"), b = Name("b");
    // The name must be absent from both contexts: only then does the walk go from a to b and meet
    // a again.
    manager->SetContextParent(a, b);
    manager->SetContextParent(b, a);
    EXPECT_FALSE(manager->LookupResource(Name("nowhere"), &found, a, true));
    // The pointer still held the lamp from the earlier lookup, so this also checks that a failed
    // lookup resets the output to null.
    EXPECT_EQ(found, nullptr);
}

// Each case writes one record, asks for it with an expected type and compares the result, the
// failure replies and the destroyed count. An expected type of 0 accepts any type. A record whose
// type has no generator yields null without a reply, unlike the other refusals in the table.
TEST_F(ResourceManagerTest, GetOrLoadResourceChecksTheRecord) {
    struct Case {
        const char* what;
        uint32_t expected;
        uint32_t fourcc;
        bool withName;
        uint32_t loadResult;
        bool created;
        int failures;
    };
    const Case cases[] = {
        {"expected type", TestResource::kType, TestResource::kType, true, kGfxOk, true, 0},
        {"any type", 0, TestResource::kType, true, kGfxOk, true, 0},
        {"wrong type", MemoryOrderFourCC("TEXT"), TestResource::kType, true, kGfxOk, false, 1},
        {"no name", 0, TestResource::kType, false, kGfxOk, false, 1},
        {"type without generator", 0, MemoryOrderFourCC("NODE"), true, kGfxOk, false, 0},
        {"failed load", 0, TestResource::kType, true, kGfxFailed, false, 1},
        {"deferred load", 0, TestResource::kType, true, kGfxDeferred, true, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counters run on across the cases, so each case compares differences. Reading the
        // failure count also drains the pending replies.
        const int failuresBefore = CreationFailures();
        const int destroyedBefore = TestResource::destroyed;
        TestResource::nextLoadResult = c.loadResult;
        // The index makes every name unique; a repeated name would return the resource of an
        // earlier case instead of loading the record.
        std::vector<uint8_t> image =
            RecordImage(c.fourcc, Name(("record " + std::to_string(index++)).c_str()), c.withName);
        // In the deferred case the resource only answers that it defers. It queues no link
        // request, so nothing is left that could read the image after this pass ends.
        oxGfxResource* resource = manager->GetOrLoadResource(c.expected, RootOf(image), kBank);
        EXPECT_EQ(resource != nullptr, c.created);
        EXPECT_EQ(CreationFailures() - failuresBefore, c.failures);
        if (resource) {
            // A deferred load still hands out the resource, but it must not count as loaded yet.
            EXPECT_EQ(resource->IsLoaded(), c.loadResult == kGfxOk);
        }
        // Only a failed load gets as far as creating an object and then has to destroy it; the
        // records refused earlier leave this count alone.
        EXPECT_EQ(TestResource::destroyed - destroyedBefore, c.loadResult == kGfxFailed ? 1 : 0);
    }
}

TEST_F(ResourceManagerTest, ASecondLoadOfARegisteredNameReturnsTheResourceWithoutLoading) {
    for (oxGfxHashcode context : {kBank, kGfxNullHashcode}) {
        // The null context stands for the default one, so this pass checks that the second request
        // finds an entry that was stored under the translated context.
        const oxGfxHashcode name = context.IsNull() ? Name("rope in the default bank") : Name("rope");
        std::vector<uint8_t> image = RecordImage(TestResource::kType, name);
        auto* first = static_cast<TestResource*>(manager->GetOrLoadResource(0, RootOf(image), context));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(manager->GetOrLoadResource(0, RootOf(image), context), first);
        // The load count tells a returned entry from one that was loaded a second time into the
        // same object.
        EXPECT_EQ(first->loads, 1);
    }
    // The name held by a resource of another type is a failure.
    std::vector<uint8_t> other = RecordImage(MemoryOrderFourCC("VB  "), Name("rope"));
    // The first pass left a test resource called rope in the bank. Type 0 accepts any record, so
    // it is the clash between the record's type and the stored one that gets refused here.
    EXPECT_EQ(manager->GetOrLoadResource(0, RootOf(other), kBank), nullptr);
    EXPECT_EQ(CreationFailures(), 1);
}

// A record read after something named it loads into the placeholder made for the name, once: the holders of
// the placeholder keep the same object. A refused record leaves the placeholder as it was, still held.
TEST_F(ResourceManagerTest, ARecordReadAfterItsPlaceholderLoadsIntoIt) {
    for (uint32_t result : {kGfxOk, kGfxDeferred, kGfxFailed}) {
        SCOPED_TRACE(result);
        // The result code is part of the name, so each pass works on its own placeholder.
        const oxGfxHashcode name = Name(("named early " + std::to_string(result)).c_str());
        TestResource* placeholder = Create(("named early " + std::to_string(result)).c_str(), kBank);
        placeholder->SetStateBits(kGfxResourcePlaceholder | kGfxResourceLoaded);
        placeholder->AddRef();  // its holder
        const int destroyedBefore = TestResource::destroyed;
        TestResource::nextLoadResult = result;
        std::vector<uint8_t> image = RecordImage(TestResource::kType, name);
        oxGfxResource* loaded = manager->GetOrLoadResource(0, RootOf(image), kBank);
        EXPECT_EQ(loaded, result == kGfxFailed ? nullptr : placeholder);
        EXPECT_EQ(placeholder->loads, 1);
        // A failed load into a placeholder must not destroy it, unlike a failed load of a fresh
        // record, because its holder still points to it.
        EXPECT_EQ(TestResource::destroyed, destroyedBefore);
        EXPECT_EQ(placeholder->RefCount(), 1);
        EXPECT_EQ((placeholder->State() & kGfxResourcePlaceholder) != 0, result == kGfxFailed);
        // The loaded bit was set beforehand. Success keeps it, a deferral clears it until the
        // deferred step has run, and a failure leaves the placeholder's own bit untouched.
        EXPECT_EQ(placeholder->IsLoaded(), result != kGfxDeferred);
        // A second record of the name finds the loaded resource and does not load it again.
        TestResource::nextLoadResult = kGfxOk;
        // The failed pass is left out because its object is still a placeholder and no record has
        // been loaded into it.
        if (result != kGfxFailed) {
            EXPECT_EQ(manager->GetOrLoadResource(0, RootOf(image), kBank), placeholder);
            EXPECT_EQ(placeholder->loads, 1);
        }
    }
}

TEST_F(ResourceManagerTest, ReloadLoadsAgainAndAFailureReleasesTheResource) {
    TestResource* resource = Create("crate");
    std::vector<uint8_t> image = RecordImage(TestResource::kType, Name("crate"));
    // Unlike a second GetOrLoadResource of the same name, a reload runs the load on the existing
    // object.
    EXPECT_EQ(manager->ReloadResource(resource, RootOf(image)), 0u);
    EXPECT_EQ(resource->loads, 1);
    EXPECT_TRUE(resource->IsLoaded());
    TestResource::nextLoadResult = kGfxFailed;
    // The failed reload destroys the resource, so the pointer is dangling from here on and must
    // not be used again.
    EXPECT_EQ(manager->ReloadResource(resource, RootOf(image)), 1u);
    EXPECT_EQ(TestResource::destroyed, 1);
    EXPECT_EQ(manager->ReloadResource(nullptr, RootOf(image)), 1u);
    // One reply belongs to the failed load and one to the null resource.
    EXPECT_EQ(CreationFailures(), 2);
}

TEST_F(ResourceManagerTest, CopiesTakeTheTemplatesContextAndAFailedCopyIsReleased) {
    TestResource* source = Create("door", kBank);
    source->SetStateBits(kGfxResourceTemplated);
    oxGfxResource* copy = manager->CloneResource(source, Name("door copy"));  // its heap block is freed
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Context(), kBank);
    // The source was never loaded: its state is 2 (constructed) plus 4 (templated), which is 6.
    // The copy step adds 1 for loaded, so the copy ends at 7.
    EXPECT_EQ(copy->State(), kGfxResourceConstructed | kGfxResourceLoaded | kGfxResourceTemplated);
    EXPECT_TRUE(manager->ResourceExists(Name("door copy"), kBank, false));
    EXPECT_EQ(manager->CreateFromTemplate(nullptr, nullptr, Name("x")), nullptr);

    // A copy step that fails: the new resource goes again and its name stays free.
    TestResource::nextCopyResult = kGfxFailed;
    // With null parameters the scripted copy step allocates no heap block, so this checks only the
    // release of the half-made resource.
    EXPECT_EQ(manager->CreateFromTemplate(source, nullptr, Name("broken copy")), nullptr);
    EXPECT_EQ(TestResource::destroyed, 1);
    EXPECT_FALSE(manager->ResourceExists(Name("broken copy"), kBank, false));
    EXPECT_EQ(CreationFailures(), 0);  // copies fail silently
}

TEST_F(ResourceManagerTest, DestroyingAResourceErasesOnlyItsOwnEntry) {
    TestResource* first = Create("barrel");
    // The reference keeps the first resource at a count of 1, so that the release further down is
    // the one that takes it to zero.
    first->AddRef();
    // A second resource registered under the same key takes the entry.
    auto* second = static_cast<TestResource*>(
        manager->CreateUnregisteredResource(kGfxNullHashcode, TestResource::kType, Name("barrel")));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Context(), kGfxDefaultContext);
    // Registering does not refuse a key in use: the entry now points to the second resource and
    // the first can no longer be found by name.
    manager->RegisterResource(second);

    // The count reaches 0 and the unload runs, but the table entry belongs to the second resource.
    // Destruction stops there, which protects that entry.
    EXPECT_EQ(ReleaseGfxResource(first), 0);  // its entry is gone: it stays alive
    EXPECT_EQ(first->unloads, 1);
    EXPECT_EQ(TestResource::destroyed, 0);
    oxGfxResource* found = nullptr;
    EXPECT_TRUE(manager->LookupResource(Name("barrel"), &found, kGfxDefaultContext, false));
    EXPECT_EQ(found, second);

    EXPECT_EQ(manager->DestroyResource(second), 0u);
    EXPECT_FALSE(manager->ResourceExists(Name("barrel"), kGfxDefaultContext, false));
    EXPECT_EQ(TestResource::destroyed, 1);
    // The first resource is still without an entry of its own, so destroying it directly is
    // refused with 1; a null pointer has its own code, 4.
    EXPECT_EQ(manager->DestroyResource(first), 1u);
    EXPECT_EQ(manager->DestroyResource(nullptr), 4u);
}

TEST_F(ResourceManagerTest, DestroyStopsWhenUnloadRefusesAndSkipsTheTableForAnonymousResources) {
    TestResource* held = Create("statue");
    held->unloadResult = 5;
    // The unload's code comes back unchanged, and the refusal takes effect before the table entry
    // or the object is touched.
    EXPECT_EQ(manager->DestroyResource(held), 5u);
    EXPECT_TRUE(manager->ResourceExists(Name("statue"), kGfxDefaultContext, false));
    EXPECT_EQ(TestResource::destroyed, 0);

    auto* anonymous = static_cast<TestResource*>(
        manager->CreateNamedResource(kGfxNullHashcode, kBank, TestResource::kType));
    // Taken after the creation: an equal count after the destruction shows that a resource with a
    // null name was never counted in the table.
    const uint32_t before = manager->ResourceCount();
    EXPECT_EQ(manager->DestroyResource(anonymous), 0u);
    EXPECT_EQ(manager->ResourceCount(), before);
    EXPECT_EQ(TestResource::destroyed, 1);
}

TEST_F(ResourceManagerTest, TheDefaultTextureIsABlueCornerCheckerboard) {
    oxGfxResource* resource =
        manager->FindOrCreateDefault(Name("missing.tga"), MemoryOrderFourCC("TEXT"), kBank);
    // The cast checks the concrete class, since the calls below need its surface access and not
    // just a matching type code.
    auto* texture = dynamic_cast<oxGfxPCTexture*>(resource);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsLoaded());
    compat::gfx::SurfaceDesc desc{};
    ASSERT_EQ(texture->Texture2D()->GetLevelDesc(0, &desc), compat::gfx::kOk);
    EXPECT_EQ(desc.width, 32u);
    EXPECT_EQ(desc.height, 32u);
    EXPECT_EQ(desc.format, compat::gfx::Format::A8R8G8B8);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->LockSurface(0, &bits, &pitch), 0u);
    // The pitch is the byte distance between rows and may exceed 32 * 4 = 128, so rows are stepped
    // by pitch and only columns by pixel size.
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t value;
        std::memcpy(&value, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
        return value;
    };
    // The samples fit squares of 8 pixels, blue where x / 8 + y / 8 is even. (8, 0) gives 1 + 0,
    // so red; (0, 31) gives 0 + 3, so red; (31, 31) gives 3 + 3, so blue.
    EXPECT_EQ(pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(8, 8), 0xFF0000FFu);
    EXPECT_EQ(pixel(8, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(0, 31), 0xFFFF0000u);
    EXPECT_EQ(pixel(31, 31), 0xFF0000FFu);
    texture->UnlockSurface(0);
    // The text is compared literally, its spelling included, and both hashes are printed in
    // upper-case hexadecimal without leading zeros.
    char expected[128];
    std::snprintf(expected, sizeof(expected), "creating default texture nammed : %llX - context : %llX",
                  static_cast<unsigned long long>(Name("missing.tga").value),
                  static_cast<unsigned long long>(kBank.value));
    EXPECT_TRUE(ChannelHas(expected));
    // The second request finds it.
    EXPECT_EQ(manager->FindOrCreateDefault(Name("missing.tga"), MemoryOrderFourCC("TEXT"), kBank), resource);
}

TEST_F(ResourceManagerTest, DefaultResourcesByType) {
    auto* material = dynamic_cast<oxGfxMaterial*>(
        manager->FindOrCreateDefault(Name("missing material"), MemoryOrderFourCC("MAT "), kBank));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->shaderName, Name("InvalidShader"));
    EXPECT_EQ(material->flags & 3u, 0u);
    // The placeholder bit is what lets a record read later load into this same object.
    EXPECT_EQ(material->State(),
              kGfxResourceConstructed | kGfxResourceLoaded | kGfxResourceTemplated | kGfxResourcePlaceholder);

    oxGfxResource* buffer =
        manager->FindOrCreateDefault(Name("missing buffer"), MemoryOrderFourCC("VB  "), kBank);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->IsLoaded());
    EXPECT_TRUE(buffer->State() & kGfxResourcePlaceholder);

    EXPECT_EQ(manager->FindOrCreateDefault(Name("missing"), 0, kBank), nullptr);  // code 0 never creates
    EXPECT_EQ(manager->FindOrCreateDefault(Name("missing"), MemoryOrderFourCC("IB  "), kBank), nullptr);
    // The parent walk is on, so neither refused request left an entry in the bank or in a context
    // above it.
    EXPECT_FALSE(manager->ResourceExists(Name("missing"), kBank, true));
    // A found resource of another type is refused; code 0 takes any.
    EXPECT_EQ(manager->FindOrCreateDefault(Name("missing buffer"), MemoryOrderFourCC("TEXT"), kBank),
              nullptr);
    // Also shows that the refused request above neither replaced nor removed the buffer.
    EXPECT_EQ(manager->FindOrCreateDefault(Name("missing buffer"), 0, kBank), buffer);
}

TEST_F(ResourceManagerTest, WithoutADeviceTheDefaultTextureIsNotMade) {
    // Only the library's device pointer is cleared. The fixture keeps its own and still releases
    // the device at the end.
    oxGfxSetResourceDevice(nullptr);
    EXPECT_EQ(manager->FindOrCreateDefault(Name("no device"), MemoryOrderFourCC("TEXT"), kBank), nullptr);
    EXPECT_FALSE(manager->ResourceExists(Name("no device"), kBank, false));
}

// Each setter answers whether the description has the field, so a description can take part of
// what it is offered and still be returned.
struct Description : oxGfxResourceDescription {
    bool SetUInt32(const char* field, uint32_t value) override {
        if (std::strcmp(field, "FourCC") != 0) return false;
        fourcc = value;
        return true;
    }
    bool SetUInt64(const char*, uint64_t) override { return false; }  // a record without "Name"
    uint32_t fourcc = 0;
};

TEST_F(ResourceManagerTest, DescribeResourceFillsTheFieldsTheRecordHas) {
    struct Described : TestResource {
        oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override {
            return new Description;
        }
    };
    // Lives on the stack and is not registered, so the manager must only read it and never take it
    // over.
    Described resource;
    // The caller owns the returned description.
    std::unique_ptr<oxGfxResourceDescription> description(manager->DescribeResource(&resource));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(static_cast<Description*>(description.get())->fourcc, TestResource::kType);
    // The plain test resource creates no description, and that null is passed on.
    EXPECT_EQ(manager->DescribeResource(Create("plain")), nullptr);
}

// Three resources cover the outcomes: an unreferenced one is destroyed, a referenced one is
// reported and left alive, and a vertex buffer of another type does not show up in the test type's
// destroyed count.
TEST_F(ResourceManagerTest, TerminateAllDestroysWhatNobodyHoldsAndReportsTheRest) {
    g_GfxTextureManager->ReleaseMissingTexture();  // the library's own hold is not this test's
    Create("free one");
    TestResource* held = Create("held one");
    held->AddRef();
    manager->CreateNamedResource(Name("default texture"), kBank, MemoryOrderFourCC("VB  "));
    EXPECT_EQ(manager->TerminateAll(), 0u);
    EXPECT_EQ(TestResource::destroyed, 1);
    EXPECT_EQ(held->RefCount(), 1);
    // The table is emptied even though the held resource survives, so it can no longer be found by
    // name.
    EXPECT_EQ(manager->ResourceCount(), 0u);
    const std::string log = Log();
    EXPECT_NE(log.find("nb resources unterminated: 1"), std::string::npos) << log;
    char line[160];
    std::snprintf(line, sizeof(line),
                  "resource named '%llX' is not terminated (refcount = 1, CLASS_ID = 'TRES')",
                  static_cast<unsigned long long>(Name("held one").value));
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The pool is reported under the qualified C++ type name, not under the label given to the
    // generator.
    EXPECT_TRUE(ChannelHas("Terminating safe pool( restest::TestResource ): "));
}

}  // namespace

namespace {

TEST_F(ResourceManagerTest, TheBaseLoopReachesTheManagersThroughTheirServices) {
    oxGfxResourceServices* services = g_GfxResourceServices;
    ASSERT_NE(services, nullptr);
    // This interface works with raw 64-bit hashes and a node pointer, so its hash must agree with
    // the one used for registration.
    EXPECT_EQ(services->NameHash("default"), Name("default").value);
    std::vector<uint8_t> image = RecordImage(TestResource::kType, Name("served"));
    const oxXMBNode node = RootOf(image);
    auto* resource = static_cast<TestResource*>(services->GetOrLoadResource(&node, kBank.value));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->loads, 1);
    EXPECT_EQ(services->GetOrLoadResource(nullptr, kBank.value), nullptr);
    // The resource comes back with no reference taken, so one is added for the release to bring
    // from 1 to 0, which destroys it.
    resource->AddRef();
    services->ReleaseResource(resource);
    EXPECT_EQ(TestResource::destroyed, 1);
    // The cast comes before the comparison because converting to a base class can change the
    // pointer's value.
    EXPECT_EQ(g_GfxShaderCacheServices, static_cast<oxGfxShaderCacheServices*>(g_GfxShaderManager));
}

}  // namespace
