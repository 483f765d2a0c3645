/*
 * Opens a car's sound package, reads its configuration tree and fills the table of sample slots; a
 * curve evaluator then turns a physical value into a factor for a slot's pitch or volume.
 * ReadCarSoundConfig first gathers the wave files by list index, then hands that table and one
 * item at a time to ReadCarSoundSample. Slots and links borrow their waves and curve points from
 * the loaded package instead of copying them, so they are good only while the configuration keeps
 * that package and its tree. A refused item costs its own slot and the reading goes on; a package
 * or tree that can't be read ends the load with all slots reset.
 */
#include "game/vehicles/sound/car_sound_config.h"

#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr char kConfigFile[] = "CarVSTConfig.xmb";
constexpr char kNoSampleFile[] = "No sample file";

// The text of a STRING node, null when it holds none.
const char* StringOf(const oxXMBNode& node) {
    if (node.GetType() != kXmbString || node.IsArray() || !node.GetValue()) return nullptr;
    return reinterpret_cast<const char*>(node.GetValue());
}

}  // namespace

// Each point takes 8 bytes, x at offset 0 and y at offset 4. The search walks up from the first
// point and stops at the first segment whose end lies above x, so it relies on the points being
// stored in ascending x.
float CCarSoundLink::Evaluate(float x) const {
    if (pointCount <= 0 || !points) return 1.0f;
    auto px = [this](int32_t i) { return oxXMBNode::ReadFloat(points + 8 * size_t(i)); };
    auto py = [this](int32_t i) { return oxXMBNode::ReadFloat(points + 8 * size_t(i) + 4); };
    // Written as a negated comparison so that a NaN x also lands here and gives the first y,
    // instead of failing each later test.
    if (!(x >= px(0))) return py(0);
    const int32_t last = pointCount - 1;
    if (x >= px(last)) return py(last);
    for (int32_t i = 0; i < last; ++i) {
        const float x0 = px(i), x1 = px(i + 1);
        if (x < x1) {
            const float span = x1 - x0;
            // With points (1000, 0.2) and (3000, 1.0), x = 1500 gives a span of 2000 and f = 0.25,
            // hence 0.2 + 0.8 * 0.25 = 0.4. Where two points share an x, the empty segment between
            // them is passed over and the later point's y applies from that x on.
            const float f = span > 0 ? (x - x0) / span : 1.0f;
            return py(i) + (py(i + 1) - py(i)) * f;
        }
    }
    return py(last);
}

// Assigning a fresh object restores the defaults declared in the class, so a field added there is
// covered without a change here. Voice pointers are simply overwritten with null; no call is made
// on the voices themselves.
void CCarSoundSample::Reset() {
    CCarSoundConfig* keep = owner;
    *this = CCarSoundSample{};
    owner = keep;
}

