// Vertex layouts, textures, render targets, buffers and shader records, texture entries and bindings,
// and the module list, on the library's singletons with a recording device.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/threadmanager.h"
#include "engine/render/core/records/idmanager.h"
#include "engine/render/core/records/stringallocator.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/core/textures/textureentry.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

using namespace restest;
using compat::gfx::CallId;

namespace {

// The context in which the entry and binding tests create their textures; a name is looked up
// together with its context.
const oxGfxHashcode kDeviceBank = Name("bank");

XmbTree U32(const char* name, uint32_t v) {
    XmbTree t;
    t.name = name;
    t.type = kXmbUInt32;
    t.bits = v;
    return t;
}
XmbTree U8(const char* name, uint8_t v) {
    XmbTree t;
    t.name = name;
    t.type = kXmbUInt8;
    t.bits = v;
    return t;
}
// The value is a whole byte rather than a bool, so that a record can hold a flag such as 2, which
// is neither true nor false.
XmbTree Bool(const char* name, uint8_t v) {
    XmbTree t;
    t.name = name;
    t.type = kXmbBool;
    t.bits = v;
    return t;
}
// Elements carry no name, only the type and the value. Each value goes through bits, so 16-bit
// arrays can be given as 32-bit numbers. An empty vector still gives an array of the right type
// with no elements, which the records below use for the unit size they do not fill.
template <class T>
XmbTree Array(const char* name, uint32_t type, const std::vector<T>& values) {
    XmbTree a = XmbTree::Array(name, type);
    for (T v : values) {
        XmbTree e;
        e.type = type;
        e.bits = v;
        a.Add(e);
    }
    return a;
}

// Only Offset is a 32-bit field; the other four are bytes. The values are stored as given, even
// those too large for the packed element word, so that a test can see what the reader cuts off.
XmbTree Element(uint8_t type, uint8_t method, uint8_t usage, uint8_t usageIndex, uint32_t offset) {
    XmbTree e = XmbTree::Object("", "oxGfxVertexElement");
    e.Add(U8("Type", type));
    e.Add(U8("Method", method));
    e.Add(U8("Usage", usage));
    e.Add(U8("UsageIndex", usageIndex));
    e.Add(U32("Offset", offset));
    return e;
}

XmbTree Stream(const std::vector<XmbTree>& elements) {
    XmbTree s = XmbTree::Object("Stream", "oxGfxStream");
    XmbTree array = XmbTree::Array("Elements", kXmbObject, "oxGfxVertexElement");
    for (const XmbTree& e : elements)
        array.Add(e);
    s.Add(array);
    return s;
}

// A tree that cannot be written fails the test with the writer's own message. The check does not
// stop the caller, which then goes on with whatever the image holds.
std::vector<uint8_t> DeviceImage(const XmbTree& root) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
    return image;
}

// A texture record of a format with its levels as 16-bit or 32-bit units.
XmbTree TextureRecord(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, uint32_t type,
                      const std::vector<std::vector<uint32_t>>& levelUnits, bool sixteen, uint32_t pool = 1) {
    XmbTree r = XmbTree::Object("Record", "oxGfxTexture");
    r.Add(U32("FourCC", oxGfxPCTexture::kType));
    r.Add(XmbTree::UInt64("Name", Name("texture").value));
    r.Add(U32("Width", width));
    r.Add(U32("Height", height));
    r.Add(U32("Depth", 0));
    r.Add(U32("Levels", levels));
    r.Add(U32("Format", format));
    r.Add(U32("Type", type));
    r.Add(U32("Pool", pool));
    r.Add(U32("Usage", 0));
    r.Add(U32("Factor", 0));
    XmbTree data = XmbTree::Array("Data", kXmbObject, "oxGfxTexture::Level");
    // Each level gets both arrays, with the units in one and the other left empty: the reader
    // picks by format, and the tests can give it a level without the units it wants. Units lie
    // tightly packed, row after row, and for a cube the six faces follow each other inside the one
    // level.
    for (const std::vector<uint32_t>& units : levelUnits) {
        XmbTree level = XmbTree::Object("", "oxGfxTexture::Level");
        level.Add(Array<uint32_t>("Data16", kXmbUInt16, sixteen ? units : std::vector<uint32_t>{}));
        level.Add(Array<uint32_t>("Data32", kXmbUInt32, sixteen ? std::vector<uint32_t>{} : units));
        data.Add(level);
    }
    r.Add(data);
    return r;
}

// Adds a library type registry and a clean call log to the resource fixture. The log is cleared at
// the end of the constructor, so the counts in the tests hold only the device calls the test
// itself caused and not those made while the library and its default resources were set up.
class DeviceResourceTest : public ResourceTest {
  protected:
    DeviceResourceTest() {
        oxGfxTypeRegistry::Init();  // the library's Init starts it; these tests run without one
        Recording().Log().Clear();
    }
    compat::gfx::RecordingDevice& Recording() { return *compat::gfx::AsRecording(device); }
    size_t Count(CallId id) { return Recording().Log().Count(id); }

    // Loads a record into a new resource of the type and runs its link step.
    template <class T>
    T* Load(std::vector<uint8_t>& image, const char* name = "loaded") {
        auto* resource =
            static_cast<T*>(manager->CreateNamedResource(Name(name), kGfxDefaultContext, T::kType));
        EXPECT_NE(resource, nullptr);
        if (!resource) return nullptr;
        // Loading comes in two steps. LoadFromNode only checks the record and queues it, which it
        // reports as kGfxDeferred; the device object is made while the link requests are
        // processed. A record refused in that second step still gives the caller a resource, so
        // tests of refusals look at its state and at the log instead of expecting null.
        const uint32_t loaded = resource->LoadFromNode(RootOf(image), *manager);
        EXPECT_EQ(loaded, kGfxDeferred);
        if (loaded == kGfxDeferred) {
            manager->SetStreamingBudgets(10.0, 10.0);
            manager->ProcessLinkRequests();
        }
        return resource;
    }
};

// ---- Vertex layouts --------------------------------------------------------------------------------------

TEST_F(DeviceResourceTest, ElementWordPacksTheRecordFields) {
    // From the low bits up the word holds type (5 bits), method (3), usage (5), usage index (5)
    // and then the offset. Here that is 1, plus 5 << 8 = 0x500, plus 1 << 13 = 0x2000, plus 40 <<
    // 18 = 0xA00000, together 0x00A02501.
    std::vector<uint8_t> image = DeviceImage(Element(1, 0, 5, 1, 40));
    EXPECT_EQ(ReadVertexElement(RootOf(image)), 0x00A02501u);
    // Fields keep their low bits only.
    std::vector<uint8_t> wide = DeviceImage(Element(0xFF, 0xFF, 0xFF, 0xFF, 0));
    // 0xFF in each byte field must not spill into its neighbour: the type keeps 31, the method 7,
    // the usage 31 and the usage index 31.
    EXPECT_EQ(ReadVertexElement(RootOf(wide)), 31u | 7u << 5 | 31u << 8 | 31u << 13);
    std::unique_ptr<oxGfxTypeInstance> written(WriteVertexElement(0x00A02501u));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(*static_cast<const uint8_t*>(written->Field("Usage")->Value()->GetData()), 5);
    EXPECT_EQ(*static_cast<const uint32_t*>(written->Field("Offset")->Value()->GetData()), 40u);
}

// A stream of up to sixteen elements is read whole; one of more is refused with nothing kept, since a layout
// cut short would draw its vertices as something else.
TEST_F(DeviceResourceTest, StreamRecordKeepsSixteenElementsAndRefusesMore) {
    // 16 is the last count that fits, 17 the first that does not, and 20 shows that the excess
    // does not matter.
    for (uint32_t n : {16u, 17u, 20u}) {
        SCOPED_TRACE(n);
        std::vector<XmbTree> elements;
        for (uint32_t i = 0; i < n; ++i)
            elements.push_back(Element(0, 0, 5, static_cast<uint8_t>(i), i * 4));
        std::vector<uint8_t> image = DeviceImage(Stream(elements));
        oxGfxStreamDecl declaration;
        // The leftover word makes both outcomes tell something: a read that appended to it would
        // not end with the sixteen words of the record, and a refusal that merely returned early
        // would leave a count of 1 instead of 0.
        declaration.Append(MakeVertexElement(2, 0, 0, 0, 0));  // what an earlier read left
        if (n > 16) {
            EXPECT_EQ(ReadStream(RootOf(image), declaration), 1u);
            EXPECT_EQ(declaration.count, 0u);
            continue;
        }
        EXPECT_EQ(ReadStream(RootOf(image), declaration), 0u);
        ASSERT_EQ(declaration.count, 16u);
        // The last element, i = 15, has usage index 15 and offset 15 * 4 = 60, so the order and
        // the final word are both checked.
        EXPECT_EQ(declaration.words[15], MakeVertexElement(0, 0, 5, 15, 60));
        // Written back, the stream holds the same words.
        std::unique_ptr<oxGfxTypeInstance> written(WriteStream(declaration));
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->Field("Elements")->Children().size(), 16u);
    }
}

