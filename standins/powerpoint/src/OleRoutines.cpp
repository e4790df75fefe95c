#include "tavit/standins/powerpoint/OleRoutines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sanitizer/asan_interface.h>

namespace tavit::standins::powerpoint {
namespace {

// SysFreeString tells a live BSTR from anything else (a BSTR freed before, a pointer the host never handed
// out) by an index of the live ones, never by reading memory behind the pointer: a freed block may be the
// C heap's again, or someone else's. A freed block is held back from the heap, so that the heap cannot hand
// its address to a new BSTR meanwhile; the host reuses it itself for a new BSTR of its size class, but only
// after kQuarantined later frees of that class in its shard. A second free is told for certain through those
// frees (and always for the last one), unless the shard holds more than kHeldBytes.
//
// The index is split into shards by address, each with its own lock, so that threads freeing strings
// seldom wait for one another.
constexpr std::size_t kShards = 16;
constexpr std::size_t kQuarantined = 16;
constexpr std::size_t kHeldPerClass = 2 * kQuarantined;
constexpr std::size_t kHeldBytes = 256 * 1024;
// Blocks are allocated in classes kClassBytes apart; those of the first kReusedClasses classes are reused,
// a larger one is held all the same but then goes back to the heap.
constexpr std::size_t kClassBytes = 16;
constexpr std::size_t kReusedClasses = 32;
constexpr std::size_t kLargeClass = kReusedClasses;

// A BSTR's address as the index keeps it: multiplied by an odd number (Fibonacci hashing), which maps
// addresses one to one and 0 to 0. The top bits choose the shard, the bits below them the slot in the
// shard's table. The index holds no pointer to a BSTR, so that a leak checker still reports one never freed.
std::uint64_t KeyOf(BSTR text) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text)) * 0x9E3779B97F4A7C15ULL;
}

// The keys of a shard's live BSTRs: an open-addressed table (0 marks an empty slot) with linear probing,
// deletion shifting later entries back so that no slot needs a tombstone. Never freed: BSTRs may be freed
// while the process exits.
class LiveSet {
  public:
    std::size_t size() const { return size_; }

    // False when the table could not grow.
    bool insert(std::uint64_t key) {
        if ((size_ + 1) * 2 > capacity() && !grow())
            return false;
        std::size_t slot = home(key);
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask_;
        slots_[slot] = key;
        ++size_;
        return true;
    }

    // False when the key is not in the set.
    bool erase(std::uint64_t key) {
        if (size_ == 0)
            return false;
        std::size_t slot = home(key);
        while (slots_[slot] != key) {
            if (slots_[slot] == 0)
                return false;
            slot = (slot + 1) & mask_;
        }
        // Move back every later entry of the run that the empty slot would cut off from its home slot.
        std::size_t hole = slot;
        for (std::size_t next = (hole + 1) & mask_; slots_[next] != 0; next = (next + 1) & mask_) {
            const std::size_t wanted = home(slots_[next]);
            const bool staysPut =
                hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
            if (staysPut)
                continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = 0;
        --size_;
        return true;
    }

  private:
    std::size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

    std::size_t home(std::uint64_t key) const { return static_cast<std::size_t>((key << 4) >> shift_); }

    bool grow() {
        const std::size_t oldCapacity = capacity();
        const std::size_t newCapacity = oldCapacity ? 2 * oldCapacity : 64;
        auto* newSlots = static_cast<std::uint64_t*>(std::calloc(newCapacity, sizeof(std::uint64_t)));
        if (!newSlots)
            return false;
        std::uint64_t* oldSlots = slots_;
        slots_ = newSlots;
        mask_ = newCapacity - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(newCapacity));
        size_ = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (oldSlots[i] != 0)
                insert(oldSlots[i]);
        std::free(oldSlots);
        return true;
    }

    std::uint64_t* slots_ = nullptr;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t size_ = 0;
};

// The length in bytes, just before the text.
std::uint32_t* Header(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(text) - 1;
}

BSTR CharsOf(std::uint32_t* block) {
    return reinterpret_cast<BSTR>(block + 1);
}

std::size_t BlockBytes(std::size_t textBytes) {
    return sizeof(std::uint32_t) + textBytes + sizeof(OLECHAR);
}

std::size_t ClassOf(std::size_t blockBytes) {
    return std::min((blockBytes - 1) / kClassBytes, kLargeClass);
}

// What the heap was asked for, for a block of blockBytes: the whole class where the block may be reused.
std::size_t AllocatedBytes(std::size_t blockBytes) {
    const std::size_t sizeClass = ClassOf(blockBytes);
    return sizeClass == kLargeClass ? blockBytes : (sizeClass + 1) * kClassBytes;
}

// A shard's freed blocks, by size class, each class oldest first; still allocated from the C heap's view,
// so their length is still there to read. A class's oldest goes back to the heap when it holds
// kHeldPerClass, and while the shard holds more than kHeldBytes; the newest of a class is always held.
// AddressSanitizer, which sees no free, is told that a held block must not be touched.
class HeldBlocks {
  public:
    void hold(std::uint32_t* block) {
        const std::size_t bytes = AllocatedBytes(BlockBytes(*block));
        Ring& ring = rings_[ClassOf(BlockBytes(*block))];
        if (ring.count == kHeldPerClass)
            release(ring.pop());
        ASAN_POISON_MEMORY_REGION(block, bytes);
        ring.push(block);
        bytes_ += bytes;
        while (bytes_ > kHeldBytes && ring.count > 1)
            release(ring.pop());
    }

