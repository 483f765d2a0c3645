// Effect data fixup and binding, parameters and messages, the Sound node over a fake voice, the Particles
// node over a real particle image, the tree iterator and the dump.
#include <cfloat>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "engine/fx/effects/fx_fixture.h"
#include "engine/fx/oxfx.h"
#include "engine/fx/particles/prt_fixture.h"
#include "engine/fx/particles/prt_images.h"
#include "engine/platform/math/gameplay_math.h"
#include "tools/content/graphics/effect_block.h"

namespace zorva::test {
namespace {

// ---- Data: fixup, binding, tracks
// --------------------------------------------------------------------------

TEST_F(FxLibraryTest, BlocksTheLibraryRefuse) {
    // Each case builds its own bytes when it runs, so damage done for one refusal can't leak into
    // the next.
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    };
    // Starts from a valid block with one blank record, then overwrites two header words: the root
    // offset at byte 4 and the byte size at byte 8. A size of 0 is a filler which the loop below
    // replaces with the true length for some cases.
    auto blankAt = [](uint32_t offset, uint32_t size) {
        FxBlock block;
        const uint32_t blank = block.Blank(1.0f);
        std::vector<uint8_t> bytes = block.Finish(blank);
        std::memcpy(bytes.data() + 4, &offset, 4);
        std::memcpy(bytes.data() + 8, &size, 4);
        return bytes;
    };
    const Case cases[] = {
        {"root outside the block", [&] { return blankAt(4096, 0); }},
        {"root not on a 4-byte boundary", [&] { return blankAt(18, 0); }},
        {"byte size beyond the item", [&] { return blankAt(16, 1u << 20); }},
        {"unregistered type",
         [&] {
             // The root offset stays at 16, so the type id lies at 16 + kFxDataTypeId. Filling its
             // four bytes with 0x5A gives an id that belongs to no registered type, while the rest
             // of the record stays as built.
             std::vector<uint8_t> bytes = blankAt(16, 0);
             std::memset(bytes.data() + 16 + kFxDataTypeId, 0x5A, 4);
             return bytes;
         }},
        {"a record its own ancestor",
         [&] {
             FxBlock block;
             const uint32_t child = block.Blank(1.0f);
             const uint32_t root = block.Composite(1.0f, {{child, 0, 1, 0}});
             std::vector<uint8_t> bytes = block.Finish(root);
             // The composite holds the block offset of its child array, and the first word of an
             // entry is the offset of the child's record. Replacing that word with the root's own
             // offset closes a cycle, which a recursive fixup without an ancestor check would
             // follow forever.
             const uint32_t array = *reinterpret_cast<uint32_t*>(bytes.data() + root + kFxCompositeChildren);
             std::memcpy(bytes.data() + array, &root, 4);  // the child is the root itself
             return bytes;
         }},
        {"child array outside the block",
         [&] {
             FxBlock block;
             const uint32_t child = block.Blank(1.0f);
             const uint32_t root = block.Composite(1.0f, {{child, 0, 1, 0}});
             std::vector<uint8_t> bytes = block.Finish(root);
             // The array still starts inside the block but claims 268,435,456 entries. Even at one
             // byte an entry, its end would lie far beyond the few records built here, so the
             // count has to be checked along with the start.
             const uint32_t count = 1u << 28;
             std::memcpy(bytes.data() + root + kFxCompositeCount, &count, 4);
             return bytes;
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.make();
        // The other cases get their true length written into the header, so that the zero left by
        // blankAt isn't the reason they are refused. The byte size case has to keep its false 1
        // MiB, since that is the very thing it tests.
        if (std::string(c.what) != "byte size beyond the item" &&
            std::string(c.what) != "root outside the block") {
            const uint32_t size = uint32_t(bytes.size());
            std::memcpy(bytes.data() + 8, &size, 4);
        }
        // Refusal means a null result, not a partly built object. The case name is streamed
        // because all cases share this one expectation.
        EXPECT_EQ(oxFxEffectObject::Create(bytes.data(), uint32_t(bytes.size())), nullptr) << c.what;
    }
}

// The distances go in as 10, 2, 5. Each may not be smaller than the one before it, so 2 is raised
// to 10 and then 5 is raised to that 10. The track id 77 comes out as 0, which matters later:
// tracks are bound by that id.
TEST_F(FxLibraryTest, FixupClearsTrackIdsAndOrdersSoundDistances) {
    FxBlock block;
    const uint32_t sound = block.Record(oxFxSound::s_Type, "S");
    block.Put<float>(sound + kFxSoundDistances, 10.0f);
    block.Put<float>(sound + kFxSoundDistances + 4, 2.0f);
    block.Put<float>(sound + kFxSoundDistances + 8, 5.0f);
    block.Put<uint64_t>(sound + kFxDataTrackId, 77);
    const uint32_t root = block.Composite(1.0f, {{sound, 0, 1, 0}});
    oxFxData* data = Load(block, root);
    oxFxData* child = oxFxDataOps::ChildAt(data, oxFxDataOps::Children(data), 0);
    EXPECT_EQ(child->Get<uint64_t>(kFxDataTrackId), 0u);
    EXPECT_EQ(child->Get<float>(kFxSoundDistances + 4), 10.0f);
    EXPECT_EQ(child->Get<float>(kFxSoundDistances + 8), 10.0f);
}

// All twelve records carry the same sound id, so a single offer to the composite has to reach
// every child and not stop at the first match.
TEST_F(FxLibraryTest, ACompositeOfTwelveRecordsBindsAllTwelve) {
    FxBlock block;
    std::vector<FxBlock::Child> children;
    for (int i = 0; i < 12; ++i) {
        const uint32_t s = block.Record(oxFxSound::s_Type, "S");
        block.Put<uint64_t>(s + kFxSoundId, 5);
        children.push_back({s, 0, 1, 0});
    }
    oxFxData* root = Load(block, block.Composite(1.0f, children));
    // Only the address of this variable is compared afterwards; its value plays no part in the
    // checks.
    const int item = 42;
    oxFxComposite::s_Type.bindHook(root, &item, 4, kFxKindSound, 5, 0);
    const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(root);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(oxFxDataOps::ChildAt(root, span, i)->Side()->bound, &item) << i;
}

// The record has sound id 5. An offer under id 6 must leave it unbound, while an offer under id 0
// acts as a wildcard and binds it. The wrong id goes first, so that the null check isn't spoiled
// by an earlier successful binding.
TEST_F(FxLibraryTest, SoundDataBindsByItsIdOrAnyWithIdZero) {
    FxBlock block;
    const uint32_t a = block.Record(oxFxSound::s_Type, "A");
    block.Put<uint64_t>(a + kFxSoundId, 5);
    oxFxData* root = Load(block, block.Composite(1.0f, {{a, 0, 1, 0}}));
    oxFxData* sound = oxFxDataOps::ChildAt(root, oxFxDataOps::Children(root), 0);
    const int wrong = 1, any = 2;
    oxFxComposite::s_Type.bindHook(root, &wrong, 4, kFxKindSound, 6, 0);
    EXPECT_EQ(sound->Side()->bound, nullptr);
    oxFxComposite::s_Type.bindHook(root, &any, 4, kFxKindSound, 0, 0);
    EXPECT_EQ(sound->Side()->bound, &any);
}

// A track item's chunks in order; `tags` name them, the payloads are written as given.
std::vector<uint8_t> Track(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    std::vector<uint8_t> out;
    for (const auto& [tag, payload] : chunks) {
        // The tag is copied without padding or a terminator, so it must be exactly four characters
        // long or every following chunk is misaligned.
        out.insert(out.end(), tag.begin(), tag.end());
        // The length counts the payload alone, not the eight bytes of tag and length. A DATA chunk
        // of 24 bytes therefore takes 32 bytes in the item.
        const uint32_t n = uint32_t(payload.size());
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

TEST_F(FxLibraryTest, TrackParsingStopsAtEofOrAnUnknownTag) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f));
    const std::vector<uint8_t> data(24, 0), ids(4, 0);
    // The IDS! chunk is well formed but sits behind EOF!, so a null trackIds proves that parsing
    // ended there. FXES has no payload, yet its pointer must be set: the pointer records that the
    // chunk was present.
    std::vector<uint8_t> item = Track({{"FXES", {}}, {"DATA", data}, {"EOF!", {}}, {"IDS!", ids}});
    oxFxDataOps::ParseTrack(blank, item.data(), int32_t(item.size()));
    EXPECT_NE(blank->Side()->trackFxes, nullptr);
    EXPECT_NE(blank->Side()->trackData, nullptr);
    EXPECT_EQ(blank->Side()->trackIds, nullptr);
    // A chunk that runs past the item is not taken, nor is an item of unknown size.
    item = Track({{"DATA", data}});
    // The chunk needs 8 + 24 = 32 bytes and the parser is told there are 31. As the first parse
    // had already set trackData, the null below also shows that a new parse drops the results of
    // the previous one.
    oxFxDataOps::ParseTrack(blank, item.data(), int32_t(item.size()) - 1);
    EXPECT_EQ(blank->Side()->trackData, nullptr);
    oxFxDataOps::ParseTrack(blank, item.data(), -1);
    EXPECT_EQ(blank->Side()->trackData, nullptr);
}

// A loop count of 0 means no repeats after the first play, so this turns an endless record into
// one that plays a single time.
TEST_F(FxLibraryTest, ResetLoopCountPlaysTheRecordOnce) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f, kFxEndless));
    oxFxDataOps::ResetLoopCount(blank);
    EXPECT_EQ(blank->LoopCount(), 0u);
}

