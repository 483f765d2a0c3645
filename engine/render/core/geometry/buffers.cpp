/*
 * Keeps vertex and index buffers as a device buffer with a shadow copy in memory, and reads and
 * writes them, and shader code, as records. A lock hands out the shadow and notes a pending range,
 * which an upload then copies to the device buffer; after a device reset the buffer is rebuilt
 * from the shadow. Loading takes two steps: LoadFromNode reads the sizes and asks for a link, and
 * LoadDeferred brings in the data. A copy with its own device buffer is made through a message to
 * the render thread, and the atomic posted_ decides whether a destruction must wait for that
 * message.
 */
#include "engine/render/core/geometry/buffers.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"

using namespace compat::gfx;

namespace {

constexpr oxGfxRecordField kBlockFields[] = {
    {"OffsetInBytes", kGfxTypeUInt32},
    {"Stride", kGfxTypeUInt32},
    {"Stream", kGfxTypeObject, "oxGfxStream"},
};
oxGfxRecordKind s_BlockKind("oxGfxVertexBuffer::oxGfxVertexBlock", kBlockFields);

// The loading code finds these fields by their place (Usage is 2, BlockArray 5, Data 6), so the
// order here must not change without it.
constexpr oxGfxRecordField kVertexBufferFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"Usage", kGfxTypeUInt32},
    {"Pool", kGfxTypeUInt32},
    {"Length", kGfxTypeUInt32},
    {"BlockArray", kGfxTypeObject, "ARRAY_OF_oxGfxVertexBuffer::oxGfxVertexBlock"},
    {"Data", kGfxTypeArrayOfUInt8},
};
oxGfxRecordKind s_VertexBufferKind("oxGfxVertexBuffer", kVertexBufferFields);

// Read by place as well: Is16Bits is 3, Length 5, Data32 6 and Data16 7.
constexpr oxGfxRecordField kIndexBufferFields[] = {
    {"FourCC", kGfxTypeUInt32},        {"Name", kGfxTypeUInt64},          {"Usage", kGfxTypeUInt32},
    {"Is16Bits", kGfxTypeBool},        {"Pool", kGfxTypeUInt32},          {"Length", kGfxTypeUInt32},
    {"Data32", kGfxTypeArrayOfUInt32}, {"Data16", kGfxTypeArrayOfUInt16},
};
oxGfxRecordKind s_IndexBufferKind("oxGfxIndexBuffer", kIndexBufferFields);

constexpr oxGfxRecordField kShaderFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"Code", kGfxTypeArrayOfUInt32},
};
oxGfxRecordKind s_ShaderKind("oxGfxShader", kShaderFields);

// Keeps the two low bits, so whatever number a record holds, the result lies in 0 to 3: 6 becomes
// 2.
Pool DevicePool(uint32_t pool) {
    return static_cast<Pool>(pool & 3);
}

// The data of a record's array child when it holds at least `bytes` bytes (an array or raw data).
const uint8_t* ArrayBytes(const oxXMBNode& child, size_t bytes) {
    if (!child.IsArray() && child.GetType() != kXmbString) return nullptr;
    return child.GetDataBytes(bytes);
}

}  // namespace

// Tells how the bytes of a vertex element are reversed: `bytes` is the size covered and `unit` the
// size of each reversed piece. Type 2 gives {12, 4}, three pieces of four bytes. A type not
// listed, such as 5, gives {0, 0}, and its bytes are left as they are.
oxGfxElementSwap oxGfxElementSwapOf(uint32_t engineType) {
    switch (engineType) {
        case 0:
        case 4:
        case 6:
        case 9:
        case 14:
        case 15:
        case 19:
            return {4, 4};
        case 1:
            return {8, 4};
        case 2:
            return {12, 4};
        case 3:
            return {16, 4};
        case 7:
        case 10:
        case 12:
        case 16:
            return {4, 2};
        case 8:
        case 11:
        case 13:
        case 17:
            return {8, 2};
    }
    return {0, 0};
}

// ---- What vertex and index buffers share -----------------------------------------------------------