TEST_F(DeviceResourceTest, EngineTypesUsagesAndMethodsReachTheDeviceMapped) {
    struct Case {
        uint32_t engine;
        uint32_t device;
    };
    // The two numberings do not differ by a fixed step: 4 stays 4, 6 becomes 5, 17 becomes 16 and
    // 19 becomes 14. Several engine types may share one device type, as 5, 18 and 25 do with 3, so
    // the mapping cannot be turned round.
    for (Case c : {Case{0, 0}, Case{4, 4}, Case{5, 3}, Case{6, 5}, Case{17, 16}, Case{18, 3}, Case{19, 14},
                   Case{20, 17}, Case{25, 3}})
        EXPECT_EQ(static_cast<uint32_t>(ToD3DDeclType(c.engine)), c.device) << c.engine;
    // Usages agree up to 10. Engine usage 11 is a second one that lands on 10, so those after it
    // are one lower on the device, 14 becoming 13. 15 and 31, the largest value five bits hold,
    // fall back to 0.
    for (Case c : {Case{0, 0}, Case{5, 5}, Case{9, 9}, Case{10, 10}, Case{11, 10}, Case{12, 11}, Case{13, 12},
                   Case{14, 13}, Case{15, 0}, Case{31, 0}})
        EXPECT_EQ(static_cast<uint32_t>(ToD3DDeclUsage(c.engine)), c.device) << c.engine;
    // 7 is the largest method three bits can hold and has no counterpart on the device, so it
    // becomes 0, the default method.
    EXPECT_EQ(static_cast<uint32_t>(ToD3DDeclMethod(6)), 6u);
    EXPECT_EQ(static_cast<uint32_t>(ToD3DDeclMethod(7)), 0u);
}

TEST_F(DeviceResourceTest, EqualLayoutsShareOneDeclaration) {
    oxGfxStreamDecl stream;
    stream.Append(MakeVertexElement(2, 0, 0, 0, 0));     // position
    stream.Append(MakeVertexElement(19, 7, 11, 1, 12));  // light direction, method 7
    oxGfxGenericDisplayList* first = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->refCount.load(), 1);  // handed out with the caller's count
    // A separate copy of the stream shows that layouts are matched by their contents, not by the
    // address of the declaration passed in.
    oxGfxStreamDecl same = stream;
    oxGfxGenericDisplayList* second = oxGfxGenericDisplayListManager::CreateDisplayList(&same, 1);
    ASSERT_EQ(second, first);
    EXPECT_EQ(first->refCount.load(), 2);
    // The second request was met from the existing list: the device was asked once for the two
    // calls.
    EXPECT_EQ(Count(CallId::CreateVertexDeclaration), 1u);

    const auto calls = Recording().Log().Calls();
    std::vector<compat::gfx::VertexElement> elements;
    for (const compat::gfx::Call& call : calls)
        if (call.id() == CallId::CreateVertexDeclaration)
            elements = call.ArrayAt<compat::gfx::VertexElement>(0);
    // Two elements and the end marker the device expects after them. The marker is not part of the
    // layout, so the block kept with the list still counts 2.
    ASSERT_EQ(elements.size(), 3u);
    // This is engine type 19 after mapping. Usage 11 has likewise become Color and method 7 the
    // default, while the usage index and the offset pass through unchanged.
    EXPECT_EQ(elements[1].type, compat::gfx::DeclType::Dec3N);
    EXPECT_EQ(elements[1].usage, compat::gfx::DeclUsage::Color);
    EXPECT_EQ(elements[1].method, compat::gfx::DeclMethod::Default);
    EXPECT_EQ(elements[1].usageIndex, 1);
    EXPECT_EQ(elements[1].offset, 12);
    const uint8_t end[8] = {0xFF, 0, 0, 0, 17, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&elements[2], end, 8), 0);
    ASSERT_NE(first->blocks[0], nullptr);
    EXPECT_EQ(first->blocks[0]->count, 2u);

    // The last owner destroys it; the next request makes a new declaration.
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(g_GfxVertexDeclarations->DisplayListCount(), 0u);
    oxGfxGenericDisplayList* again = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Count(CallId::CreateVertexDeclaration), 2u);
    EXPECT_EQ(again->Release(), 0);
    // A release without a count is refused and reported, never driving the count negative.
    EXPECT_EQ(again->Release(), 0);
    EXPECT_EQ(again->refCount.load(), 0);
    EXPECT_NE(Log().find("no reference held"), std::string::npos);
}

// At shutdown every layout goes at once, while resources released after it (a display-list group the
// game thread lets go late) still hold theirs: their release finds the list gone, touches nothing and
// reports nothing, where it used to read freed memory and warn of a count it could not drop.
TEST_F(DeviceResourceTest, ReleasesAfterEveryLayoutIsGoneAreQuiet) {
    oxGfxStreamDecl stream;
    stream.Append(MakeVertexElement(2, 0, 0, 0, 0));
    oxGfxGenericDisplayList* held = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    ASSERT_NE(held, nullptr);
    // Two counts are now held, the one from creation and this one, so each of the two late
    // releases below belongs to an owner that really had a count to give back.
    held->AddRef();
    oxGfxGenericDisplayListManager::DestroyAllDisplayLists();
    EXPECT_EQ(g_GfxVertexDeclarations->DisplayListCount(), 0u);
    EXPECT_EQ(held->Release(), 0);
    EXPECT_EQ(held->Release(), 0);
    EXPECT_EQ(Log().find("no reference held"), std::string::npos);
    // Once a layout is made again, a release of a list that is gone is a fault again, and reported.
    oxGfxGenericDisplayList* fresh = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Release(), 0);
    EXPECT_EQ(fresh->Release(), 0);
    EXPECT_NE(Log().find("no reference held"), std::string::npos);
}

// Loaders create layouts while the render thread lets them go: a list handed to one thread is never one
// the other is destroying. Each round takes the shared list, checks it is whole, passes a count on and
// gives both back; a race shows as a list without its declaration or blocks, or a count below 1.
TEST_F(DeviceResourceTest, SharedLayoutSurvivesCreateAndReleaseOnTwoThreads) {
    Recording().Log().SetEnabled(false);  // hundreds of thousands of declarations
#if defined(ZORVA_SANITIZED)
    constexpr int kRounds = 20000;
#else
    constexpr int kRounds = 200000;
#endif
    oxGfxStreamDecl stream;
    stream.Append(MakeVertexElement(2, 0, 0, 0, 0));
    stream.Append(MakeVertexElement(1, 0, 5, 0, 12));
    std::atomic<int> broken{0};
    // Both threads run this same loop on one layout, so the list is created and destroyed over and
    // over as the last count moves between them. Trouble is added up in an atomic counter and
    // checked once after the join, which keeps the loop tight.
    auto rounds = [&] {
        for (int i = 0; i < kRounds; ++i) {
            oxGfxGenericDisplayList* list = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
            if (!list) {
                ++broken;
                continue;
            }
            if (!list->declaration || !list->blocks[0] || list->blocks[0]->count != 2 ||
                list->refCount.load() < 1)
                ++broken;
            list->AddRef();  // an owner passing the list on
            // After the AddRef this thread holds two counts. The first release must therefore
            // leave at least 1, whatever the other thread does. What the second leaves depends on
            // whether the other thread holds the list at that moment, so its result is not
            // checked.
            if (list->Release() < 1) ++broken;
            list->Release();
        }
    };
    std::thread loader(rounds);
    rounds();
    loader.join();
    Recording().Log().SetEnabled(true);
    EXPECT_EQ(broken.load(), 0);
    // Each round gives back both counts it took, so when the threads are done no layout may be
    // left.
    EXPECT_EQ(g_GfxVertexDeclarations->DisplayListCount(), 0u);
    EXPECT_EQ(Log().find("no reference held"), std::string::npos);
}

TEST_F(DeviceResourceTest, LayoutBeyondSixteenElementsIsRefused) {
    oxGfxStreamDecl streams[2];
    // Nine elements in each stream are fine alone, but the limit counts the whole layout: 9 + 9 =
    // 18. The usage indices run on from 0 to 17 so that no usage is repeated, which would be
    // another reason for refusal.
    for (uint32_t i = 0; i < 9; ++i) {
        streams[0].Append(MakeVertexElement(0, 0, 5, i, i * 4));
        streams[1].Append(MakeVertexElement(0, 0, 5, 9 + i, i * 4));
    }
    EXPECT_EQ(oxGfxGenericDisplayListManager::CreateDisplayList(streams, 2), nullptr);
    // The count is checked before the device is asked for anything.
    EXPECT_EQ(Count(CallId::CreateVertexDeclaration), 0u);
    EXPECT_NE(Log().find("More than 16 vertex elements"), std::string::npos);
    // A layout the device refuses (the same usage twice) gives no list either.
    oxGfxStreamDecl twice;
    twice.Append(MakeVertexElement(0, 0, 5, 0, 0));
    twice.Append(MakeVertexElement(0, 0, 5, 0, 4));
    EXPECT_EQ(oxGfxGenericDisplayListManager::CreateDisplayList(&twice, 1), nullptr);
    EXPECT_EQ(g_GfxVertexDeclarations->DisplayListCount(), 0u);
}

// ---- Textures --------------------------------------------------------------------------------------------