// ---- Parameters and messages
// -----------------------------------------------------------------------------------

TEST(FxParameters, NamesAreTheLiteralStrings) {
    // This test has no fixture, so the type ids are set up here before a parameter's typeId is
    // compared with its type's.
    FxInitTypeIds();
    // The names hold the macro's name and the inner quotes as plain text. A lookup by name has to
    // pass this exact string, as the test with SendMessageByName further down does.
    EXPECT_STREQ(oxFxParticles::s_Parameters.entries[0].name, "FX_PARTICLES_CLASS_NAME \"Gen. Size\"");
    EXPECT_STREQ(oxFxParticles::s_Parameters.entries[10].name, "FX_PARTICLES_CLASS_NAME \"Weight Random\"");
    // Entry 11 closes the table: the real parameters end at index 10, and the index 0xFFFFFFFF
    // can't be mistaken for one of them.
    EXPECT_STREQ(oxFxParticles::s_Parameters.entries[11].name, "\"Particles\" \"Invalid Parameter\"");
    EXPECT_EQ(oxFxParticles::s_Parameters.entries[11].index, 0xFFFFFFFFu);
    EXPECT_STREQ(oxFxSound::s_Parameters.entries[1].name, "FX_SOUND_CLASS_NAME \"Pitch\"");
    EXPECT_STREQ(oxFxMaterialSelector::s_Parameters.entries[0].valueType, "int");
    EXPECT_EQ(oxFxMaterialSelector::s_Parameters.entries[0].maximum.i, 2147483647);
    EXPECT_EQ(oxFxSound::s_Parameters.entries[1].typeId, oxFxSound::s_Type.typeId);
    const oxFxParameterDesc* first = oxFxSound::s_Type.FirstParameter();
    // Stepping goes by entry address. The sound has two parameters, so the step from the second
    // one yields null and not the closing entry.
    EXPECT_EQ(oxFxSound::s_Type.NextParameter(first), first + 1);
    EXPECT_EQ(oxFxSound::s_Type.NextParameter(first + 1), nullptr);
}