template <class DeviceBufferType>
oxGfxShadowedBuffer<DeviceBufferType>::~oxGfxShadowedBuffer() {
    // The buffer also leaves its manager's list, so that a device reset cannot reach a destroyed
    // object.
    FreeAll();
    (Type() == oxGfxPCIndexBuffer::kType ? oxGfxIndexBufferManager() : oxGfxVertexBufferManager())
        .Remove(this);
}

template <class DeviceBufferType>
void oxGfxShadowedBuffer<DeviceBufferType>::FreeAll() {
    // Gives back this object's own reference; a copy that shares the device buffer holds another.
    // Both pointers are cleared, so the destructor can run this again after Unload.
    if (buffer_) buffer_->Release();
    buffer_ = nullptr;
    oxGfxAllocator::Free(shadow_);
    shadow_ = nullptr;
}

template <class DeviceBufferType>
uint8_t* oxGfxShadowedBuffer<DeviceBufferType>::ReplaceShadow() {
    oxGfxAllocator::Free(shadow_);
    // An empty buffer still gets one byte, so a null result means that the allocation failed. The
    // new memory is not initialised: callers fill it before it is uploaded.
    shadow_ = static_cast<uint8_t*>(oxGfxAllocator::Alloc(length == 0 ? 1 : length));
    return shadow_;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::CreateWithShadow() {
    if (CreateDeviceBuffer() != 0) return 1;
    // The three values are flags, size and offset: the whole buffer is pending, with no lock
    // flags.
    pending_ = {0, length, 0};
    if (!ReplaceShadow()) return 1;
    // Zeroed, so that bytes the caller has not written reach the device as zeros.
    std::memset(shadow_, 0, length);
    return 0;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::LockShadow(void** data, uint32_t offset, uint32_t size,
                                                           uint32_t flags) {
    // The sum is taken in 64 bits because it could wrap in 32: offset 4294967295 with size 2 would
    // become 1 and pass the test.
    if (!data || size == 0 || !shadow_ || uint64_t{offset} + size > length) return 4;
    *data = shadow_ + offset;
    // One range is remembered. A second lock before the upload replaces the first range and does
    // not join it, so upload one range before locking the next.
    pending_ = {flags, size, offset};
    return 0;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::UploadPending() {
    // The range is tested again here, since length may have changed since the lock. A pending size
    // of 0 means that there is nothing to upload and also gives 1.
    if (!buffer_ || !shadow_ || pending_.size == 0 || uint64_t{pending_.offset} + pending_.size > length)
        return 1;
    void* bits = nullptr;
    if (Failed(buffer_->Lock(pending_.offset, pending_.size, &bits, pending_.flags)) || !bits) return 1;
    std::memcpy(bits, shadow_ + pending_.offset, pending_.size);
    // From here on the whole buffer is pending, so a further upload without a new lock sends
    // everything. When the device lock fails, the old range stays pending.
    pending_ = {0, length, 0};
    return Failed(buffer_->Unlock()) ? 1 : 0;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::CreateAndUpload() {
    if (CreateDeviceBuffer() != 0) return 1;
    pending_ = {0, length, 0};
    // Without a shadow there is nothing to send: the device buffer exists, its contents are
    // undefined, and that counts as success.
    return shadow_ ? UploadPending() : 0;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::RestoreDeviceObjects() {
    if (!IsLoaded()) return kGfxFailed;
    // ReleaseDeviceObjects lets go of pool 0 buffers and no others, so those are the ones to make
    // again. A buffer that still has its device buffer is left alone.
    if (pool != 0 || buffer_) return 0;
    return CreateAndUpload();
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::ReleaseDeviceObjects() {
    if (!IsLoaded()) return kGfxFailed;
    // The shadow stays, because RestoreDeviceObjects fills the new device buffer from it.
    if (pool == 0 && buffer_) {
        buffer_->Release();
        buffer_ = nullptr;
    }
    return 0;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::Unload(oxGfxResourceManager&) {
    // The render thread still has the buffer's "CBMS" to handle: the buffer goes when the message does.
    uint32_t state = kCreationPosted;
    // The exchange succeeds only while a creation is queued, and it settles the race with
    // FinishPosted in one step: either the message finds the destruction waiting, or the posting
    // has already ended and the memory is freed here.
    if (posted_.compare_exchange_strong(state, kDestructionWaits, std::memory_order_acq_rel))
        return kGfxDeferred;
    FreeAll();
    return kGfxOk;
}

template <class DeviceBufferType>
oxGfxManager& oxGfxShadowedBuffer<DeviceBufferType>::Manager() {
    return std::is_same_v<DeviceBufferType, IIndexBuffer> ? oxGfxIndexBufferManager()
                                                          : oxGfxVertexBufferManager();
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::CreatePosted() {
    // Nobody wants the buffer any more, so no device buffer is made for it. FinishPosted deals
    // with the waiting destruction.
    if (posted_.load(std::memory_order_acquire) == kDestructionWaits) return 0;
    return CreateAndUpload();
}

template <class DeviceBufferType>
void oxGfxShadowedBuffer<DeviceBufferType>::FinishPosted() {
    uint32_t state = kCreationPosted;
    // When the exchange fails it loads the actual value into state, which the next line tests.
    if (posted_.compare_exchange_strong(state, kNothingPosted, std::memory_order_acq_rel)) return;
    if (state != kDestructionWaits) return;
    // Cleared before the destruction is asked for again; otherwise Unload could still take the
    // buffer for a posted one.
    posted_.store(kNothingPosted, std::memory_order_release);
    // Its last holder let it go while the message was queued (unless it has been taken again since).
    if (RefCount() <= 0)
        if (oxGfxResourceManager* manager = g_GfxResourceManager) manager->DestroyResource(this);
}

namespace {

// The message carries the object as a plain pointer that was an oxGfxResource* when stored, so it
// is cast back to exactly that type before it is narrowed to a buffer class.
void FinishPostedBuffer(void* object) {
    // FinishPosted may destroy the buffer: nothing may look at it afterwards.
    auto* resource = static_cast<oxGfxResource*>(object);
    if (resource->IsA(oxGfxPCVertexBuffer::kType))
        static_cast<oxGfxPCVertexBuffer*>(resource)->FinishPosted();
    else if (resource->IsA(oxGfxPCIndexBuffer::kType))
        static_cast<oxGfxPCIndexBuffer*>(resource)->FinishPosted();
}

}  // namespace

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::PostCreation(uint32_t kind) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!queue) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxShadowedBuffer::PostCreation() - No render message queue for %s",
                       kind == 1 ? "an index buffer" : "a vertex buffer");
        return kGfxFailed;
    }
    // Filled before it is pushed: the render thread may handle it at once.
    auto* message =
        static_cast<oxGfxCreateBufferMessage*>(queue->AllocMessage(queue->MainRing(), kGfxMsgCreateBuffer));
    if (!message) return kGfxFailed;  // reported by the queue
    // Stored before the push. The render thread may create the buffer and finish the posting at
    // once, and a store after that would mark the buffer as posted with no message left to clear
    // it.
    posted_.store(kCreationPosted, std::memory_order_release);
    // 0 stands for a vertex buffer and 1 for an index buffer; the creation listeners compare it
    // with their own kind.
    message->kind = kind;
    message->object = static_cast<oxGfxResource*>(this);
    message->done = &FinishPostedBuffer;
    // A message the queue cannot take is destroyed at once, which ends the posting (reported by the queue).
    return queue->Push(message) ? kGfxOk : kGfxFailed;
}

template <class DeviceBufferType>
uint32_t oxGfxShadowedBuffer<DeviceBufferType>::CopyBufferFrom(const oxGfxShadowedBuffer& source,
                                                               bool ownDeviceBuffer, uint32_t kind) {
    // The target must be empty and have no creation under way. This keeps its present device
    // buffer and shadow from being lost, and its fields from changing while the render thread
    // reads them.
    if (&source == this || buffer_ || shadow_ || CreationPosted()) return kGfxFailed;
    length = source.length;
    usage = source.usage;
    pool = source.pool;
    pending_ = source.pending_;
    // The shadow is copied before anything is posted, because the render thread fills the new
    // device buffer from it.
    if (source.shadow_ && length != 0) {
        if (!ReplaceShadow()) return kGfxFailed;
        std::memcpy(shadow_, source.shadow_, length);
    }
    oxGfxResource::CopyFrom(&source);
    if (ownDeviceBuffer) return PostCreation(kind);
    // Without a device buffer of its own the copy shares the source's and counts one reference for
    // it. The shadows stay separate, so an upload through either object changes what both draw. A
    // source that has no device buffer gives a copy with just the shadow.
    if (source.buffer_) {
        buffer_ = source.buffer_;
        buffer_->AddRef();
        Manager().Add(this);  // a device reset takes the reference back
    }
    return kGfxOk;
}

// The members are defined in a source file, so the two instances have to be made here for other
// sources to link against them.
template class oxGfxShadowedBuffer<IVertexBuffer>;
template class oxGfxShadowedBuffer<IIndexBuffer>;

// ---- Vertex buffers --------------------------------------------------------------------------------------

void oxGfxPCVertexBuffer::RegisterType() {
    // Registered from the inside out: a block has a field of the stream type, and the buffer has
    // an array of blocks.
    RegisterStreamType();
    s_BlockKind.RegisterType();
    s_VertexBufferKind.RegisterType();
}

uint32_t oxGfxPCVertexBuffer::CreateDeviceBuffer() {
    IDevice* device = oxGfxResourceDevice();
    // A buffer that already has a device buffer is refused, so the old one cannot be overwritten
    // and leaked. An empty buffer is refused too.
    if (!device || length == 0 || buffer_) return 1;
    IVertexBuffer* created = nullptr;
    if (Failed(device->CreateVertexBuffer(length, usage, 0, DevicePool(pool), &created, nullptr)) || !created)
        return 1;
    buffer_ = created;
    // Being in the manager's list is what lets a device reset find the buffer.
    oxGfxVertexBufferManager().Add(this);
    return 0;
}

uint32_t oxGfxPCVertexBuffer::Create(uint32_t newLength, uint32_t newUsage, uint32_t newPool) {
    if (buffer_ || newLength == 0) return 1;
    length = newLength;
    usage = newUsage;
    pool = newPool;
    return CreateWithShadow();
}

uint32_t oxGfxPCVertexBuffer::CopyFromMode(const oxGfxResource* from, uint32_t mode) {
    if (!from || !from->IsA(kType) || from == this) return kGfxFailed;
    const auto& source = static_cast<const oxGfxPCVertexBuffer&>(*from);
    const uint32_t result = CopyBufferFrom(source, OwnsDeviceBufferInMode(mode), 0);
    // The blocks may follow after the posting, because the render thread's creation reads length,
    // usage, pool and the shadow but not the blocks.
    if (result == kGfxOk) blocks_ = source.blocks_;
    return result;
}

uint32_t oxGfxPCVertexBuffer::InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                               oxGfxResourceManager&) {
    // The first parameter word is the copy mode; without parameters it is 0.
    return CopyFromMode(source, params ? params->words[0] : 0);
}

uint32_t oxGfxPCVertexBuffer::LockRange(void** data, uint32_t offset, uint32_t size, uint32_t flags) {
    const uint32_t result = LockShadow(data, offset, size, flags);
    if (result != 0) pending_.size = 0;  // a refused lock leaves nothing to upload
    return result;
}

uint32_t oxGfxPCVertexBuffer::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_VertexBufferKind);
    usage = record.UInt32(2);
    pool = record.UInt32(3);
    length = record.UInt32(4);
    blocks_.clear();
    const oxXMBNode array = record.Child(5);
    int32_t count = array.IsArray() ? array.GetArraySize() : 0;
    // The blocks must lie in the record: a count beyond its data is a damaged record.
    if (count > 0 && !array.GetDataBytes(size_t(count) * std::max<uint32_t>(array.GetValueSize(), 1))) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxVertexBuffer::LoadRecord() - BlockArray holds fewer than %d blocks", count);
        count = 0;
    }
    // By now the count is backed by data in the record, so a damaged count cannot ask for a huge
    // allocation.
    blocks_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = array.GetArrayItem(i);
        Block& block = blocks_[static_cast<size_t>(i)];
        block.offsetInBytes = item.GetChildByName("OffsetInBytes").GetUInt32();
        block.stride = item.GetChildByName("Stride").GetUInt32();
        // One bad block refuses the whole buffer. The blocks read so far are dropped, so the
        // object does not keep half a description.
        if (ReadStream(item.GetChildByName("Stream"), block.stream) != 0) {
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxVertexBuffer::LoadRecord() - Vertex buffer %llX: block %d declares more than %u "
                "vertex elements: the buffer is refused",
                static_cast<unsigned long long>(Name().value), i, oxGfxStreamDecl::kMaxElements);
            blocks_.clear();
            return kGfxFailed;
        }
        // A vertex takes at least one byte, and a block starts inside the buffer.
        if (block.stride == 0 || block.offsetInBytes >= std::max<uint32_t>(length, 1)) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxVertexBuffer::LoadRecord() - Vertex buffer %llX: block %d has stride %u and "
                           "starts at byte %u of %u: the buffer is refused",
                           static_cast<unsigned long long>(Name().value), i, block.stride,
                           block.offsetInBytes, length);
            blocks_.clear();
            return kGfxFailed;
        }
    }
    // The vertex bytes are not read yet. LoadDeferred gets them when the manager serves this
    // request; until then the object has its sizes and blocks but no data.
    manager.AddLinkRequest(this, node);
    return kGfxDeferred;
}