TEST_F(DeviceResourceTest, LevelsAreCopiedAtTheDevicePitch) {
    // Padding makes a device row longer than a record row: 4 texels of 4 bytes are 16, and the
    // pitch becomes 28. A copy of the level in one piece would put the second row 12 bytes too
    // early, so row 1 starting with unit 5 shows that rows are copied one by one at the device's
    // pitch.
    Recording().SetPitchPadding(12);
    std::vector<uint8_t> image =
        DeviceImage(TextureRecord(4, 2, 2, 0, 1, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10}}, false));
    auto* texture = Load<oxGfxPCTexture>(image);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->IsLoaded());
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->LockLevel(0, 0, &bits, &pitch), 0u);
    EXPECT_EQ(pitch, 16u + 12u);
    const auto* row1 = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + pitch);
    EXPECT_EQ(row1[0], 5u);
    EXPECT_EQ(row1[3], 8u);
    texture->UnlockLevel(0, 0);
    // Exported again, the record holds the units without the padding.
    std::unique_ptr<oxGfxTypeInstance> record(texture->Export());
    ASSERT_NE(record, nullptr);
    const auto& levels = record->Field("Data")->Children();
    ASSERT_EQ(levels.size(), 2u);
    const oxGfxValue* units = levels[0]->Field("Data32")->Value();
    // 4 x 2 texels make eight units and the 2 x 1 level below makes two, so none of the padding
    // has come along. For this format the 16-bit array is present but empty.
    ASSERT_EQ(units->GetCount(), 8u);
    EXPECT_EQ(static_cast<const uint32_t*>(units->GetData())[4], 5u);
    EXPECT_EQ(levels[1]->Field("Data32")->Value()->GetCount(), 2u);
    EXPECT_EQ(levels[0]->Field("Data16")->Value()->GetCount(), 0u);
}

TEST_F(DeviceResourceTest, DxtLevelsAreBlocksAndCubesReadSixFaces) {
    // A 2x2 DXT1 level is one block of four 16-bit units.
    std::vector<uint8_t> dxt = DeviceImage(TextureRecord(2, 2, 1, 11, 1, {{0x11, 0x22, 0x33, 0x44}}, true));
    auto* texture = Load<oxGfxPCTexture>(dxt, "dxt");
    ASSERT_NE(texture, nullptr);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->LockLevel(0, 0, &bits, &pitch), 0u);
    const uint16_t block[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(bits, block, 8), 0);
    texture->UnlockLevel(0, 0);

    // A face of 1 x 1 texel is one unit, so unit f of the level belongs to face f. The six
    // different values show a face that was skipped or read from the wrong place.
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < 6; ++f)
        faces.push_back(0xF0 + f);
    std::vector<uint8_t> cube = DeviceImage(TextureRecord(1, 1, 1, 0, 3, {faces}, false));
    auto* cubeTexture = Load<oxGfxPCTexture>(cube, "cube");
    ASSERT_NE(cubeTexture, nullptr);
    for (uint32_t f = 0; f < 6; ++f) {
        ASSERT_EQ(cubeTexture->LockLevel(0, f, &bits, &pitch), 0u);
        EXPECT_EQ(*static_cast<uint32_t*>(bits), 0xF0 + f) << f;
        cubeTexture->UnlockLevel(0, f);
    }
}

TEST_F(DeviceResourceTest, FormatsWithoutUnitsAreCreatedButNotFilled) {
    for (uint32_t format : {5u, 9u, 12u, 14u, 25u}) {
        const oxGfxTextureFormatInfo info = oxGfxTextureFormat(format);
        EXPECT_TRUE(info.unitBytes < 2 || info.unitsPerElement == 0) << format;
    }
    // Each texture format of them, with units in its record, gets its device texture and no copy (25 is
    // vertex data, which no texture is made of, and nothing is copied either).
    for (uint32_t format : {5u, 9u, 12u, 14u, 25u}) {
        // Clearing the log in each round keeps the counts to this one format.
        Recording().Log().Clear();
        std::vector<uint8_t> image =
            DeviceImage(TextureRecord(4, 4, 1, format, 1, {{1, 2, 3, 4, 5, 6, 7, 8}}, true));
        auto* texture = Load<oxGfxPCTexture>(image, ("unfilled" + std::to_string(format)).c_str());
        ASSERT_NE(texture, nullptr) << format;
        EXPECT_EQ(texture->DeviceTexture() != nullptr, format != 25) << format;
        // For format 25 the creation call still reaches the device and is recorded, but gives no
        // texture. That is why this count is 1 for each format while the device texture is null
        // for that one.
        EXPECT_EQ(Count(CallId::CreateTexture), 1u) << format;
        EXPECT_EQ(Count(CallId::TextureLockRect), 0u) << format;
    }
}

TEST_F(DeviceResourceTest, ShortLevelDataIsRefusedBeforeAnyCopy) {
    // A 4 x 4 level with one 32-bit unit per texel needs 16 units and the record has 3. The
    // shortage is found before the level is locked, so nothing reads beyond the record's data.
    // Load still returns the resource, since the refusal comes in the link step.
    std::vector<uint8_t> image = DeviceImage(TextureRecord(4, 4, 1, 0, 1, {{1, 2, 3}}, false));
    auto* texture = Load<oxGfxPCTexture>(image);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Count(CallId::TextureLockRect), 0u);
    EXPECT_NE(Log().find("Level 0 holds 3 units, 16 needed"), std::string::npos) << Log();
}

TEST_F(DeviceResourceTest, LevelsThatOverrunTheDeviceLevelAreSkipped) {
    // Format 36 is DXT1 on the device but copied texel by texel: 4x4 texels of four 16-bit units would
    // need 32 bytes a row where the device's level has one 8-byte block row.
    std::vector<uint32_t> units(64, 7);
    // 64 units are just what 4 x 4 texels of four units need. The record is thus long enough, and
    // only the check against the size of the device's level can stop the copy, which would
    // otherwise write far past its 8 bytes.
    std::vector<uint8_t> image = DeviceImage(TextureRecord(4, 4, 1, 36, 1, {units}, true));
    auto* texture = Load<oxGfxPCTexture>(image);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->DeviceTexture(), nullptr);
    EXPECT_EQ(Count(CallId::TextureLockRect), 0u);
    EXPECT_NE(Log().find("Level 0 of 4 rows of 32 bytes does not fit the device's level"), std::string::npos)
        << Log();
    // Sizes no device takes are refused before anything is queued.
    std::vector<uint8_t> huge = DeviceImage(TextureRecord(1u << 20, 4, 1, 0, 1, {}, false));
    oxGfxPCTexture refused;
    // The failure is returned at once instead of kGfxDeferred. A resource whose record is refused
    // here must leave no request behind, because this one lives on the stack and would be gone by
    // the time a request was processed.
    EXPECT_EQ(refused.LoadFromNode(RootOf(huge), *manager), kGfxFailed);
    EXPECT_EQ(manager->PendingLinkRequests(), 0u);
}

TEST_F(DeviceResourceTest, ExportWithoutLevelCountWritesTheFullChain) {
    // The result is the number of halvings down to 1, rounded up for sizes that are no power of
    // two: 300 lies between 256 and 512 and gives 9. The chain has one level more than that, so
    // 256 is written with 9 levels, from 256 down to 1.
    EXPECT_EQ(oxGfxLevelBits(256), 8u);
    EXPECT_EQ(oxGfxLevelBits(2), 1u);
    EXPECT_EQ(oxGfxLevelBits(300), 9u);
    oxGfxPCTexture texture;
    texture.width = texture.height = 256;
    std::unique_ptr<oxGfxTypeInstance> record(texture.Export());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(record->Field("Levels")->Value()->GetData()), 9u);
    texture.width = texture.height = 1;
    record.reset(texture.Export());
    EXPECT_EQ(*static_cast<const uint32_t*>(record->Field("Levels")->Value()->GetData()), 2u);
}

TEST_F(DeviceResourceTest, RecordTextureRecordGivesTheSameUnits) {
    // The sixteen units are all different, so one that is lost, repeated or moved on the way to
    // the texture and back shows up at its own index. The second level has its own range of
    // values, which tells the levels apart.
    const std::vector<uint32_t> level0 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> image = DeviceImage(TextureRecord(4, 4, 2, 2, 1, {level0, {21, 22, 23, 24}}, true));
    auto* texture = Load<oxGfxPCTexture>(image);
    ASSERT_NE(texture, nullptr);
    std::unique_ptr<oxGfxTypeInstance> record(texture->Export());
    ASSERT_NE(record, nullptr);
    const auto& levels = record->Field("Data")->Children();
    ASSERT_EQ(levels.size(), 2u);
    const oxGfxValue* units = levels[0]->Field("Data16")->Value();
    ASSERT_EQ(units->GetCount(), level0.size());
    for (size_t i = 0; i < level0.size(); ++i)
        EXPECT_EQ(static_cast<const uint16_t*>(units->GetData())[i], level0[i]);
    EXPECT_EQ(static_cast<const uint16_t*>(levels[1]->Field("Data16")->Value()->GetData())[3], 24);
}

// ---- Render targets --------------------------------------------------------------------------------------