// Builds a composite with one particles node (data id 0x11) and one sound node (data id 0x22), so
// a message can be addressed to either, to both or to neither. The two node pointers are borrowed
// from the composite and are valid only while it lives.
class FxMessagesTest : public FxLibraryTest {
  protected:
    FxMessagesTest() {
        const uint32_t p = block_.Record(oxFxParticles::s_Type, "P", 0, 0x11);
        const uint32_t s = block_.Record(oxFxSound::s_Type, "S", 0, 0x22);
        root_ = Load(block_, block_.Composite(1.0f, {{p, 0, 1, 0}, {s, 0, 1, 0}}));
        h_ = Create(root_);
        auto* composite = static_cast<oxFxComposite*>(h_.instance);
        particles_ = static_cast<oxFxParticles*>(composite->children[0].instance);
        sound_ = static_cast<oxFxSound*>(composite->children[1].instance);
    }
    // Sends through the composite, which hands the message on to its children. The result is false
    // as soon as one child doesn't answer, so a false result doesn't mean that nothing was
    // changed.
    bool Send(oxFxMessageBase& m) {
        oxFxMessageBase* one[1] = {&m};
        return h_.instance->SendMessages(one, 1);
    }

    FxBlock block_;
    oxFxData* root_ = nullptr;
    oxFxHandle h_;
    oxFxParticles* particles_ = nullptr;
    oxFxSound* sound_ = nullptr;
};

TEST_F(FxMessagesTest, MessagesReachTheNodesTheyAddress) {
    // The arguments are data id, type id, parameter index and value. Zero in either id matches any
    // node, so this one sets parameter 1 on both children.
    oxFxMessage<float> everyone(0, 0, 1, 3.0f);
    EXPECT_TRUE(Send(everyone));
    EXPECT_EQ(particles_->animators[1].modulation, 3.0f);
    EXPECT_EQ(sound_->animators[1].modulation, 3.0f);
    oxFxMessage<float> sounds(0, oxFxSound::s_Type.typeId, 0, 0.5f);
    EXPECT_FALSE(Send(sounds));  // the particles node does not answer it
    EXPECT_EQ(sound_->animators[0].modulation, 0.5f);
    EXPECT_EQ(particles_->animators[0].modulation, 1.0f);
    // The sound has only parameters 0 and 1, so index 2 exists on the particles node alone. The
    // sound's parameter 0 must still hold the 0.5 from the message before.
    oxFxMessage<float> byId(0x11, 0, 2, 7.0f);
    Send(byId);
    EXPECT_EQ(particles_->animators[2].modulation, 7.0f);
    EXPECT_EQ(sound_->animators[2 % 2].modulation, 0.5f);
    oxFxMessage<float> negative(0, 0, 0, -4.0f);
    Send(negative);
    EXPECT_EQ(particles_->animators[0].modulation, 0.0f);  // clamped to the minimum
    // The value is 0 from the clamp just above. With the lock flag set, the 2.0 sent next must not
    // arrive, though the data id and index both match.
    particles_->flags |= kFxParametersLocked;
    oxFxMessage<float> locked(0x11, 0, 0, 2.0f);
    Send(locked);
    EXPECT_EQ(particles_->animators[0].modulation, 0.0f);
}

// A data id names one record: a message for the particles' record leaves the sound alone, though both
// nodes have a parameter of that index, and one for a record of neither changes neither.
TEST_F(FxMessagesTest, AMessageWithADataIdReachesOnlyThatRecordsNode) {
    // Both nodes start with modulation 1, so a sound value still at 1 afterwards proves that the
    // message passed it by.
    oxFxMessage<float> particlesOnly(0x11, 0, 1, 9.0f);
    Send(particlesOnly);
    EXPECT_EQ(particles_->animators[1].modulation, 9.0f);
    EXPECT_EQ(sound_->animators[1].modulation, 1.0f);
    oxFxMessage<float> nobody(0x33, 0, 1, 5.0f);
    Send(nobody);
    EXPECT_EQ(particles_->animators[1].modulation, 9.0f);
    EXPECT_EQ(sound_->animators[1].modulation, 1.0f);
}

// Matrices multiply as rows of the first by columns of the second.
TEST(FxMatrices, AProductTakesEveryTermOfRowAndColumn) {
    float a[16], b[16], out[17];
    out[16] = 123.0f;  // nothing is written past the product
    for (int i = 0; i < 16; ++i) {
        a[i] = float(i + 1);
        // Since 7 and 16 share no factor, i * 7 % 16 visits 0 to 15 once each, giving sixteen
        // different values from -5 to 10. Swapped rows and columns or a dropped term then show up
        // in the result. All sums are small whole numbers, so exact float comparison is sound.
        b[i] = float((i * 7) % 16) - 5.0f;
    }
    FxMatMul(a, b, out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            // For r = 0 and c = 0 the row is 1, 2, 3, 4 and the column is -5, 7, 3, -1, so the sum
            // is -5 + 14 + 9 - 4 = 14.
            for (int k = 0; k < 4; ++k)
                sum += a[4 * r + k] * b[4 * k + c];
            EXPECT_EQ(out[4 * r + c], sum) << r << ", " << c;
        }
    EXPECT_EQ(out[16], 123.0f);
}

