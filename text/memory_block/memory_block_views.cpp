// text/memory_block/memory_block_views.cpp
//
// The bookkeeping of shared bytes: one record for each owned allocation that
// windows look into, keyed by its first byte, and the record each such
// window looks into. Records live while their owner or a window holds them.
// The maps are never destroyed, so that a block finalised while the process
// ends still finds them. No lock: threads are cooperative.
#include "text/memory_block/memory_block_views.h"

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <cstdlib>
#include <map>

namespace {

struct SharedBytes {
    uint8_t* data;
    int32_t size;
    MemoryBlockObject* owner;   // nil once the owner has let go
    int32_t windows;
};

std::map<uint8_t const*, SharedBytes*>& shared_by_data()
{
    static auto* s_map = new std::map<uint8_t const*, SharedBytes*>;
    return *s_map;
}

std::map<MemoryBlockObject const*, SharedBytes*>& window_views()
{
    static auto* s_map = new std::map<MemoryBlockObject const*, SharedBytes*>;
    return *s_map;
}

bool contains(uint8_t const* data, int32_t size, uint8_t const* pointer)
{
    return data && pointer >= data && pointer <= data + size;
}

// The shared record whose bytes hold the pointer (its end included).
SharedBytes* shared_holding(uint8_t const* pointer)
{
    auto& map = shared_by_data();
    auto after = map.upper_bound(pointer);
    if (after == map.begin())
        return nullptr;
    SharedBytes* bytes = std::prev(after)->second;
    return contains(bytes->data, bytes->size, pointer) ? bytes : nullptr;
}

// A live owned block whose bytes hold the pointer.
MemoryBlockObject* owner_holding(uint8_t const* pointer)
{
    RuntimeClass* memoryBlock = LookupObjectDefinition(MemoryBlockDefinition());
    for (RuntimeObject* object = RuntimeFirstLiveObject(); object; object = object->next) {
        if (!RuntimeObjectIsa(object, memoryBlock))
            continue;
        auto* block = reinterpret_cast<MemoryBlockObject*>(object);
        if (block->sizeKnown && block->size > 0 && contains(block->data, block->size, pointer))
            return block;
    }
    return nullptr;
}

void forget_if_unheld(SharedBytes* bytes)
{
    if (bytes->windows > 0)
        return;
    shared_by_data().erase(bytes->data);
    if (bytes->owner)
        bytes->owner->viewState = kBytesPlain;
    else
        std::free(bytes->data);
    delete bytes;
}

} // namespace

void MemoryBlockReleaseBytes(MemoryBlockObject* block)
{
    if (block->viewState == kBytesSharedWindow) {
        auto& views = window_views();
        auto found = views.find(block);
        if (found != views.end()) {
            SharedBytes* bytes = found->second;
            views.erase(found);
            --bytes->windows;
            forget_if_unheld(bytes);
        }
    } else if (block->viewState == kBytesSharedOwner) {
        SharedBytes* bytes = shared_by_data().at(block->data);
        bytes->owner = nullptr;   // the windows keep the bytes
    } else if (block->sizeKnown && block->data) {
        std::free(block->data);
    }
    block->viewState = kBytesPlain;
    block->data = nullptr;
    block->size = 0;
}

void MemoryBlockAttachWindow(MemoryBlockObject* window)
{
    SharedBytes* bytes = shared_holding(window->data);
    if (!bytes) {
        MemoryBlockObject* owner = owner_holding(window->data);
        if (!owner)
            return;   // foreign memory
        bytes = new SharedBytes { owner->data, owner->size, owner, 0 };
        shared_by_data()[owner->data] = bytes;
        owner->viewState = kBytesSharedOwner;
    }
    ++bytes->windows;
    window_views()[window] = bytes;
    window->viewState = kBytesSharedWindow;
}

int64_t MemoryBlockSharedBytesFrom(MemoryBlockObject const* window, int32_t offset)
{
    SharedBytes const* bytes = window_views().at(window);
    int64_t position = int64_t(window->data - bytes->data) + offset;
    return position < 0 ? -1 : bytes->size - position;
}