TEST_F(DeviceResourceTest, TargetsAreSharedUntilReserved) {
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* first = targets.GetOrCreateTarget(512, 512, 0, 0, 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(targets.GetOrCreateTarget(512, 512, 0, 0, 0, 1), first);
    EXPECT_NE(first->Surface(), nullptr);
    // Until a target is reserved, a request with the same size, format and variant gets the same
    // one. Reserve answers 0 to the caller that gets it and 1 to one that comes too late; from
    // then on the same request has to make a new target.
    EXPECT_EQ(oxGfxRenderTargetManager::Reserve(first), 0u);
    EXPECT_EQ(oxGfxRenderTargetManager::Reserve(first), 1u);
    oxGfxPCRenderTarget* second = targets.GetOrCreateTarget(512, 512, 0, 0, 0, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Another variant is another target.
    EXPECT_NE(targets.GetOrCreateTarget(512, 512, 0, 0, 3, 1), second);
}

// The targets of a size nobody draws at any more: those free leave the set with their device memory, while
// one reserved or held by another pass stays; other sizes, formats and screen targets are not touched.
TEST_F(DeviceResourceTest, FreeTargetsOfASizeAreGivenBackWithTheirMemory) {
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    // Memory is compared with this starting value, since the device may already hold memory for
    // other resources.
    const uint64_t empty = Recording().VideoMemoryUsed();
    // Four targets of 256 x 128 in A8R8G8B8 (each reserved while the next is made, so that all are new).
    oxGfxPCRenderTarget* made[4] = {};
    for (oxGfxPCRenderTarget*& target : made) {
        target = targets.GetOrCreateTarget(256, 128, 0, 0, 0, 1);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(oxGfxRenderTargetManager::Reserve(target), 0u);
    }
    // The cost of a target is measured rather than computed from its size and format, so the test
    // does not depend on how the recording device counts memory.
    const uint64_t perTarget = (Recording().VideoMemoryUsed() - empty) / 4;
    ASSERT_GT(perTarget, 0u);
    made[0]->exclusive = 0;
    made[1]->exclusive = 0;
    made[3]->exclusive = 0;
    made[3]->AddRef();  // a pass holds it without reserving it
    // made[2] stays reserved. Beside them: another size, another format, and a screen target of that size.
    targets.screenWidth = 256;
    // The screen size is set to the size being released. The screen target then differs from the
    // freed ones in its kind alone, and its survival shows that the size by itself does not
    // decide.
    targets.screenHeight = 128;
    oxGfxPCRenderTarget* others[] = {targets.GetOrCreateTarget(128, 128, 0, 0, 0, 1),
                                     targets.GetOrCreateTarget(256, 128, 29, 0, 0, 1),
                                     targets.GetOrCreateScreenTarget(0, 0, 0)};
    for (oxGfxPCRenderTarget* other : others)
        ASSERT_NE(other, nullptr);
    const uint32_t count = targets.Count();
    const uint64_t used = Recording().VideoMemoryUsed();

    // A value the call cannot give by chance, so that the check of held below fails if it is never
    // written.
    uint32_t held = 99;
    // made[0] and made[1] are free and go. made[2] is reserved and made[3] is referenced, and
    // these two are what held counts; the targets of another size, format or kind appear in
    // neither number.
    EXPECT_EQ(targets.ReleaseFreeTargets(256, 128, 0, &held), 2u);
    EXPECT_EQ(held, 2u);
    EXPECT_EQ(targets.Count(), count - 2);
    EXPECT_EQ(Recording().VideoMemoryUsed(), used - 2 * perTarget);
    for (oxGfxPCRenderTarget* kept : {made[2], made[3], others[0], others[1], others[2]})
        EXPECT_TRUE(targets.Contains(kept));
    // A second call finds nothing more to give back.
    EXPECT_EQ(targets.ReleaseFreeTargets(256, 128, 0, &held), 0u);
    EXPECT_EQ(held, 2u);

    // Once their users let them go, the other two follow.
    made[2]->exclusive = 0;
    // Gives back the count taken for made[3] above. Its reservation was already lifted, so this
    // was all that kept it in the set.
    ReleaseGfxResource(made[3]);
    EXPECT_EQ(targets.ReleaseFreeTargets(256, 128, 0, &held), 2u);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(targets.Count(), count - 4);
    EXPECT_EQ(Recording().VideoMemoryUsed(), used - 4 * perTarget);
    EXPECT_EQ(targets.ReleaseFreeTargets(64, 64, 0), 0u);  // no such size: nothing happens
}

TEST_F(DeviceResourceTest, DepthAndColourTargetsGetTheirUsageAndType) {
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* depth = targets.GetOrCreateTarget(64, 64, 18, 0, 0, 1);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->Texture()->usage, 2u);
    EXPECT_EQ(depth->Texture()->type, 6u);
    EXPECT_NE(depth->Texture()->LevelSurface(), nullptr);  // the depth-stencil surface
    EXPECT_EQ(Count(CallId::CreateDepthStencilSurface), 1u);
    // The switch is read when a target is made, so it must be set before the request. The new size
    // keeps the manager from handing out the depth target made above.
    targets.depthTextures = true;
    oxGfxPCRenderTarget* sampled = targets.GetOrCreateTarget(32, 32, 18, 0, 0, 1);
    ASSERT_NE(sampled, nullptr);
    EXPECT_EQ(sampled->Texture()->type, 7u);
    oxGfxPCRenderTarget* colour = targets.GetOrCreateTarget(1, 1, 29, 0, 0, 1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Texture()->usage, 1u);
    EXPECT_EQ(colour->Texture()->type, 4u);
    // The usage reaches the device bit for bit.
    bool found = false;
    // In the creation call argument 0 is the width and argument 3 the usage. Only the colour
    // target is 1 wide, which picks its call out of the log.
    for (const compat::gfx::Call& call : Recording().Log().Calls())
        if (call.id() == CallId::CreateTexture && call.U32At(0) == 1 && call.U32At(3) == 1) found = true;
    EXPECT_TRUE(found);
}

TEST_F(DeviceResourceTest, FailedTargetCreationGivesBothResourcesUp) {
    const uint32_t before = manager->ResourceCount();
    // The device fails its next creation. By then the manager has both the target and its texture
    // on record, so the resource count checks that both are taken back, and the target count that
    // no half-made target is left to be handed out.
    Recording().FailNextCreate(compat::gfx::kErrOutOfVideoMemory);
    EXPECT_EQ(g_GfxRenderTargetManager->GetOrCreateTarget(256, 256, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(manager->ResourceCount(), before);
    EXPECT_EQ(g_GfxRenderTargetManager->Count(), 0u);
}

TEST_F(DeviceResourceTest, MainTargetsAreMadeOnceAndSurviveAReset) {
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    EXPECT_EQ(targets.CreateMainTargets(64, 64, false), 0u);
    ASSERT_NE(targets.MainTarget(), nullptr);
    EXPECT_EQ(targets.MainTarget()->exclusive, 1);
    EXPECT_NE(targets.BackBufferTarget()->Surface(), nullptr);
    oxGfxPCRenderTarget* main = targets.MainTarget();
    // A second request of the same size succeeds without making anything, so pointers to the main
    // target stay good and its reservation is kept.
    EXPECT_EQ(targets.CreateMainTargets(64, 64, false), 0u);
    EXPECT_EQ(targets.MainTarget(), main);
    // A Direct3D 9 device cannot be reset while references to its back buffer are held. The
    // surface is therefore let go first and fetched again by RestoreAll, while the target objects
    // themselves stay the same, main included.
    targets.ReleaseDeviceSurfaces();
    EXPECT_EQ(targets.BackBufferTarget()->Surface(), nullptr);
    EXPECT_EQ(targets.RestoreAll(), 0u);
    EXPECT_NE(targets.BackBufferTarget()->Surface(), nullptr);
    EXPECT_NE(main->Surface(), nullptr);
    targets.Clear();
    EXPECT_EQ(targets.MainTarget(), nullptr);
}

// ---- Buffers ---------------------------------------------------------------------------------------------

XmbTree IndexRecord(uint8_t is16, uint32_t length, const std::vector<uint32_t>& data32,
                    const std::vector<uint32_t>& data16) {
    XmbTree r = XmbTree::Object("Record", "oxGfxIndexBuffer");
    r.Add(U32("FourCC", oxGfxPCIndexBuffer::kType));
    r.Add(XmbTree::UInt64("Name", Name("indices").value));
    r.Add(U32("Usage", 8));
    r.Add(Bool("Is16Bits", is16));
    r.Add(U32("Pool", 1));
    r.Add(U32("Length", length));
    r.Add(Array<uint32_t>("Data32", kXmbUInt32, data32));
    r.Add(Array<uint32_t>("Data16", kXmbUInt16, data16));
    return r;
}

TEST_F(DeviceResourceTest, ThirtyTwoBitIndicesThatFitLoadAsSixteenBits) {
    // 0xFFFF is the largest index 16 bits can hold. All three fit, so the buffer is narrowed, and
    // its length in bytes must shrink with the format, from 12 to 6; a length left at 12 would
    // promise six indices.
    std::vector<uint8_t> fits = DeviceImage(IndexRecord(0, 12, {1, 2, 0xFFFF}, {}));
    auto* narrow = Load<oxGfxPCIndexBuffer>(fits, "narrow");
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->format, 26u);
    EXPECT_EQ(narrow->length, 6u);
    const uint16_t expected[3] = {1, 2, 0xFFFF};
    ASSERT_NE(narrow->Shadow(), nullptr);
    EXPECT_EQ(std::memcmp(narrow->Shadow(), expected, 6), 0);

    // One index above 0xFFFF is enough to keep the whole buffer at 32 bits with its length
    // unchanged.
    std::vector<uint8_t> wide = DeviceImage(IndexRecord(0, 8, {1, 0x10000}, {}));
    auto* kept = Load<oxGfxPCIndexBuffer>(wide, "wide");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->format, 27u);
    EXPECT_EQ(kept->length, 8u);

    // Is16Bits 2 is not true: the record is read as 32-bit.
    std::vector<uint8_t> two = DeviceImage(IndexRecord(2, 8, {0x10000, 0x20000}, {}));
    auto* notSixteen = Load<oxGfxPCIndexBuffer>(two, "two");
    ASSERT_NE(notSixteen, nullptr);
    EXPECT_EQ(notSixteen->format, 27u);

    // The device got the 16-bit format for the narrowed buffer.
    bool index16 = false;
    // Argument 0 is the length and argument 2 the format. Requiring 6 bytes singles out the
    // narrowed buffer from the others made above.
    for (const compat::gfx::Call& call : Recording().Log().Calls())
        if (call.id() == CallId::CreateIndexBuffer && call.U32At(0) == 6 &&
            call.U32At(2) == static_cast<uint32_t>(compat::gfx::Format::Index16))
            index16 = true;
    EXPECT_TRUE(index16);
}

TEST_F(DeviceResourceTest, IndexDataShorterThanItsLengthIsRefused) {
    // 40 bytes are twenty 16-bit indices and the record has three, which is 6 bytes. No device
    // buffer is made, and the resource is left not loaded rather than partly filled.
    std::vector<uint8_t> image = DeviceImage(IndexRecord(1, 40, {}, {1, 2, 3}));
    auto* buffer = Load<oxGfxPCIndexBuffer>(image);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->DeviceBuffer(), nullptr);
    EXPECT_FALSE(buffer->IsLoaded());
    EXPECT_NE(Log().find("Data16 holds fewer than 40 bytes"), std::string::npos) << Log();
}