TEST_F(FxMessagesTest, TheFirstParameterIsFoundAndANegativeTimeFinishesTheNode) {
    ASSERT_NE(sound_->GetParameter(0), nullptr);
    EXPECT_EQ(sound_->GetParameter(0)->index, 0u);
    EXPECT_EQ(sound_->GetParameter(2), nullptr);
    EXPECT_EQ(sound_->GetParameter(-1), nullptr);
    // A node that already counts as ended refuses to finish again, so both flags are cleared
    // first. The qualified calls below run the base class version directly, without virtual
    // dispatch.
    sound_->flags &= ~(kFxEnded | kFxFinished);
    EXPECT_TRUE(sound_->oxFxFx::SetTime(-1.0f));
    EXPECT_TRUE(sound_->flags & kFxEnded);
    EXPECT_FALSE(sound_->oxFxFx::SetTime(-1.0f)) << "an ended node is not finished again";
}

TEST_F(FxMessagesTest, ParameterValuesAndNames) {
    sound_->animators[0].modulation = 0.25f;
    // The type id has to match, but the data id 5 isn't the sound's 0x22 and the query is still
    // answered. On success the value is filled in and both ids in the message are reset to 0.
    oxFxMessage<float> query(5, oxFxSound::s_Type.typeId, 0, 0.0f);
    EXPECT_TRUE(sound_->GetParameterValue(query));
    EXPECT_EQ(query.value, 0.25f);
    EXPECT_EQ(query.dataId, 0u);
    EXPECT_EQ(query.typeId, 0u);
    // Type id 0 is a wildcard when sending, but a query needs a definite type and is refused here.
    oxFxMessage<float> wildcard(0, 0, 0, 0.0f);
    EXPECT_FALSE(sound_->GetParameterValue(wildcard));
    // No index is set on this message: the name alone leads to parameter 1.
    oxFxMessage<float> named;
    named.value = 2.0f;
    EXPECT_TRUE(sound_->SendMessageByName("FX_SOUND_CLASS_NAME \"Pitch\"", named));
    EXPECT_EQ(sound_->animators[1].modulation, 2.0f);
    // The short name matches no parameter. The failed lookup must leave the message as it was, so
    // the index 9 is set beforehand to reveal any write.
    oxFxMessage<float> unknown;
    unknown.index = 9;
    EXPECT_FALSE(sound_->SendMessageByName("Pitch", unknown));
    EXPECT_EQ(unknown.index, 9u);
}

TEST_F(FxLibraryTest, TheTrackCurvesDriveTheParameters) {
    FxBlock block;
    const uint32_t s = block.Record(oxFxSound::s_Type, "S", 0, 0x22);
    // FLT_MAX as the duration of both the composite and its child keeps either from ending while
    // the curve is sampled.
    oxFxData* root = Load(block, block.Composite(FLT_MAX, {{s, 0, FLT_MAX, 0}}));
    JsonValue source;
    std::string error;
    // The keys are unevenly spaced on purpose. At time 3 the segment runs from 2 to 4, so the
    // value is 5 + (3 - 2) / (4 - 2) * (9 - 5) = 7. Treating keys as evenly spaced would give
    // another result.
    ASSERT_TRUE(ParseJson(R"({"curves": [{"animator": 1, "times": [0, 1, 2, 4], "values": [1, 3, 5, 9]}]})",
                          &source, &error));
    std::vector<uint8_t> track;
    ASSERT_TRUE(BuildEffectTrack(source, &track, &error)) << error;
    // Fixup zeroed every track id: a track offered with id 0 binds to every child.
    oxFxComposite::s_Type.bindHook(root, track.data(), int32_t(track.size()), kFxKindTrack, 0, 0);
    // The instance is made after the track is bound, because a node picks up its curves from the
    // record when it is set up.
    oxFxHandle h = Create(root);
    auto* sound = static_cast<oxFxSound*>(static_cast<oxFxComposite*>(h.instance)->children[0].instance);
    ASSERT_NE(sound->animators[1].curve, nullptr);
    sound->time = 2.5f;
    sound->oxFxFx::Update(false, 0.5f);  // t = 3: halfway between 5 and 9
    EXPECT_FLOAT_EQ(sound->animators[1].value, 7.0f);
    EXPECT_EQ(sound->animators[0].curve, nullptr);
    EXPECT_EQ(sound->animators[0].value, 1.0f);
}

// The effect library's messages as one text.
class FxLogText : public oxLogSink {
  public:
    // The sink is registered for exactly the lifetime of this object. The destructor removes it
    // without restoring an earlier one, so two of these must not overlap.
    FxLogText() { g_oxFx.SetSink(this); }
    ~FxLogText() override { g_oxFx.SetSink(nullptr); }
    uint32_t Output(int, const char*, const char*, int, const char* line) override {
        text += line;
        return 0;
    }
    int Count(const std::string& line) const {
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches would count too.
        // An empty search string would match at every position; callers pass real text.
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    std::string text;
};

// A curve record: key count, flags, size, times, values.
std::vector<uint8_t> CurveRecord(const std::vector<float>& times, const std::vector<float>& values) {
    // The header takes 8 bytes, followed by 4 bytes for each time and each value, so a two-key
    // curve is 8 + 8 + 8 = 24 bytes and a keyless one is the bare header. Bytes 2 and 3, the
    // flags, stay zero.
    std::vector<uint8_t> out(8 + 4 * times.size() + 4 * values.size());
    const uint16_t n = uint16_t(times.size());
    const uint32_t size = uint32_t(out.size());
    std::memcpy(out.data(), &n, 2);
    std::memcpy(out.data() + 4, &size, 4);
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!times.empty()) std::memcpy(out.data() + 8, times.data(), 4 * times.size());
    if (!values.empty()) std::memcpy(out.data() + 8 + 4 * times.size(), values.data(), 4 * values.size());
    return out;
}