uint32_t oxGfxPCVertexBuffer::LoadDeferred(const oxXMBNode& node, oxGfxResourceManager&) {
    LinkRecord(node);
    // Success is judged by the device buffer and not by LinkRecord's result. An empty vertex
    // buffer needs none and counts as loaded.
    return buffer_ || length == 0 ? kGfxOk : kGfxFailed;
}

uint32_t oxGfxPCVertexBuffer::LinkRecord(const oxXMBNode& node) {
    if (length > kMaxLength) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxVertexBuffer::LinkRecord() - Length %u is too large", length);
        return 0;
    }
    const uint8_t* data = length ? ArrayBytes(node.GetChild(6), length) : nullptr;
    if (length != 0 && !data) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxVertexBuffer::LinkRecord() - Data holds fewer than %u bytes",
                       length);
        return 0;
    }
    // CreateDeviceBuffer refuses a length of 0, and a missing array has already returned above, so
    // data is not null beyond this line.
    if (&node == &oxXMBNode::Empty() || CreateDeviceBuffer() != 0) return 0;
    if (!ReplaceShadow()) return 0;
    std::memcpy(shadow_, data, length);
    pending_ = {0, length, 0};
    // The swap has to come before the upload, which would otherwise send the record's byte order
    // to the device.
    SwapVertexDataEndianness();
    Commit();
    return length;
}