XmbTree VertexRecord(uint32_t length, uint32_t stride, const std::vector<XmbTree>& elements,
                     const std::vector<uint8_t>& bytes) {
    XmbTree r = XmbTree::Object("Record", "oxGfxVertexBuffer");
    r.Add(U32("FourCC", oxGfxPCVertexBuffer::kType));
    r.Add(XmbTree::UInt64("Name", Name("vertices").value));
    r.Add(U32("Usage", 8));
    r.Add(U32("Pool", 1));
    r.Add(U32("Length", length));
    // The record has a single block starting at byte 0. Its stream of elements is what tells the
    // loader which bytes of a vertex form a unit, so the elements must cover the layout of the
    // bytes given.
    XmbTree blocks = XmbTree::Array("BlockArray", kXmbObject, "oxGfxVertexBuffer::oxGfxVertexBlock");
    XmbTree block = XmbTree::Object("", "oxGfxVertexBuffer::oxGfxVertexBlock");
    block.Add(U32("OffsetInBytes", 0));
    block.Add(U32("Stride", stride));
    block.Add(Stream(elements));
    blocks.Add(block);
    r.Add(blocks);
    r.Add(Array<uint8_t>("Data", kXmbUInt8, bytes));
    return r;
}

TEST_F(DeviceResourceTest, BigEndianVerticesAreSwappedPerUnit) {
    // One vertex: a FLOAT3 position, a SHORT2 (type 7) pair and a type-5 word left alone.
    const std::vector<uint8_t> bytes = {0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00,
                                        0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0xDD};
    std::vector<uint8_t> image = DeviceImage(VertexRecord(
        20, 20, {Element(2, 0, 0, 0, 0), Element(7, 0, 5, 0, 12), Element(5, 0, 5, 1, 16)}, bytes));
    auto* buffer = Load<oxGfxPCVertexBuffer>(image);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->IsLoaded());
    float position[3];
    std::memcpy(position, buffer->Shadow(), 12);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[1], 2.0f);
    EXPECT_EQ(position[2], -2.0f);
    // The pair is swapped as two 16-bit units, 00 01 and 00 02, giving 1 and 2. Swapped as one
    // 32-bit word the two numbers would have changed places.
    uint16_t pair[2];
    std::memcpy(pair, buffer->Shadow() + 12, 4);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
    const uint8_t untouched[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(std::memcmp(buffer->Shadow() + 16, untouched, 4), 0);

    // Exported and loaded again, the buffer holds the same vertices.
    std::unique_ptr<oxGfxTypeInstance> record(buffer->Export());
    ASSERT_NE(record, nullptr);
    const oxGfxValue* data = record->Field("Data")->Value();
    ASSERT_EQ(data->GetCount(), 20u);
    EXPECT_EQ(std::memcmp(data->GetData(), bytes.data(), bytes.size()), 0);
}

TEST_F(DeviceResourceTest, VertexDataShorterThanItsLengthIsRefused) {
    std::vector<uint8_t> image = DeviceImage(VertexRecord(64, 4, {Element(0, 0, 0, 0, 0)}, {1, 2, 3, 4}));
    auto* buffer = Load<oxGfxPCVertexBuffer>(image);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->DeviceBuffer(), nullptr);
    EXPECT_NE(Log().find("Data holds fewer than 64 bytes"), std::string::npos) << Log();
    // A block of stride 0 holds no vertex: the buffer is refused with a line.
    std::vector<uint8_t> still = DeviceImage(VertexRecord(4, 0, {Element(0, 0, 0, 0, 0)}, {1, 2, 3, 4}));
    // Made by hand instead of through Load, which expects a deferred result: a stride of 0 is
    // refused while the record is being read, unlike the short data above, which is found in the
    // link step.
    auto* zeroStride = static_cast<oxGfxPCVertexBuffer*>(
        manager->CreateNamedResource(Name("still"), kGfxDefaultContext, oxGfxPCVertexBuffer::kType));
    ASSERT_NE(zeroStride, nullptr);
    EXPECT_EQ(zeroStride->LoadFromNode(RootOf(still), *manager), kGfxFailed);
    EXPECT_NE(Log().find("block 0 has stride 0 and starts at byte 0 of 4: the buffer is refused"),
              std::string::npos)
        << Log();
}

TEST_F(DeviceResourceTest, DefaultPoolBuffersComeBackAfterAReset) {
    auto* buffer = static_cast<oxGfxPCVertexBuffer*>(
        manager->CreateNamedResource(Name("dynamic"), kGfxDefaultContext, oxGfxPCVertexBuffer::kType));
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Create(16, 0x208, 0), 0u);
    // No record was loaded, so the test marks the buffer as loaded itself after creating it.
    buffer->SetStateBits(kGfxResourceLoaded);
    void* data = nullptr;
    // The arguments after the pointer are the offset and the size in bytes. The range must lie
    // within the buffer: 4 + 4 fits into 16, while the 14 + 4 = 18 tried below does not and is
    // refused.
    ASSERT_EQ(buffer->LockRange(&data, 4, 4, 0), 0u);
    std::memcpy(data, "abcd", 4);
    EXPECT_EQ(buffer->Commit(), 0u);
    EXPECT_EQ(buffer->LockRange(&data, 14, 4, 0), 4u);  // beyond the buffer
    EXPECT_EQ(buffer->ReleaseDeviceObjects(), 0u);
    EXPECT_EQ(buffer->DeviceBuffer(), nullptr);
    EXPECT_EQ(buffer->RestoreDeviceObjects(), 0u);
    ASSERT_NE(buffer->DeviceBuffer(), nullptr);
    void* bits = nullptr;
    ASSERT_EQ(buffer->DeviceBuffer()->Lock(0, 0, &bits, compat::gfx::kLockReadOnly), compat::gfx::kOk);
    // The device buffer is a new one, so the bytes can only have come from a copy the resource
    // keeps outside the device. The range is checked at offset 4, where it was written.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(bits) + 4, "abcd", 4), 0);
    buffer->DeviceBuffer()->Unlock();
}

// ---- Template copies and their deferred device buffers ("CBMS") -------------------------------------------

// What the render thread sees of each "CBMS" it handles, after the library's listeners: its own thread, and
// whether the buffer had its device buffer by then.
struct CbmsWatch final : oxGfxMessageListener {
    struct Seen {
        std::thread::id thread;
        const void* buffer;
        bool created;
    };
    CbmsWatch() : oxGfxMessageListener(MemoryOrderFourCC("WTCH")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        // The message type is checked first because only a message of this type may be cast to the
        // buffer message below. Returning 0 for the others leaves them alone.
        if (message->Type() != kGfxMsgCreateBuffer) return 0;
        auto* resource = static_cast<oxGfxResource*>(static_cast<oxGfxCreateBufferMessage*>(message)->object);
        bool created = false;
        if (resource->IsA(oxGfxPCVertexBuffer::kType))
            created = static_cast<oxGfxPCVertexBuffer*>(resource)->DeviceBuffer() != nullptr;
        if (resource->IsA(oxGfxPCIndexBuffer::kType))
            created = static_cast<oxGfxPCIndexBuffer*>(resource)->DeviceBuffer() != nullptr;
        // No lock is needed: the thread that handles the messages is the only one to write here,
        // and the test reads the list after joining it.
        seen.push_back({std::this_thread::get_id(), resource, created});
        return 0;
    }
    std::vector<Seen> seen;
};

// The device data of a buffer.
template <class Device>
std::vector<uint8_t> CbmsDeviceBytes(Device* buffer, uint32_t length) {
    void* bits = nullptr;
    // A missing buffer or a failed lock gives an empty vector. Comparing two such results would
    // find them equal, which is why the test also requires the device buffer not to be null.
    if (!buffer || buffer->Lock(0, 0, &bits, compat::gfx::kLockReadOnly) != compat::gfx::kOk || !bits)
        return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + length);
    buffer->Unlock();
    return bytes;
}