TEST_F(FxLibraryTest, AKeylessCurveIsRefusedAtSetUpAndTheOthersStillBind) {
    FxLogText log;
    FxBlock block;
    const uint32_t s = block.Record(oxFxSound::s_Type, "Hum", 0, 0x22);
    oxFxData* root = Load(block, block.Composite(FLT_MAX, {{s, 0, FLT_MAX, 0}}));
    // Curves: a keyless one for the volume, a two-key one for the pitch, and a keyless one again that
    // ends the item, so a read of its first value leaves the allocation.
    std::vector<uint8_t> data(20, 0);
    // The curve count goes in the first byte of a 20-byte header, and the curve records follow it
    // back to back.
    data[0] = 3;
    for (const std::vector<uint8_t>& c :
         {CurveRecord({}, {}), CurveRecord({0, 2}, {4, 8}), CurveRecord({}, {})})
        data.insert(data.end(), c.begin(), c.end());
    // One 4-byte word comes first, then 16 bytes for each curve. The first and third entries stay
    // zero and so point at animator 0; both of those curves are keyless.
    std::vector<uint8_t> ids(4 + 16 * 3, 0);
    ids[4 + 16] = 1;  // the second curve drives animator 1
    const std::vector<uint8_t> item = Track({{"IDS!", ids}, {"DATA", data}});
    // A vector may own more memory than it uses. An allocation of exactly the item's size makes
    // its last byte the last valid one, so a memory checker can catch a read beyond the final
    // curve.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[item.size()]);
    std::memcpy(exact.get(), item.data(), item.size());
    oxFxComposite::s_Type.bindHook(root, exact.get(), int32_t(item.size()), kFxKindTrack, 0, 0);

    // The second pass creates another instance from the same bound record. It must get the same
    // curves, and it must not log the keyless curve again.
    for (int instance = 0; instance < 2; ++instance) {
        oxFxHandle h = Create(root);
        auto* sound = static_cast<oxFxSound*>(static_cast<oxFxComposite*>(h.instance)->children[0].instance);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->animators[0].curve, nullptr);
        EXPECT_EQ(sound->animators[0].sourceCurve, nullptr);
        ASSERT_NE(sound->animators[1].curve, nullptr);
        sound->time = 0.5f;
        sound->oxFxFx::Update(false, 0.5f);  // t = 1: halfway between 4 and 8
        EXPECT_EQ(sound->animators[0].value, 1.0f) << "an unbound animator keeps its value";
        EXPECT_FLOAT_EQ(sound->animators[1].value, 6.0f);
        h.Release();
    }
    // Reported once for the bound track, naming the record and the first keyless curve.
    EXPECT_EQ(log.Count("Effect record \"Hum\": curve 0 has no keys and is not bound\n"), 1) << log.text;
    // The shorter text would also match a report about any other curve, so a count of 1 shows that
    // the third curve, keyless as well, adds no message of its own.
    EXPECT_EQ(log.Count("has no keys"), 1) << log.text;
}

// ---- Sound
// ---------------------------------------------------------------------------------------------------------

class FakeVoice final : public oxFxVoice {
  public:
    void SetSoundData(const void* d, uint32_t) override { soundData = d; }
    // The fake moves only between states: 1 after a play, 3 after a stop, and tests set 0 to say
    // the voice has ended. No time passes inside it, so a stopped voice stays at 3 until a test
    // changes it.
    void Play(float fade) override {
        state = 1;
        lastFadeIn = fade;
    }
    void StopVoice(float fade) override {
        state = 3;
        lastFadeOut = fade;
    }
    void Seek(uint32_t s, uint32_t l) override {
        sample = s;
        loops = l;
    }
    void ResetFade() override {}
    const void* soundData = nullptr;
    // Fades start at -1 so that a call with a fade of 0 can be told from no call at all.
    float lastFadeIn = -1.0f, lastFadeOut = -1.0f;
    uint32_t sample = 0, loops = 0;
};

// Installs a voice factory that hands the same fake to every sound node made in a test. Its fields
// therefore carry over from one node to the next, and a test should release one sound before it
// relies on the voice for another.
class FxSoundTest : public FxLibraryTest {
  protected:
    FxSoundTest() {
        s_Voice = &voice_;
        // The lambda captures nothing and reaches the voice through the static pointer, which has
        // to be set before any node asks for a voice.
        oxFxLib::DefaultSoundContext().createVoice = [](oxFxVoiceRequest& request, uint32_t) -> oxFxVoice* {
            request.spatial = 0;
            return s_Voice;
        };
        // 200 samples at 100 a second make one play last 2 seconds at pitch 1, the figure the stop
        // mode test expects.
        voice_.rate = 100;
        voice_.length = 200;
        voice_.loopStart = 50;
        voice_.loopEnd = 150;
    }
    ~FxSoundTest() override {
        oxFxLib::DestroyAllInstances(oxFxLib::Context());  // the nodes let go of the voice before it goes
        // The sound context is shared by the whole process. Left in place, the factory would
        // return a pointer to a destroyed voice, and tests that count on having no voice would get
        // one.
        oxFxLib::DefaultSoundContext() = {};
    }
    // The sound is the root of its own block, not the child of a composite, so callers can cast
    // the handle's instance straight to the sound type.
    oxFxHandle Sound(float gain, float pitch, float volumeSpread = 0.0f, uint32_t loopCount = 0) {
        FxBlock block;
        const uint32_t s = block.Record(oxFxSound::s_Type, "Chime", loopCount);
        block.Put<float>(s + kFxSoundGain, gain);
        block.Put<float>(s + kFxSoundPitch, pitch);
        block.Put<float>(s + kFxSoundVolumeSpread, volumeSpread);
        return Create(Load(block, s));
    }
    static inline FakeVoice* s_Voice = nullptr;
    FakeVoice voice_;
};