// Reverses the elements of the shadow in place, block by block, as the stream declarations
// describe them. It turns the stored order into the live one and the live one back, which Export
// relies on.
uint32_t oxGfxPCVertexBuffer::SwapVertexDataEndianness() {
    if (length == 0 || !shadow_) {
        pending_.size = 0;
        return 1;
    }
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        // A block reaches to the start of the next one, or to the end of the buffer for the last:
        // with offsets 0 and 320 and a length of 480 the blocks cover 0 to 320 and 320 to 480. The
        // outer minimum keeps a wrong offset from reaching past the shadow.
        const uint32_t end = std::min(b + 1 < blocks_.size() ? blocks_[b + 1].offsetInBytes : length, length);
        // A stride of 0 would keep the loop below from advancing. A block that does not end after
        // its own start is skipped as well.
        if (block.stride == 0 || block.offsetInBytes >= end) continue;
        for (uint32_t e = 0; e < block.stream.count; ++e) {
            const uint32_t word = block.stream.words[e];
            const oxGfxElementSwap swap = oxGfxElementSwapOf(VertexElementType(word));
            if (swap.bytes == 0) continue;
            // Visits the same element in one vertex after another. With a block at 0, stride 20,
            // element offset 12 and a swap of {8, 2} it starts at bytes 12, 32, 52 and reverses
            // four pairs at each. An element that would cross the block's end is left alone, and
            // the 64-bit position cannot wrap near the top of the 32-bit range.
            for (uint64_t p = uint64_t{block.offsetInBytes} + VertexElementOffset(word);
                 p + swap.bytes <= end; p += block.stride)
                for (uint32_t u = 0; u < swap.bytes; u += swap.unit)
                    std::reverse(shadow_ + p + u, shadow_ + p + u + swap.unit);
        }
    }
    // All bytes may have changed, so the whole buffer is pending.
    pending_ = {0, length, 0};
    return 0;
}