// Gives the copy tests one vertex and one index buffer with known contents, and a render thread
// they start and stop themselves, so that a test decides what is queued before the messages are
// handled.
class BufferCopyTest : public DeviceResourceTest {
  protected:
    BufferCopyTest() {
        vertices = static_cast<oxGfxPCVertexBuffer*>(manager->CreateNamedResource(
            Name("source vertices"), kGfxDefaultContext, oxGfxPCVertexBuffer::kType));
        indices = static_cast<oxGfxPCIndexBuffer*>(manager->CreateNamedResource(
            Name("source indices"), kGfxDefaultContext, oxGfxPCIndexBuffer::kType));
        EXPECT_TRUE(vertices && indices);
        if (!vertices || !indices) return;
        // The fixture holds a count on each source of its own, given back in its destructor, so
        // that releasing a copy cannot take the source away in the middle of a test.
        vertices->AddRef();
        indices->AddRef();
        EXPECT_EQ(vertices->Create(16, 0x208, 0), 0u);
        EXPECT_EQ(indices->Create(12, 0, oxGfxPCIndexBuffer::kFormat16, 1), 0u);
        void* data = nullptr;
        // The bytes are written into the locked range and reach the device buffer with Commit.
        // Both must be done before a copy is made, since the tests compare the shadow data as well
        // as the device data of a copy with those of its source.
        if (vertices->LockRange(&data, 0, 16, 0) == 0) std::memcpy(data, "vertex data 0123", 16);
        vertices->Commit();
        const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
        if (indices->LockRange(&data, 0, 12, 0) == 0) std::memcpy(data, triangles, 12);
        indices->Commit();
    }
    ~BufferCopyTest() override {
        ReleaseGfxResource(vertices);
        ReleaseGfxResource(indices);
    }

    // Starts a render thread of the test's own: it handles the messages queued until RenderFrameEnds.
    void StartRenderFrame() {
        render = std::thread([] { g_GfxMessageQueue->Process(); });
        // The id is kept now because a thread object no longer has one after its join, and the
        // tests compare ids after the frame has ended.
        renderId = render.get_id();
    }
    void RenderFrameEnds() {
        // The end-of-frame message makes Process return. It is posted behind the messages already
        // queued, so these are handled first, and the join then makes the render thread's results
        // visible to the test. Each StartRenderFrame needs this call: destroying a thread object
        // that is still joinable ends the program.
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        render.join();
    }

    oxGfxPCVertexBuffer* vertices = nullptr;
    oxGfxPCIndexBuffer* indices = nullptr;
    std::thread render;
    std::thread::id renderId;
};

TEST_F(BufferCopyTest, CopiesInTwoModesGetADeviceBufferOfTheirOwnFromTheRenderThread) {
    ASSERT_TRUE(vertices && indices);
    CbmsWatch watch;
    // Registered after the library's own two listeners, so for each message the watch sees the
    // state they leave behind.
    ASSERT_EQ(g_GfxMessageQueue->RegisterListener(kGfxMsgCreateBuffer, &watch), 0u);
    struct Case {
        bool index;
        uint32_t mode;
        bool own;  // a device buffer of its own, else the source's
    };
    // The two kinds differ in mode 2, where only a vertex buffer gets its own device buffer, and
    // in mode 3, where only an index buffer does. Mode 4 gives one to both. In the other modes
    // listed the copy uses the device buffer of its source.
    const Case cases[] = {{false, 0, false}, {false, 1, false}, {false, 2, true}, {false, 3, false},
                          {false, 4, true},  {false, 5, false}, {true, 0, false}, {true, 2, false},
                          {true, 3, true},   {true, 4, true},   {true, 5, false}};
    std::vector<oxGfxResource*> copies;
    // The copies are made here, off the render thread, while it runs.
    StartRenderFrame();
    for (const Case& c : cases) {
        oxGfxTemplateParams params;
        params.words[0] = c.mode;
        oxGfxResource* source = c.index ? static_cast<oxGfxResource*>(indices) : vertices;
        const std::string name = "copy " + std::to_string(copies.size());
        oxGfxResource* copy = manager->CreateFromTemplate(source, &params, Name(name.c_str()));
        // This check must not leave the function: the render thread is still running and has to be
        // joined first. A failed copy is kept as null, so that copies and cases stay at the same
        // index, and is caught after the frame has ended.
        EXPECT_NE(copy, nullptr) << c.index << " " << c.mode;
        if (copy) {
            // The test's own count keeps the copy alive until its device buffer has been checked.
            // The copy already counts as loaded here, even in the modes whose device buffer the
            // render thread has yet to make.
            copy->AddRef();
            EXPECT_TRUE(copy->IsLoaded());
        }
        copies.push_back(copy);
    }
    RenderFrameEnds();

    size_t posted = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << (c.index ? "index" : "vertex") << " buffer, mode " << c.mode);
        ASSERT_NE(copies[i], nullptr);
        const void* device = nullptr;
        std::vector<uint8_t> bytes;
        if (c.index) {
            auto* copy = static_cast<oxGfxPCIndexBuffer*>(copies[i]);
            EXPECT_EQ(copy->format, oxGfxPCIndexBuffer::kFormat16);
            EXPECT_EQ(copy->pool, 1u);
            EXPECT_EQ(std::memcmp(copy->Shadow(), indices->Shadow(), 12), 0);
            device = copy->DeviceBuffer();
            // An own buffer must differ from that of the source and a shared one must be the same
            // object. The contents are equal either way, so comparing bytes alone would not tell
            // the two apart.
            EXPECT_EQ(device == indices->DeviceBuffer(), !c.own);
            bytes = CbmsDeviceBytes(copy->DeviceBuffer(), 12);
            EXPECT_EQ(bytes, CbmsDeviceBytes(indices->DeviceBuffer(), 12));
        } else {
            auto* copy = static_cast<oxGfxPCVertexBuffer*>(copies[i]);
            EXPECT_EQ(copy->usage, 0x208u);
            EXPECT_EQ(copy->length, 16u);
            device = copy->DeviceBuffer();
            EXPECT_EQ(device == vertices->DeviceBuffer(), !c.own);
            bytes = CbmsDeviceBytes(copy->DeviceBuffer(), 16);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "vertex data 0123");
        }
        ASSERT_NE(device, nullptr);
        // Each own copy was named by one "CBMS", handled on the render thread, which made its buffer.
        size_t messages = 0;
        for (const CbmsWatch::Seen& seen : watch.seen) {
            if (seen.buffer != copies[i]) continue;
            ++messages;
            EXPECT_EQ(seen.thread, renderId);
            EXPECT_TRUE(seen.created);
        }
        EXPECT_EQ(messages, c.own ? 1u : 0u);
        posted += messages;
    }
    // All messages seen belong to one of the copies: had one been posted for anything else, the
    // watch would have recorded more than the cases add up to.
    EXPECT_EQ(posted, watch.seen.size());
    for (oxGfxResource* copy : copies)
        ReleaseGfxResource(copy);
}

TEST_F(BufferCopyTest, ACopyLetGoWhileItsCreationIsQueuedGoesOnceTheMessageHasBeenHandled) {
    ASSERT_TRUE(vertices && indices);
    oxGfxTemplateParams params;
    // Mode 4 gives the copy a device buffer of its own, so a creation message is queued that
    // points at the copy.
    params.words[0] = 4;
    auto* copy =
        static_cast<oxGfxPCVertexBuffer*>(manager->CreateFromTemplate(vertices, &params, Name("let go")));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->CreationPosted());
    const size_t creations = Count(CallId::CreateVertexBuffer);
    // Its only holder lets it go before the render thread has run: it waits for its message.
    copy->AddRef();
    // This drops the last count, yet the copy must stay until the message has been handled, since
    // the message still points at it. No render thread is running at this point, so the message is
    // certain to be waiting.
    ReleaseGfxResource(copy);
    EXPECT_TRUE(manager->ResourceExists(Name("let go"), kGfxDefaultContext, false));
    StartRenderFrame();
    RenderFrameEnds();
    // The render thread made no device buffer for it, and it has gone.
    EXPECT_EQ(Count(CallId::CreateVertexBuffer), creations);
    EXPECT_FALSE(manager->ResourceExists(Name("let go"), kGfxDefaultContext, false));
    // A copy that cannot be posted (no message queue) is refused, and nothing is left of it.
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    // The queue is taken away for one call only and put back before the checks, because the
    // fixture and later tests need it.
    g_GfxMessageQueue = nullptr;
    EXPECT_EQ(manager->CreateFromTemplate(vertices, &params, Name("unposted")), nullptr);
    g_GfxMessageQueue = queue;
    EXPECT_FALSE(manager->ResourceExists(Name("unposted"), kGfxDefaultContext, false));
    EXPECT_NE(Log().find("No render message queue for a vertex buffer"), std::string::npos) << Log();
}

TEST_F(DeviceResourceTest, ShaderRecordRoundTrip) {
    const std::vector<uint32_t> code = {0xFFFE0300, 0x0000FFFF};
    XmbTree r = XmbTree::Object("Record", "oxGfxShader");
    r.Add(U32("FourCC", MemoryOrderFourCC("VSHA")));
    r.Add(XmbTree::UInt64("Name", Name("shader").value));
    r.Add(Array<uint32_t>("Code", kXmbUInt32, code));
    std::vector<uint8_t> image = DeviceImage(r);
    auto* shader = static_cast<oxGfxD3DVertexShader*>(
        manager->CreateNamedResource(Name("shader"), kGfxDefaultContext, MemoryOrderFourCC("VSHA")));
    ASSERT_NE(shader, nullptr);
    // A shader is loaded at once: the call returns 0 instead of kGfxDeferred and the device shader
    // exists straight after it. That is why this test does not go through Load.
    ASSERT_EQ(shader->LoadFromNode(RootOf(image), *manager), 0u);
    EXPECT_NE(shader->DeviceShader(), nullptr);
    std::unique_ptr<oxGfxResourceDescription> description(shader->CreateDescription(*manager));
    // The record is the description seen as its concrete type. It stays owned by description and
    // must not be deleted on its own.
    auto* record = static_cast<oxGfxTypeInstance*>(description.get());
    ASSERT_NE(record, nullptr);
    const oxGfxValue* words = record->Field("Code")->Value();
    ASSERT_EQ(words->GetCount(), 2u);
    EXPECT_EQ(static_cast<const uint32_t*>(words->GetData())[0], 0xFFFE0300u);
}