TEST_F(FxSoundTest, VolumeAndPitchFromGainAndRatio) {
    struct Case {
        // The last case gives a ratio of -1, which isn't a usable pitch and yields 1. A gain of 0
        // is valid and stays silent.
        float gain, ratio, volume, pitch;
    } cases[] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 2.0f, 0.0f, 2.0f}, {1.0f, -1.0f, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        oxFxHandle h = Sound(c.gain, c.ratio);
        auto* sound = static_cast<oxFxSound*>(h.instance);
        EXPECT_FLOAT_EQ(sound->volume, c.volume) << c.gain;
        EXPECT_FLOAT_EQ(sound->pitch, c.pitch) << c.ratio;
        EXPECT_STREQ(voice_.name, "Chime");
        h.Release();
    }
}

TEST(FxSoundSpread, DrawsStayWithinTheirRange) {
    // A fixed seed makes the draws repeatable, so the lower bounds on the spread below can't fail
    // by chance from one run to the next.
    SeedRand15(1);
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        const float d = oxFxSound::Spread(3.0f);
        ASSERT_GE(d, -3.0f);
        ASSERT_LE(d, 3.0f);
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    // Staying in range isn't enough, as a function that returned 0 would pass that too. Draws
    // beyond 2 on both sides show that the range is used and that the sign varies.
    EXPECT_LT(lowest, -2.0f);
    EXPECT_GT(highest, 2.0f);
    EXPECT_EQ(oxFxSound::Spread(0.0f), 0.0f);
}

TEST_F(FxSoundTest, StopModeTwoEndsAnEndlessSoundAfterOneLength) {
    oxFxHandle h = Sound(1.0f, 1.0f, 0.0f, kFxEndless);
    auto* sound = static_cast<oxFxSound*>(h.instance);
    EXPECT_EQ(sound->endTime, kFxLargestFloat);
    h.Start(0.0f);
    // The mode has to be set before the stop, which reads it to choose the ending. The end time
    // then drops from the largest float to 200 / 100 / 1 = 2 seconds, and the voice's loop count
    // goes to 0 so it doesn't repeat.
    sound->stopMode = 2;
    h.Stop();
    EXPECT_FLOAT_EQ(sound->endTime, 2.0f);
    EXPECT_EQ(voice_.loopCount, 0u);
}

TEST_F(FxSoundTest, HidingSilencesAndShowingRestores) {
    oxFxHandle h = Sound(0.5f, 1.0f);
    h.Start(0.0f);
    // Volume is checked only after a frame, since it is the node's update that passes it to the
    // voice. The same holds after hiding and showing below.
    Frame(0.1f);
    EXPECT_FLOAT_EQ(voice_.volume, 0.5f);
    h.Hide();
    Frame(0.1f);
    EXPECT_EQ(voice_.volume, 0.0f);
    h.Show();
    Frame(0.1f);
    EXPECT_FLOAT_EQ(voice_.volume, 0.5f);
    voice_.state = 0;  // the voice ended by itself
    Frame(0.1f);
    EXPECT_FALSE(h.IsValid());
}

// The node tells its voice where it keeps it, so a voice whose audio side goes first can clear it; the
// node then ends as one whose voice stopped, and its release no longer touches the voice.
TEST_F(FxSoundTest, AVoiceThatGoesFirstClearsTheNodesPointer) {
    oxFxHandle h = Sound(0.5f, 1.0f, 0.0f, kFxEndless);
    auto* sound = static_cast<oxFxSound*>(h.instance);
    // The voice stores the address of the node's own pointer, not a copy of it, so writing null
    // through the holder changes what the node sees.
    ASSERT_EQ(voice_.holder, &sound->voice);
    h.Start(0.0f);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(voice_.volume, 0.5f);
    *voice_.holder = nullptr;  // the audio side's voice is gone
    voice_.holder = nullptr;
    // No update would produce a negative volume, so finding -1 after the frame proves that the
    // node no longer wrote to the voice.
    voice_.volume = -1.0f;
    Frame(0.1f);
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(voice_.volume, -1.0f);
    EXPECT_EQ(voice_.release, 0) << "nothing released through a pointer the voice cleared";

    // A node that lets go first takes the holder back out of the voice.
    oxFxHandle kept = Sound(0.5f, 1.0f);
    ASSERT_NE(voice_.holder, nullptr);
    kept.Release();
    // Clears out whatever nodes remain, so the checks below see the voice after the node is really
    // gone. The release count was 0 before, so the 1 comes from this node alone.
    oxFxLib::DestroyAllInstances(oxFxLib::Context());
    EXPECT_EQ(voice_.holder, nullptr);
    EXPECT_EQ(voice_.release, 1);
}

TEST_F(FxLibraryTest, WithoutVoicesASoundEndsAtItsFirstUpdate) {
    // This test uses the plain library fixture, which installs no voice factory. The node is
    // already inactive when Start returns, with no frame in between.
    FxBlock block;
    oxFxHandle h = Create(Load(block, block.Record(oxFxSound::s_Type, "S")));
    h.Start(0.0f);  // no voice: the start does nothing
    EXPECT_FALSE(h.IsActive());
}