oxGfxTypeInstance* oxGfxPCVertexBuffer::Export() {
    RegisterType();
    oxGfxTypeInstance* record = s_VertexBufferKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", kType);
    record->SetUInt64("Name", Name().value);
    record->SetUInt32("Usage", usage);
    record->SetUInt32("Pool", pool);
    record->SetUInt32("Length", length);
    // A stream or block entry that its parent refuses is still owned here and is deleted; one that
    // is accepted belongs to the parent.
    if (oxGfxTypeInstance* array = record->Field("BlockArray")) {
        for (const Block& block : blocks_) {
            oxGfxTypeInstance* entry = s_BlockKind.CreateInstance();
            if (!entry) break;
            entry->SetUInt32("OffsetInBytes", block.offsetInBytes);
            entry->SetUInt32("Stride", block.stride);
            if (oxGfxTypeInstance* stream = WriteStream(block.stream))
                if (!entry->SetFieldInstance("Stream", stream)) delete stream;
            if (!array->AppendElement(entry)) delete entry;
        }
    }
    // A buffer without data still gives a record with its sizes and blocks; the Data field stays
    // empty.
    if (length == 0 || !shadow_) {
        pending_.size = 0;
        return record;
    }
    // The record keeps the stored byte order: swap a copy back.
    std::vector<uint8_t> stored(shadow_, shadow_ + length);
    // The swap works on shadow_, so shadow_ points at the copy for that one call. It is put back
    // before the upload below and before the copy is moved into the record.
    uint8_t* live = shadow_;
    shadow_ = stored.data();
    SwapVertexDataEndianness();
    shadow_ = live;
    if (oxGfxTypeInstance* data = record->Field("Data"))
        if (oxGfxValue* value = data->Value()) value->SetUInt8Array(std::move(stored));
    pending_ = {0, length, 0};
    Commit();
    return record;
}