// ---- Texture entries and bindings ------------------------------------------------------------------------

XmbTree EntryRecord(uint64_t texture, std::vector<uint32_t> fields) {
    // Values are matched to these names by position, and those not given are written as 0, so an
    // empty list makes an entry with all eight fields zero.
    const char* names[] = {"SamplerOffset", "TileU",     "TileV",     "TileW",
                           "MinFilter",     "MagFilter", "MipFilter", "AnisotropicMode"};
    XmbTree r = XmbTree::Object("Record", "oxGfxTextureEntry");
    r.Add(XmbTree::UInt64("Texture", texture));
    r.Add(XmbTree::UInt64("Sampler", Name("ColorMap").value));
    for (size_t i = 0; i < 8; ++i)
        r.Add(U32(names[i], i < fields.size() ? fields[i] : 0));
    return r;
}

TEST_F(DeviceResourceTest, SamplerWordsFromRecords) {
    struct Case {
        std::vector<uint32_t> fields;  // SamplerOffset, TileU, TileV, TileW, Min, Mag, Mip, Aniso
        uint32_t word;
    };
    // Three bits each, from the low end: Min, Mag, Mip, TileU, TileV, TileW, then Aniso from bit
    // 18. The first case gives 2 + (2 << 3) + (2 << 6) = 0x92, 2 << 9 = 0x400, 2 << 12 = 0x2000
    // and 3 << 18 = 0xC0000, together 0xC2492. In the second, 9 is cut to its low three bits,
    // which leaves 1.
    const Case cases[] = {
        {{0, 2, 2, 0, 2, 2, 2, 3}, 0x000C2492},
        {{0, 9, 0, 0, 0, 0, 0, 0}, 1u << 9},  // only the low three bits
        {{7, 0, 0, 0, 1, 1, 1, 0}, 0x49},     // SamplerOffset is not read
    };
    // The texture has to exist in the bank before the entries are loaded; otherwise the name would
    // be met with a default texture made on the spot.
    manager->CreateNamedResource(Name("wall"), kDeviceBank, oxGfxPCTexture::kType);
    for (const Case& c : cases) {
        std::vector<uint8_t> image = DeviceImage(EntryRecord(Name("wall").value, c.fields));
        oxGfxTextureEntry entry;
        // A new entry starts with 0x49, which is also what the last case expects. Starting from 0
        // makes sure the word comes from the record.
        entry.samplerWord = 0;
        EXPECT_EQ(oxGfxTextureEntry::Load(RootOf(image), entry, kDeviceBank), 0u);
        EXPECT_EQ(entry.samplerWord, c.word) << std::hex << c.word;
        ASSERT_NE(entry.texture, nullptr);
        std::unique_ptr<oxGfxTypeInstance> written(oxGfxTextureEntry::Write(entry, Name("ColorMap")));
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(*static_cast<const uint64_t*>(written->Field("Texture")->Value()->GetData()),
                  Name("wall").value);
        // The entry holds a count on its texture, so each round gives it back before the entry
        // goes out of scope.
        oxGfxResourceHandle::Release(entry);
    }
    EXPECT_EQ(oxGfxTextureEntry{}.samplerWord, 0x49u);
}

TEST_F(DeviceResourceTest, EntryTextureNamesResolveInTheBank) {
    // The name is known in the bank but belongs to another type of resource. That is an error,
    // returned as 1 with no texture set, whereas a name nobody knows is answered with a default
    // texture and counts as success.
    manager->CreateNamedResource(Name("mesh"), kDeviceBank, MemoryOrderFourCC("VB  "));
    std::vector<uint8_t> other = DeviceImage(EntryRecord(Name("mesh").value, {}));
    oxGfxTextureEntry entry;
    EXPECT_EQ(oxGfxTextureEntry::Load(RootOf(other), entry, kDeviceBank), 1u);
    EXPECT_EQ(entry.texture, nullptr);

    std::vector<uint8_t> unknown = DeviceImage(EntryRecord(Name("nowhere").value, {}));
    EXPECT_EQ(oxGfxTextureEntry::Load(RootOf(unknown), entry, kDeviceBank), 0u);
    ASSERT_NE(entry.texture, nullptr);
    EXPECT_EQ(entry.texture->width, 32u);
    char line[128];
    // The line is compared as text, so the format must match the library's letter for letter, with
    // both hashes in capital hexadecimal digits and no leading zeros.
    std::snprintf(line, sizeof(line), "creating default texture nammed : %llX - context : %llX",
                  static_cast<unsigned long long>(Name("nowhere").value),
                  static_cast<unsigned long long>(kDeviceBank.value));
    EXPECT_TRUE(ChannelHas(line));
    // Assigning the held texture changes no count.
    oxGfxPCTexture* held = entry.texture;
    held->AddRef();  // the test's own, so that the texture outlives the entry's
    const int32_t count = held->RefCount();
    // The entry already holds this texture. The count must come out unchanged, and must not touch
    // zero on the way when the entry is the only holder.
    oxGfxResourceHandle::Assign(entry, held);
    EXPECT_EQ(held->RefCount(), count);
    oxGfxResourceHandle::Release(entry);
    EXPECT_EQ(entry.texture, nullptr);
    EXPECT_EQ(held->RefCount(), count - 1);
    ReleaseGfxResource(held);
}

class BindingTest : public DeviceResourceTest {
  protected:
    BindingTest() {
        // The wrapper goes around the fixture's recording device, and the log is cleared once more
        // so that calls made while wrapping are not counted. As a member of the derived class the
        // wrapper is destroyed before the base fixture is taken down.
        wrapper.WrapDevice(device);
        Recording().Log().Clear();
    }
    oxGfxPCDevice wrapper;
};

TEST_F(BindingTest, MaterialWithoutTexturesBindsTheMissingTexture) {
    oxGfxPCTexture* missing = g_GfxTextureManager->MissingTexture();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Name(), Name("MissingTextureDebugFlush"));
    const oxGfxSamplerUse samplers[] = {{Name("ColorMap"), 0, 0}, {Name("HeightMap"), 257, 0}};
    oxGfxTextureMap none;
    const int32_t before = missing->RefCount();
    oxGfxTextureBindingTable table;
    // The map has no entry for either sampler, so each gets the missing texture and the default
    // word 0x49. Each table entry holds a count of its own, hence two more than before although
    // both name the same texture.
    BuildTextureBindings(samplers, 2, &none, table);
    ASSERT_EQ(table.count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(table.entries[i].texture, missing);
        EXPECT_EQ(table.entries[i].samplerWord, 0x49u);
    }
    EXPECT_EQ(table.entries[1].stage, 257u);
    EXPECT_EQ(missing->RefCount(), before + 2);
    // A rebuild gives the old references back.
    BuildTextureBindings(samplers, 1, &none, table);
    EXPECT_EQ(missing->RefCount(), before + 1);
    table.Clear();
    EXPECT_EQ(missing->RefCount(), before);
}

TEST_F(BindingTest, BindingsReachTheirStagesAndVertexSamplersUseSlot17) {
    auto* texture = static_cast<oxGfxPCTexture*>(
        manager->CreateNamedResource(Name("rock"), kDeviceBank, oxGfxPCTexture::kType));
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->Create(0, 0, 1, 1, 4, 4, 0, 1, 0), 0u);
    oxGfxTextureMap textures;
    oxGfxTextureEntry* entry = textures.FindOrInsert(Name("HeightMap"));
    ASSERT_NE(entry, nullptr);
    // In this word TileU is 2 and the anisotropic field 3. The device sees them as address mode 3
    // and a maximum anisotropy of 4, which the cached states below confirm.
    entry->samplerWord = 0x000C2492;
    oxGfxResourceHandle::Assign(*entry, texture);
    const oxGfxSamplerUse samplers[] = {{Name("HeightMap"), 257, 0}};
    oxGfxTextureBindingTable table;
    BuildTextureBindings(samplers, 1, &textures, table);
    BindTextures(table, wrapper);
    // In Direct3D 9 the vertex samplers are numbered from 257, far above the pixel samplers. The
    // cache keeps its states in a compact array, so the stage is turned into a slot number before
    // it is used as an index.
    EXPECT_EQ(oxGfxPCCachedDevice::SamplerSlot(257), 17);
    EXPECT_EQ(wrapper.Cache()->CachedTexture(257), texture->DeviceTexture());
    EXPECT_EQ(wrapper.Cache()->CachedSamplerState(257, compat::gfx::SamplerState::AddressU), 3u);
    EXPECT_EQ(wrapper.Cache()->CachedSamplerState(257, compat::gfx::SamplerState::MaxAnisotropy), 4u);
    // Bound again, the texture is not set a second time.
    const size_t sets = Count(CallId::SetTexture);
    // The table has not changed, so the cache already holds this texture for the stage and the
    // device is not called again.
    BindTextures(table, wrapper);
    EXPECT_EQ(Count(CallId::SetTexture), sets);
    table.Clear();
    oxGfxResourceHandle::Release(*entry);
}