bool ReadCarSoundSample(int32_t slot, const oxXMBNode& item, const CPackageEntry files[], int32_t fileCount,
                        CCarSoundConfig& config) {
    if (slot < 0 || slot >= CCarSoundConfig::kSlotCount) {
        ObjectLog().Error("Car sound %s: sample slot %d is not one of the 43 slots: the item is refused\n",
                          config.who, slot);
        return false;
    }
    CCarSoundSample& s = config.samples[slot];
    // Clearing before any check means an early return leaves the slot unused. It also means that
    // when two items name the same slot the later one replaces the earlier, even if the later one
    // is then refused.
    s.Reset();
    s.owner = &config;
    const oxXMBNode positions = item.GetChildByName("InstancePosition");
    const oxXMBNode links = item.GetChildByName("Links");
    const int32_t positionCount = positions.IsArray() ? positions.GetArraySize() : 0;
    const int32_t linkCount = links.IsArray() ? links.GetArraySize() : 0;
    // Checked before anything is stored, because both counts later bound writes into the slot's
    // fixed arrays.
    if (positionCount > CCarSoundSample::kMaxInstances || linkCount > CCarSoundSample::kMaxLinks) {
        ObjectLog().Error(
            "Car sound %s: slot %d lists %d positions and %d links (at most 4 and 5): the item is refused\n",
            config.who, slot, positionCount, linkCount);
        return false;
    }
    // The wave: this package's sample file of that index, or the audio system's shared wave table.
    const uint32_t bank = ReadXmbInt(item, "Bank", 0);
    const uint32_t waveIndex = ReadXmbInt(item, "nWaveIndex", 0);
    if (bank == 1) {
        ObjectLog().Error(
            "Car sound %s: slot %d takes wave %u of the shared wave table, which this game has "
            "not: the slot stays unused\n",
            config.who, slot, waveIndex);
        return false;
    }
    // An index past the list, or an entry without data, leaves the slot unused but still counts as
    // success: the item itself was well formed.
    if (waveIndex >= uint32_t(fileCount) || !files[waveIndex].data) return true;
    s.wave = files[waveIndex].data;
    s.waveSize = files[waveIndex].size;
    // Set before the links are read, so each failure further down has to reset the slot to take it
    // back.
    s.configured = 1;
    s.mustBeLooped = ReadXmbInt(item, "nMustBeLooped", 0) != 0 ? 1 : 0;
    s.isTrigger = ReadXmbInt(item, "bIsTrigger", 0) != 0 ? 1 : 0;
    s.panelId = ReadXmbInt(item, "PanelID", 0);
    s.baseVolume = XmbReadFloat(item, "fBaseVolume", 1);
    s.clipNear = XmbReadFloat(item, "fClipNear", 0);
    s.clipFar = XmbReadFloat(item, "fClipFar", 0);
    s.refractionFactor = XmbReadFloat(item, "fRefractionFactor", 0);
    s.trackingClipNear = XmbReadFloat(item, "fTrackingClipNear", 0);
    s.trackingClipFar = XmbReadFloat(item, "fTrackingClipFar", 0);
    s.trackingRefractionFactor = XmbReadFloat(item, "fTrackingRefractionFactor", 0);
    const oxXMBNode volumes = item.GetChildByName("PlaybackStateVolume");
    // A list shorter than six is ignored as a whole and the flag stays false; entries past the
    // sixth are not read.
    if (volumes.IsArray() && volumes.GetArraySize() >= CCarSoundSample::kPlaybackStates) {
        s.hasPlaybackStateVolumes = true;
        for (int32_t k = 0; k < CCarSoundSample::kPlaybackStates; ++k)
            s.playbackStateVolumes[k] = volumes.GetArrayItem(k).GetFloat();
    }
    if (const char* name = StringOf(item.GetChildByName("sSampleName"))) {
        // Names longer than 31 characters are cut; strncpy writes no terminator in that case,
        // hence the explicit one.
        std::strncpy(s.sampleName, name, sizeof(s.sampleName) - 1);
        s.sampleName[sizeof(s.sampleName) - 1] = '\0';
    }
    s.instanceCount = positionCount;
    for (int32_t i = 0; i < positionCount; ++i) {
        const oxXMBNode p = positions.GetArrayItem(i);
        s.positions[i][0] = XmbReadFloat(p, "fX", 0);
        s.positions[i][1] = XmbReadFloat(p, "fY", 0);
        s.positions[i][2] = XmbReadFloat(p, "fZ", 0);
        s.positions[i][3] = 1;
    }
    // The wheel-pair slots always sound from both sides of the car.
    if (slot >= 34 && slot <= 36) {
        s.instanceCount = 2;
        const float fixed[2][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}};
        std::memcpy(s.positions, fixed, sizeof(fixed));
    }
    for (int32_t l = 0; l < linkCount; ++l) {
        const oxXMBNode link = links.GetArrayItem(l);
        CCarSoundLink& out = s.links[l];
        const oxXMBNode physic = link.GetChildByName("Physic");
        const int32_t indices = physic.IsArray() ? physic.GetArraySize() : 0;
        if ((indices == 0 && s.instanceCount > 0) || indices > CCarSoundSample::kMaxInstances) {
            ObjectLog().Error(
                "Car sound %s: slot %d link %d gives %d physical indices for %d instances: the "
                "item is refused\n",
                config.who, slot, l, indices, s.instanceCount);
            // The wave, the configured flag and perhaps earlier links are already in place, so
            // returning without this would leave a half-read slot that looks playable.
            s.Reset();
            return false;
        }
        for (int32_t i = 0; i < indices; ++i) {
            const int32_t index = physic.GetArrayItem(i).GetInt32();
            // The upper bound is inclusive: 43 is a valid physical index, although it is not a
            // valid slot number.
            if (index < 0 || index > CCarSoundConfig::kMaxPhysic) {
                ObjectLog().Error(
                    "Car sound %s: slot %d link %d names physical value %d (0 to 43): the item "
                    "is refused\n",
                    config.who, slot, l, index);
                s.Reset();
                return false;
            }
            out.physic[i] = index;
        }
        // Instances beyond the indices given (the wheel-pair slots' second side) read the last one.
        for (int32_t i = indices; i < CCarSoundSample::kMaxInstances; ++i)
            out.physic[i] = out.physic[indices - 1];
        out.audio = ReadXmbInt(link, "Audio", 0);
        const oxXMBNode curve = link.GetChildByName("CurveSet");
        const int32_t floats = curve.IsArray() && curve.GetType() == kXmbFloat ? curve.GetArraySize() : 0;
        // An odd trailing float is dropped: 7 floats make 3 points, read from the first 24 bytes.
        out.pointCount = floats / 2;
        out.points = out.pointCount > 0 ? curve.GetDataBytes(size_t(out.pointCount) * 8) : nullptr;
        // Keeps count and pointer in agreement; without points Evaluate returns 1, which leaves
        // the link neutral.
        if (!out.points) out.pointCount = 0;
        for (int32_t k = 0; k < out.pointCount; ++k) {
            const float x = oxXMBNode::ReadFloat(out.points + 8 * size_t(k));
            const float y = oxXMBNode::ReadFloat(out.points + 8 * size_t(k) + 4);
            // A NaN or infinite point would spread through Evaluate's interpolation into the pitch
            // or volume, so the curve is tested once here and not on each evaluation.
            if (!std::isfinite(x) || !std::isfinite(y)) {
                ObjectLog().Error(
                    "Car sound %s: slot %d link %d has a curve point that is no number: the "
                    "item is refused\n",
                    config.who, slot, l);
                s.Reset();
                return false;
            }
        }
        // Raised only once a link has passed its checks, so the count covers fully read links.
        s.linkCount = l + 1;
    }
    return true;
}