    // The oldest block of a reused class once kQuarantined newer ones are held after it, else null.
    std::uint32_t* reuse(std::size_t sizeClass) {
        Ring& ring = rings_[sizeClass];
        if (ring.count <= kQuarantined)
            return nullptr;
        bytes_ -= (sizeClass + 1) * kClassBytes;
        return ring.pop();
    }

  private:
    struct Ring {
        void push(std::uint32_t* block) {
            blocks[(first + count) % kHeldPerClass] = block;
            ++count;
        }
        std::uint32_t* pop() {
            std::uint32_t* oldest = blocks[first];
            first = (first + 1) % kHeldPerClass;
            --count;
            return oldest;
        }

        std::uint32_t* blocks[kHeldPerClass] = {};
        std::size_t first = 0;
        std::size_t count = 0;
    };

    void release(std::uint32_t* block) {
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(std::uint32_t));
        const std::size_t bytes = AllocatedBytes(BlockBytes(*block));
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        bytes_ -= bytes;
        std::free(block);
    }

    Ring rings_[kLargeClass + 1];
    std::size_t bytes_ = 0;
};

struct alignas(64) Shard {
    std::mutex mutex;
    LiveSet live;
    HeldBlocks held;
};

// Trivially destroyed: nothing is torn down while threads may still free BSTRs at exit.
constinit Shard g_shards[kShards];

Shard& ShardOf(std::uint64_t key) {
    return g_shards[key >> 60];
}

// The shard a thread takes a held block from next: each in turn, as frees spread over them by address.
std::size_t NextShard() {
    thread_local std::size_t next = 0;
    return next++ % kShards;
}

BSTR Allocate(const OLECHAR* text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    const std::size_t blockBytes = BlockBytes(bytes);
    std::uint32_t* block = nullptr;
    if (ClassOf(blockBytes) != kLargeClass) {
        // A held block's address belongs to the shard that holds it: the index takes it under the same lock.
        Shard& shard = g_shards[NextShard()];
        std::unique_lock lock(shard.mutex);
        block = shard.held.reuse(ClassOf(blockBytes));
        if (block && !shard.live.insert(KeyOf(CharsOf(block)))) {
            lock.unlock();
            std::free(block);
            return nullptr;
        }
    }
    if (!block) {
        block = static_cast<std::uint32_t*>(std::malloc(AllocatedBytes(blockBytes)));
        if (!block)
            return nullptr;
        const std::uint64_t key = KeyOf(CharsOf(block));
        Shard& shard = ShardOf(key);
        std::unique_lock lock(shard.mutex);
        if (!shard.live.insert(key)) {
            lock.unlock();
            std::free(block);
            return nullptr;
        }
    }
    // The rest of the class is no part of the string.
    ASAN_UNPOISON_MEMORY_REGION(block, blockBytes);
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(block) + blockBytes,
                              AllocatedBytes(blockBytes) - blockBytes);
    block[0] = static_cast<std::uint32_t>(bytes);
    BSTR chars = CharsOf(block);
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[length] = 0;
    return chars;
}

}  // namespace

std::size_t LiveBstrCount() {
    std::size_t count = 0;
    for (Shard& shard : g_shards) {
        std::lock_guard lock(shard.mutex);
        count += shard.live.size();
    }
    return count;
}

HRESULT ClearVariant(VARIANT* variant) {
    if (!variant)
        return E_INVALIDARG;
    switch (variant->vt) {
        case VT_BSTR:
            ::SysFreeString(variant->bstrVal);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (variant->punkVal)
                variant->punkVal->Release();
            break;
        default:
            break;  // by-reference values and plain values own nothing
    }
    std::memset(variant, 0, sizeof *variant);
    variant->vt = VT_EMPTY;
    return S_OK;
}

}  // namespace tavit::standins::powerpoint

using namespace tavit::standins::powerpoint;

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return Allocate(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return Allocate(text, length);
}

void SysFreeString(BSTR text) {
    if (!text)
        return;
    const std::uint64_t key = KeyOf(text);
    Shard& shard = ShardOf(key);
    std::lock_guard lock(shard.mutex);
    if (!shard.live.erase(key)) {
        // The host's allocator would corrupt its heap here and crash later, far from the cause.
        std::fprintf(stderr, "SysFreeString: %p is not a live BSTR (freed twice, or never allocated)\n",
                     static_cast<void*>(text));
        std::abort();
    }
    shard.held.hold(Header(text));
}

UINT SysStringByteLen(BSTR text) {
    return text ? *Header(text) : 0;
}

UINT SysStringLen(BSTR text) {
    return text ? *Header(text) / sizeof(OLECHAR) : 0;
}

void VariantInit(VARIANT* variant) {
    if (!variant)
        return;
    std::memset(variant, 0, sizeof *variant);
    variant->vt = VT_EMPTY;
}

#ifndef TAVIT_HOST_WITHOUT_VARIANT_CLEAR
HRESULT VariantClear(VARIANT* variant) {
    return ClearVariant(variant);
}
#endif