// ---- Modules ---------------------------------------------------------------------------------------------

std::string TagText(const oxGfxTaggedObject* module) {
    if (!module) return "null";
    // The first letter of the tag is in the lowest byte, so the bytes are read from the low end
    // up. A missing module gives a text of its own, which makes a failed comparison show the gap
    // instead of reading through null.
    const uint32_t tag = module->Tag();
    return std::string{char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24)};
}

TEST_F(DeviceResourceTest, ModulesAreCreatedOnceInTheirOrder) {
    // The position matters as well as the presence: modules are destroyed in the reverse of this
    // order, and other tests pick them by index. \"SPMA\" and \"CBMS\" each stand twice, so a tag
    // alone does not name one module.
    const char* expected[] = {"LOG ", "TRDM", "TMAN", "PSTR", "LIBS", "VXDM", "TEXT", "IDMA", "SCNM",
                              "HASM", "SPMA", "RESM", "MSGM", "MLIB", "HIEM", "CAMM", "LIGM", "SPMA",
                              "SHAM", "CBMS", "CBMS", "TEXM", "DLSM", "HMNG", "HLIM", "RTMN", "SHPL",
                              "CSTM", "MFXI", "FXMG", "PROM", "MUIM", "PMSM", "DDMA"};
    ASSERT_EQ(oxGfxGenericLib::ModuleCount(), 34u);
    std::vector<const oxGfxTaggedObject*> first;
    for (uint32_t i = 0; i < 34; ++i) {
        EXPECT_EQ(TagText(oxGfxGenericLib::Module(i)), expected[i]) << i;
        first.push_back(oxGfxGenericLib::Module(i));
    }
    // A second pre-initialisation makes nothing new and records the same list.
    EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
    ASSERT_EQ(oxGfxGenericLib::ModuleCount(), 34u);
    // Pointers are compared, not tags: a module made anew would carry the same tag but be another
    // object.
    for (uint32_t i = 0; i < 34; ++i)
        EXPECT_EQ(oxGfxGenericLib::Module(i), first[i]) << i;
}

// The library's end destroys its modules last made first, so each one can still report through those
// made before it, and the log ("LOG ", the first) goes last. A stand-in for the "TEXT" module (the
// seventh) notes what is left when it goes; a stand-in for "PMSM" (the 33rd) what is left when it goes.
struct ModuleWitness {
    bool logAlive = false, threadsAlive = false, poolsAlive = false, stringsAlive = false,
         layoutsAlive = false;
    bool idsGone = false, texturesAlive = false;
    int destroyed = 0;
};
// The factories below are lambdas that capture nothing, so the records they hand to the witnesses
// have to be reachable as globals. They also outlive the modules, whose destructors write into
// them.
ModuleWitness g_EarlyWitness, g_LateWitness;

class WitnessModule final : public oxGfxTaggedObject {
  public:
    WitnessModule(uint32_t tag, ModuleWitness& witness) : oxGfxTaggedObject(tag), witness_(witness) {}
    // The notes are taken while this module is being destroyed. Each library module's global
    // pointer is null once that module has gone, so the pointers show which ones are still there
    // at this moment.
    ~WitnessModule() override {
        witness_.logAlive = g_GfxLog != nullptr;
        witness_.threadsAlive = g_GfxThreadManager != nullptr;
        witness_.poolsAlive = g_GfxPoolRegistry != nullptr;
        witness_.stringsAlive = g_GfxStringAllocator != nullptr;
        witness_.layoutsAlive = g_GfxVertexDeclarations != nullptr;
        witness_.idsGone = g_GfxIdManager == nullptr;
        witness_.texturesAlive = g_GfxTextureManager != nullptr;
        ++witness_.destroyed;
    }

  private:
    ModuleWitness& witness_;
};

TEST(LibraryModules, DestructionRunsLastMadeFirstAndEndsWithTheLog) {
    // Both records are reset first, as globals keep their values when the test is run again in the
    // same process.
    g_EarlyWitness = {};
    g_LateWitness = {};
    // The factories must be in place before PreInit, which makes the modules. They are taken out
    // right after it, so that later tests get the library's own modules again. This is a plain
    // test without the fixture because it runs the whole life of the library itself, from PreInit
    // to Term.
    oxGfxSetModuleFactory(MemoryOrderFourCC("TEXT"), []() -> oxGfxTaggedObject* {
        return new WitnessModule(MemoryOrderFourCC("TEXT"), g_EarlyWitness);
    });
    oxGfxSetModuleFactory(MemoryOrderFourCC("PMSM"), []() -> oxGfxTaggedObject* {
        return new WitnessModule(MemoryOrderFourCC("PMSM"), g_LateWitness);
    });
    ASSERT_EQ(oxGfxGenericLib::PreInit(), 0u);
    oxGfxSetModuleFactory(MemoryOrderFourCC("TEXT"), nullptr);
    oxGfxSetModuleFactory(MemoryOrderFourCC("PMSM"), nullptr);
    ASSERT_EQ(TagText(oxGfxGenericLib::Module(0)), "LOG ");
    ASSERT_EQ(oxGfxGenericLib::Module(0), g_GfxLog);
    oxGfxGenericLib::Term();
    // The 33rd went while the texture manager (22nd) and the id manager (8th) were still there.
    EXPECT_EQ(g_LateWitness.destroyed, 1);
    EXPECT_TRUE(g_LateWitness.texturesAlive);
    // The id manager is the eighth module and the witness the 33rd, so with the last made going
    // first it must still be there now. For the early witness, the seventh, the same check comes
    // out the other way round.
    EXPECT_FALSE(g_LateWitness.idsGone);
    // The seventh went after the eighth and before the six made before it, the log among them.
    EXPECT_EQ(g_EarlyWitness.destroyed, 1);
    EXPECT_TRUE(g_EarlyWitness.idsGone);
    EXPECT_FALSE(g_EarlyWitness.texturesAlive);
    EXPECT_TRUE(g_EarlyWitness.logAlive && g_EarlyWitness.threadsAlive && g_EarlyWitness.poolsAlive &&
                g_EarlyWitness.stringsAlive && g_EarlyWitness.layoutsAlive);
    // And the log was the last to go.
    EXPECT_EQ(g_GfxLog, nullptr);
    EXPECT_EQ(g_GfxThreadManager, nullptr);
    EXPECT_EQ(oxGfxGenericLib::ModuleCount(), 0u);
}

TEST_F(DeviceResourceTest, BufferListenersAreMadeAndRegisteredOnce) {
    // The pre-initialisation asked for both: they are its modules 19 and 20, one per buffer kind.
    oxGfxBufferCreationListener* vertex = GetVertexBufferListener();
    oxGfxBufferCreationListener* index = GetIndexBufferListener();
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(index, nullptr);
    EXPECT_NE(vertex, index);
    EXPECT_EQ(vertex->Kind(), 0u);
    EXPECT_EQ(index->Kind(), 1u);
    EXPECT_EQ(oxGfxGenericLib::Module(19), vertex);
    EXPECT_EQ(oxGfxGenericLib::Module(20), index);
    ASSERT_NE(g_GfxMessageQueue, nullptr);
    // One registration for each buffer kind. A second registration of the same listener would have
    // each creation message handled twice, so the count is checked again after the repeated
    // requests.
    EXPECT_EQ(g_GfxMessageQueue->ListenerCount(kGfxMsgCreateBuffer), 2u);
    // Asking again hands out the same ones and registers nothing more.
    EXPECT_EQ(GetVertexBufferListener(), vertex);
    EXPECT_EQ(GetIndexBufferListener(), index);
    EXPECT_EQ(g_GfxMessageQueue->ListenerCount(kGfxMsgCreateBuffer), 2u);
}

TEST(ManagerTest, MembersAreAddedRemovedAndRestored) {
    oxGfxManager manager(MemoryOrderFourCC("TEST"));
    EXPECT_EQ(manager.RestoreAll(), 0u);
    // A resource that does nothing except answer its restore call with a result the test can set,
    // which lets one member fail on demand.
    struct Member : oxGfxResource {
        Member() : oxGfxResource(MemoryOrderFourCC("MEMB")) {}
        uint32_t RestoreDeviceObjects() override { return result; }
        uint32_t Unload(oxGfxResourceManager&) override { return 0; }
        uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return 0; }
        oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
        uint32_t result = 0;
    } a, b;
    // The two refusals have different codes: 4 for a null pointer and 8 for a resource that is not
    // a member.
    EXPECT_EQ(manager.Remove(nullptr), 4u);
    EXPECT_EQ(manager.Remove(&a), 8u);
    EXPECT_EQ(manager.Add(&a), 0u);
    // Adding a member again succeeds but does not enter it twice; with b the count is 2, not 3.
    EXPECT_EQ(manager.Add(&a), 0u);
    EXPECT_EQ(manager.Add(&b), 0u);
    EXPECT_EQ(manager.Count(), 2u);
    EXPECT_EQ(manager.RestoreAll(), 0u);
    b.result = 3;
    // The manager reports a failure as 1, whatever code the member gave, here 3. A caller learns
    // that something failed but not what.
    EXPECT_EQ(manager.RestoreAll(), 1u);
    EXPECT_EQ(manager.Remove(&a), 0u);
    EXPECT_EQ(manager.Count(), 1u);
}

}  // namespace