bool ReadCarSoundConfig(const CPackageEntry& entry, uint64_t id, CCarSoundConfig& config) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The old tree lies in the old package's memory, so it is let go before the package is
    // cleared. The slots are reset next because their waves and curve points refer to the same
    // package.
    config.root = oxXMBNode();
    BankDocumentClear(&config.package);
    for (CCarSoundSample& s : config.samples) {
        s.Reset();
        s.owner = &config;
    }
    config.package = oxBankDocument{};
    if (!entry.data || BankOpen(&config.package, entry.data, entry.size) != kBankOk) {
        ObjectLog().Error("Car sound %s: package 0x%016llx is no readable package: the car is silent\n",
                          config.who, static_cast<unsigned long long>(id));
        config.package = oxBankDocument{};
        return false;
    }
    oxBankEntryInfo info;
    EntryInfoInit(&info);
    if (BankGetEntryInfoByPath(config.package, kConfigFile, &info) != kBankOk || !info.data) {
        ObjectLog().Error("Car sound %s: package 0x%016llx holds no readable \"%s\": the car is silent\n",
                          config.who, static_cast<unsigned long long>(id), kConfigFile);
        return false;
    }
    // The tree lies in the bank's memory, which the bank keeps (and may byte-swap in place) while loaded.
    config.root = oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(info.data), info.size);
    if (!config.root.HasValue()) {
        ObjectLog().Error("Car sound %s: \"%s\" of package 0x%016llx is no data tree: the car is silent\n",
                          config.who, kConfigFile, static_cast<unsigned long long>(id));
        return false;
    }
    // Zeroed so that entries skipped below keep null data, which is how the slot reader recognises
    // an absent wave.
    CPackageEntry files[CCarSoundConfig::kMaxSampleFiles] = {};
    const oxXMBNode names = config.root.GetChildByName("SampleFiles");
    int32_t fileCount = names.IsArray() ? names.GetArraySize() : 0;
    if (fileCount > CCarSoundConfig::kMaxSampleFiles) {
        ObjectLog().Error("Car sound %s: %d sample files (at most 43): those beyond are left out\n",
                          config.who, fileCount);
        fileCount = CCarSoundConfig::kMaxSampleFiles;
    }
    for (int32_t i = 0; i < fileCount; ++i) {
        const char* name = StringOf(names.GetArrayItem(i));
        // Skipping leaves a gap rather than closing up the list, since items refer to files by
        // their position in it.
        if (!name || std::strcmp(name, kNoSampleFile) == 0) continue;
        oxBankEntryInfo file;
        EntryInfoInit(&file);
        if (BankGetEntryInfoByPath(config.package, name, &file) == kBankOk && file.data) {
            files[i] = {file.data, file.size};
        } else {
            ObjectLog().Error("Car sound %s: sample file %s is not in its package: its slots stay unused\n",
                              config.who, name);
        }
    }
    const oxXMBNode items = config.root.GetChildByName("SamplesConfig");
    for (int32_t i = 0; items.IsArray() && i < items.GetArraySize(); ++i) {
        const oxXMBNode item = items.GetArrayItem(i);
        // Held unsigned so that a negative number becomes a huge one and a single comparison
        // refuses it. An item without "SampleID" is read into slot 0.
        const uint32_t slot = ReadXmbInt(item, "SampleID", 0);
        if (slot >= uint32_t(CCarSoundConfig::kSlotCount)) {
            ObjectLog().Error("Car sound %s: item %d names sample slot %u (0 to 42): the item is refused\n",
                              config.who, i, slot);
            continue;
        }
        // The result is not needed: a refused item has logged its reason and left its slot unused,
        // and the remaining items are still read.
        ReadCarSoundSample(int32_t(slot), item, files, fileCount, config);
    }
    return true;
}