// ---- Iterator and dump
// -------------------------------------------------------------------------------------------

class FxTreeTest : public FxLibraryTest {
  protected:
    // The tree is a composite holding P1, an inner composite C with P2 and S, and a random node
    // that can pick P3. Only the inner composite is given the name C here, which lets the walks
    // tell it apart.
    FxTreeTest() {
        const uint32_t p1 = block_.Record(oxFxParticles::s_Type, "P1");
        const uint32_t p2 = block_.Record(oxFxParticles::s_Type, "P2");
        const uint32_t p3 = block_.Record(oxFxParticles::s_Type, "P3");
        const uint32_t s = block_.Record(oxFxSound::s_Type, "S");
        const uint32_t inner = block_.Composite(1.0f, {{p2, 0, 1, 0}, {s, 0, 1, 0}}, 0, "C");
        const uint32_t random = block_.Random({{p3, 1.0f, 0, 0}}, 0, false);
        root_ = Create(
            Load(block_, block_.Composite(1.0f, {{p1, 0, 1, 0}, {inner, 0, 1, 0}, {random, 0, 1, 0}})));
        // The random node is started directly so that the walks meet one that has been through its
        // start. P3 is still absent from them, because the iterator enters composites but not
        // random nodes.
        static_cast<oxFxRandom*>(static_cast<oxFxComposite*>(root_.instance)->children[2].instance)
            ->Start(0.0f);
    }
    // Type 0 asks for every node. Parents come before their children, and the root the walk begins
    // from isn't itself listed.
    std::string Walk(uint32_t type) {
        std::string names;
        oxFxIterator it;
        for (oxFxIterator::Begin(it, root_.instance, type); it.Valid(); oxFxIterator::Next(it))
            names += std::string(it.node->data->Name()) + " ";
        return names;
    }
    FxBlock block_;
    oxFxHandle root_;
};

TEST_F(FxTreeTest, TheWalkStopsAtTheWantedTypeInsideComposites) {
    // C isn't of the wanted type but is still entered, or P2 would be missing.
    EXPECT_EQ(Walk(oxFxParticles::s_Type.typeId), "P1 P2 ");
    EXPECT_EQ(Walk(0), "P1 C P2 S R ");
    // A child whose handle went invalid is skipped.
    auto* inner =
        static_cast<oxFxComposite*>(static_cast<oxFxComposite*>(root_.instance)->children[1].instance);
    // Flipping one bit of the serial makes the handle stale without destroying the node. The same
    // flip later restores it, so the tree is whole again for teardown.
    inner->children[0].serial ^= 0x40;
    EXPECT_EQ(Walk(0), "P1 C S R ");
    inner->children[0].serial ^= 0x40;
    oxFxIterator it;
    oxFxIterator::Begin(it, nullptr, 0);
    EXPECT_FALSE(it.Valid());
}