oxGfxResourceDescription* oxGfxPCVertexBuffer::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

// ---- Index buffers ---------------------------------------------------------------------------------------

uint32_t oxGfxPCIndexBuffer::RegisterType() {
    s_IndexBufferKind.RegisterType();
    return 5;
}

uint32_t oxGfxPCIndexBuffer::CreateDeviceBuffer() {
    IDevice* device = oxGfxResourceDevice();
    if (!device || length == 0 || buffer_) return 1;
    IIndexBuffer* created = nullptr;
    if (Failed(device->CreateIndexBuffer(length, usage, oxGfxPCDevice::ToD3DFormat(format), DevicePool(pool),
                                         &created, nullptr)) ||
        !created)
        return 1;
    buffer_ = created;
    oxGfxIndexBufferManager().Add(this);
    return 0;
}

uint32_t oxGfxPCIndexBuffer::Create(uint32_t newLength, uint32_t newUsage, uint32_t newFormat,
                                    uint32_t newPool) {
    if (buffer_ || newLength == 0) return 1;
    length = newLength;
    usage = newUsage;
    format = newFormat;
    pool = newPool;
    return CreateWithShadow();
}

uint32_t oxGfxPCIndexBuffer::CopyFromMode(const oxGfxResource* from, uint32_t mode) {
    if (!from || !from->IsA(kType) || from == this) return kGfxFailed;
    const auto& source = static_cast<const oxGfxPCIndexBuffer&>(*from);
    // The format first: the render thread may make the device buffer as soon as the copy is posted.
    const uint32_t previous = format;
    format = source.format;
    const uint32_t result = CopyBufferFrom(source, OwnsDeviceBufferInMode(mode), 1);
    // The old format comes back only if no message is queued; otherwise the render thread may
    // still be reading the field.
    if (result != kGfxOk && !CreationPosted()) format = previous;
    return result;
}

uint32_t oxGfxPCIndexBuffer::InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                              oxGfxResourceManager&) {
    return CopyFromMode(source, params ? params->words[0] : 0);
}

uint32_t oxGfxPCIndexBuffer::LockRange(void** data, uint32_t offset, uint32_t size, uint32_t flags) {
    return LockShadow(data, offset, size, flags);
}

uint32_t oxGfxPCIndexBuffer::Commit() {
    // Nothing was written under a read-only lock, so there is nothing to upload.
    if (pending_.flags & kLockReadOnly) return 0;
    return UploadPending();
}

uint32_t oxGfxPCIndexBuffer::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_IndexBufferKind);
    usage = record.UInt32(2);
    // Any answer but 1 is taken as 32-bit indices. LinkRecord may still narrow them.
    format = record.Child(3).GetBool() == 1 ? kFormat16 : kFormat32;
    pool = record.UInt32(4);
    length = record.UInt32(5);
    manager.AddLinkRequest(this, node);
    return kGfxDeferred;
}

uint32_t oxGfxPCIndexBuffer::LoadDeferred(const oxXMBNode& node, oxGfxResourceManager&) {
    LinkRecord(node);
    // Unlike a vertex buffer, an empty index buffer fails here, because no device buffer can be
    // made for it.
    return buffer_ ? kGfxOk : kGfxFailed;
}

// Brings the indices into the shadow and the device buffer. Indices of 32 bits are stored as 16
// bits when they all fit, which halves the buffer; otherwise the record's array is copied as it
// lies.
uint32_t oxGfxPCIndexBuffer::LinkRecord(const oxXMBNode& node) {
    if (length > kMaxLength) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxIndexBuffer::LinkRecord() - Length %u is too large", length);
        return 0;
    }
    if (format == kFormat32) {
        const uint32_t count = length / 4;
        const uint8_t* data = ArrayBytes(node.GetChild(6), size_t{count} * 4);
        if (count != 0 && !data) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxIndexBuffer::LinkRecord() - Data32 holds fewer than %u indices", count);
            return 0;
        }
        // A single index above 65535 keeps the whole buffer at 32 bits, and the test stops there.
        bool fits = true;
        for (uint32_t i = 0; i < count && fits; ++i) {
            uint32_t index;
            std::memcpy(&index, data + size_t{i} * 4, 4);
            fits = index <= 0xFFFF;
        }
        if (fits) {
            // Length and format change before the device buffer is made, since it is created from
            // them: 300 indices of 32 bits have length 1200 and become 600 bytes.
            length = count * 2;
            format = kFormat16;
            if (CreateDeviceBuffer() != 0) return 1;
            if (!ReplaceShadow()) return 1;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t index;
                std::memcpy(&index, data + size_t{i} * 4, 4);
                // Narrowing the number and not copying two of its bytes gives the right half
                // whatever the machine's byte order.
                const uint16_t low = static_cast<uint16_t>(index);
                std::memcpy(shadow_ + size_t{i} * 2, &low, 2);
            }
            pending_ = {0, length, 0};
            Commit();
            return 0;
        }
    }
    // Reached by 16-bit records and by 32-bit ones with an index that does not fit; the format
    // picks the array to read.
    const uint8_t* data = ArrayBytes(node.GetChild(format == kFormat16 ? 7 : 6), length);
    if (length != 0 && !data) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxIndexBuffer::LinkRecord() - %s holds fewer than %u bytes",
                       format == kFormat16 ? "Data16" : "Data32", length);
        return 0;
    }
    if (CreateDeviceBuffer() != 0) return length;
    if (!ReplaceShadow()) return length;
    std::memcpy(shadow_, data, length);
    pending_ = {0, length, 0};
    Commit();
    return length;
}