TEST_F(FxTreeTest, TheDumpWritesOneLinePerNode) {
    root_.Start(0.0f);
    // The buffer starts zeroed and is larger than the dump, so the text ends in a null. The stream
    // is buffered, so the file must be closed before the buffer is read.
    char buffer[4096] = {};
    FILE* file = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(file, nullptr);
    root_.instance->Dump(file, 0);
    std::fclose(file);
    const std::string text = buffer;
    // Searching backwards from position 0 can match only at the start, so this anchors the root's
    // line. The patterns for child lines begin with a newline for the same reason.
    EXPECT_EQ(text.rfind("C@LoopDone=0 StrtFlg=", 0), 0u) << text;
    // Depth, the node's index in its type's list, the ten flag letters, loop count and stop mode.
    EXPECT_NE(text.find("StrtFlg=2@0@1@amp.......@0@0@"), std::string::npos) << text;
    // Three dots stand in for the details of a type that prints none, and the 1 after them is the
    // depth below the root.
    EXPECT_NE(text.find("\nP@...@1@"), std::string::npos) << text;
    EXPECT_NE(text.find("\nR@LoopDone=1@1@"), std::string::npos) << text;
    EXPECT_NE(text.find("@0x0000000000000000@P1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("S@Vol=0.00 Ptch=1.00 ModVol=1.00 ModPtch=1.00 IsSpc=no"), std::string::npos) << text;
}

TEST(FxDump, ANodeWithoutDataNamesNoSource) {
    FxInitTypeIds();
    oxFxBlank blank;
    char buffer[512] = {};
    FILE* file = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(file, nullptr);
    // The depth passed in is printed as given, which is why a lone node can show 2. Without data
    // there is no name to print, and the fixed text takes its place.
    blank.Dump(file, 2);
    std::fclose(file);
    EXPECT_NE(std::string(buffer).find("@0x0000000000000000@!! NULL SOURCE DATA !!\n"), std::string::npos)
        << buffer;
    EXPECT_EQ(std::string(buffer).rfind("B@...@2@", 0), 0u) << buffer;
}

// ---- Particles
// ---------------------------------------------------------------------------------------------------

TEST(FxWarmUp, AJumpCostsAtMostFiveUpdates) {
    struct Case {
        // A step of 0.02 fits 2.5 times into 0.05, giving 2 updates. It would fit 7.5 times into
        // 0.15, above the limit, so the step grows to 0.04 and 3 updates remain. A jump of 1.0
        // needs 0.2 to stay at 5. A zero step is replaced by 0.02.
        float delta, step;
        uint32_t count;
        float used;
    } cases[] = {
        {1.0f, 0.02f, 5, 0.2f}, {0.05f, 0.02f, 2, 0.02f}, {0.15f, 0.02f, 3, 0.04f}, {0.0f, 0.0f, 0, 0.02f}};
    for (const Case& c : cases) {
        // The function writes the step it settled on back through the pointer, so it gets a copy
        // and the table stays intact.
        float step = c.step;
        EXPECT_EQ(oxFxParticles::WarmUpSteps(c.delta, &step), c.count) << c.delta;
        EXPECT_FLOAT_EQ(step, c.used) << c.delta;
    }
}

class FxParticlesTest : public FxLibraryTest {
  protected:
    // The image is registered with this fixture as its owner, and the destructor forgets images by
    // the same key. It is bound under id 0, which matches the particles record whatever its id,
    // and with size -1.
    FxParticlesTest() : image_(MakePrtImage(DemoSparksJson())) {
        oxPrtRegisterImage(image_.Bytes(), image_.size, this);
        const uint32_t p = block_.Record(oxFxParticles::s_Type, "Sparks");
        root_ = Load(block_, block_.Composite(FLT_MAX, {{p, 0, FLT_MAX, 0}}));
        oxFxComposite::s_Type.bindHook(root_, image_.Bytes(), -1, kFxKindParticles, 0, 0);
    }
    ~FxParticlesTest() override {
        // Live nodes still use the image, so they are destroyed before it is forgotten and before
        // the member that holds its bytes goes away.
        oxFxLib::DestroyAllInstances(oxFxLib::Context());
        oxPrtForgetImages(this);
    }
    oxFxParticles* ParticlesOf(const oxFxHandle& h) {
        return static_cast<oxFxParticles*>(static_cast<oxFxComposite*>(h.instance)->children[0].instance);
    }
    PrtImage image_;
    FxBlock block_;
    oxFxData* root_ = nullptr;
};

TEST_F(FxParticlesTest, InitArgZeroGivesAnEffectWithoutParticles) {
    // The node has an effect in both cases. With argument 0 it merely gets no particle buffer, so
    // code that touches the buffer must allow for null.
    oxFxHandle none = Create(root_, 0);
    EXPECT_NE(ParticlesOf(none)->Effect(), nullptr);
    EXPECT_EQ(ParticlesOf(none)->particleBuffer, nullptr);
    oxFxHandle some = Create(root_, 1);
    EXPECT_NE(ParticlesOf(some)->particleBuffer, nullptr);
}

TEST_F(FxParticlesTest, TheSparksRunUntilStoppedAndThenDieOut) {
    oxFxHandle h = Create(root_);
    h.Start(0.0f);
    oxFxParticles* node = ParticlesOf(h);
    // Thirty frames of 1/30 second give the emitter one second to spawn before the live count is
    // checked.
    for (int i = 0; i < 30; ++i)
        Frame(1.0f / 30.0f);
    ASSERT_TRUE(h.IsActive());
    EXPECT_GT(node->Effect()->System(0).live, 0);
    // A draw with level 1.5 keeps level 1 and alpha 255 x the Alpha parameter.
    node->animators[3].modulation = 0.5f;
    node->level = 1.5f;
    node->Draw(false);
    EXPECT_EQ(node->level, 1.0f);
    // 255 * 0.5 = 127.5, and the fraction is cut off rather than rounded up.
    EXPECT_EQ(node->Effect()->Root()->colour[3], 127);
    h.Stop();
    // Stopping ends the emission but lets living particles run out. The loop allows up to 4
    // seconds for that and leaves as soon as the handle is invalid; the node pointer must not be
    // used after that point.
    for (int i = 0; i < 120 && h.IsValid(); ++i)
        Frame(1.0f / 30.0f);
    EXPECT_FALSE(h.IsValid());  // the particles ran out, the child ended, the stopping composite finished
}

// Locked parameters leave the emission to whoever locked them: the update keeps the spawn and speed
// factors it was given and the draw takes the emission alpha instead of the Alpha parameter.
TEST_F(FxParticlesTest, ALockedNodeKeepsItsGivenEmissionAndDrawsWithItsEmissionAlpha) {
    oxFxHandle h = Create(root_);
    h.Start(0.0f);
    oxFxParticles* node = ParticlesOf(h);
    // The two alphas differ so the result tells which was used: the parameter would give 127, and
    // the emission alpha gives 255 * 0.25 = 63.75, cut to 63.
    node->animators[3].modulation = 0.5f;
    node->flags |= kFxParametersLocked;
    node->emissionAlpha = 0.25f;
    node->Effect()->Root()->spawnFactor = 0.3f;
    node->Effect()->Root()->speedFactor = 0.6f;
    Frame(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(node->Effect()->Root()->spawnFactor, 0.3f);
    EXPECT_FLOAT_EQ(node->Effect()->Root()->speedFactor, 0.6f);
    node->level = 1.0f;
    node->Draw(false);
    EXPECT_EQ(node->Effect()->Root()->colour[3], 63);
    // There is no frame between clearing the flag and drawing, so the choice between the two
    // alphas is made in the draw itself and not stored by the update.
    node->flags &= ~kFxParametersLocked;
    node->Draw(false);
    EXPECT_EQ(node->Effect()->Root()->colour[3], 127) << "unlocked: the Alpha parameter again";
}

TEST_F(FxParticlesTest, ANodeWithoutABoundImageFinishesAtItsFirstUpdate) {
    FxBlock block;
    // The record is loaded but no image is ever offered to it, so the node has nothing to run and
    // is inactive as soon as Start returns.
    oxFxHandle h = Create(Load(block, block.Record(oxFxParticles::s_Type, "Bare")));
    h.Start(0.0f);
    EXPECT_FALSE(h.IsActive());
}

}  // namespace
}  // namespace zorva::test