oxGfxTypeInstance* oxGfxPCIndexBuffer::Export() {
    RegisterType();
    oxGfxTypeInstance* record = s_IndexBufferKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("Usage", usage);
    record->SetUInt32("Pool", pool);
    oxGfxValue* data16 = record->Field("Data16") ? record->Field("Data16")->Value() : nullptr;
    oxGfxValue* data32 = record->Field("Data32") ? record->Field("Data32")->Value() : nullptr;
    uint32_t written = length;
    if (format == kFormat16) {
        record->SetBool("Is16Bits", true);
        // Goes up in steps of two bytes, and an odd last byte is left out.
        for (uint32_t i = 0; shadow_ && data16 && i + 2 <= length; i += 2) {
            uint16_t index;
            std::memcpy(&index, shadow_ + i, 2);
            data16->AppendUInt16(index);
        }
    } else {
        const uint32_t count = length / 4;
        // The same test as in LinkRecord: the indices are looked through once before any is
        // written, because the flag and the choice of array depend on all of them.
        bool fits = true;
        for (uint32_t i = 0; shadow_ && i < count && fits; ++i) {
            uint32_t index;
            std::memcpy(&index, shadow_ + size_t{i} * 4, 4);
            fits = index <= 0xFFFF;
        }
        // The flag has to agree with the array filled below, because loading picks Data16 or
        // Data32 by it.
        record->SetBool("Is16Bits", fits);
        for (uint32_t i = 0; shadow_ && i < count; ++i) {
            uint32_t index;
            std::memcpy(&index, shadow_ + size_t{i} * 4, 4);
            if (fits && data16) data16->AppendUInt16(static_cast<uint16_t>(index));
            if (!fits && data32) data32->AppendUInt32(index);
        }
        // The record holds the narrowed indices; the buffer itself stays as it is.
        if (fits) written = count * 2;
    }
    record->SetUInt32("Length", written);
    pending_ = {0, length, 0};
    Commit();
    return record;
}

oxGfxResourceDescription* oxGfxPCIndexBuffer::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

oxGfxManager& oxGfxVertexBufferManager() {
    // Made on the first call, so the manager exists before the first buffer adds itself, whatever
    // the order in which sources are initialised.
    static oxGfxManager manager(MemoryOrderFourCC("VBMN"));
    return manager;
}

oxGfxManager& oxGfxIndexBufferManager() {
    static oxGfxManager manager(MemoryOrderFourCC("IBMN"));
    return manager;
}

uint32_t oxGfxBufferCreationListener::HandleMessage(oxGfxMessage* message) {
    if (!message) return 4;
    if (message->Type() != kGfxMsgCreateBuffer) return 0;
    auto* request = static_cast<oxGfxCreateBufferMessage*>(message);
    // A message of the other kind is left to the listener of that kind, with 0 as the result.
    if (request->kind != kind_ || !request->object) return 0;
    // The creation's own failure stays with the buffer (it has no device buffer); the message is handled.
    auto* resource = static_cast<oxGfxResource*>(request->object);
    // Kind and actual type must agree before the cast. The posting is not ended here: that is the
    // work of the message's done callback.
    if (kind_ == 0 && resource->IsA(oxGfxPCVertexBuffer::kType))
        static_cast<oxGfxPCVertexBuffer*>(resource)->CreatePosted();
    if (kind_ == 1 && resource->IsA(oxGfxPCIndexBuffer::kType))
        static_cast<oxGfxPCIndexBuffer*>(resource)->CreatePosted();
    return 0;
}

// ---- Shader records --------------------------------------------------------------------------------------

void oxGfxRegisterShaderType() {
    s_ShaderKind.RegisterType();
}

// Gives an empty vector when the code is missing, is not an array, or has fewer bytes than its
// count claims, so callers test for emptiness.
std::vector<uint32_t> oxGfxReadShaderCode(const oxXMBNode& node) {
    oxGfxRecordReader record(node, s_ShaderKind);
    const oxXMBNode code = record.Child(2);
    std::vector<uint32_t> words;
    if (code.IsArray()) {
        const int32_t count = code.GetArraySize();
        const uint8_t* bytes = count > 0 ? code.GetDataBytes(size_t(count) * 4) : nullptr;
        if (bytes) {
            words.resize(size_t(count));
            // The record's bytes need not be aligned for 32-bit access, so they are copied and not
            // read in place.
            std::memcpy(words.data(), bytes, words.size() * 4);
        }
    }
    return words;
}

oxGfxTypeInstance* oxGfxWriteShaderRecord(const uint32_t* words, uint32_t count) {
    // Done on each write, so callers need not register the type beforehand.
    oxGfxRegisterShaderType();
    oxGfxTypeInstance* record = s_ShaderKind.CreateInstance();
    if (!record) return nullptr;
    if (oxGfxTypeInstance* code = record->Field("Code"))
        if (oxGfxValue* value = code->Value())
            value->SetUInt32Array(std::vector<uint32_t>(words, words + count));
    return record;
}
