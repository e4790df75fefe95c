#include "tavit/standins/powerpoint/OleRoutines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tavit::standins::powerpoint {
namespace {

// SysFreeString tells a live BSTR from anything else (a BSTR freed before, a pointer the host never handed
// out) by an index of the live ones, never by reading memory behind the pointer: a freed block may be the
// C heap's again, or someone else's. A freed block is held back before it goes back to the heap, so that the
// heap cannot hand its address to a new BSTR meanwhile: a second free is told for certain while the block is
// held, through the last kHeldBlocks frees of its shard (and always for the last one).
//
// The index is split into shards by address, each with its own lock, so that threads freeing strings
// seldom wait for one another.
constexpr std::size_t kShards = 16;
constexpr std::size_t kHeldBlocks = 64;
constexpr std::size_t kHeldBytes = 256 * 1024;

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

// A shard's freed blocks, oldest first, still allocated from the C heap's view. The oldest goes back to the
// heap once more than kHeldBlocks, or more than kHeldBytes, are held; the newest is always held.
class HeldBlocks {
  public:
    void hold(void* block, std::size_t bytes) {
        while (count_ == kHeldBlocks || (count_ > 0 && bytes_ + bytes > kHeldBytes))
            release_oldest();
        blocks_[(first_ + count_) % kHeldBlocks] = {block, bytes};
        ++count_;
        bytes_ += bytes;
    }

  private:
    struct Block {
        void* block = nullptr;
        std::size_t bytes = 0;
    };

    void release_oldest() {
        Block& oldest = blocks_[first_];
        std::free(oldest.block);
        bytes_ -= oldest.bytes;
        oldest = {};
        first_ = (first_ + 1) % kHeldBlocks;
        --count_;
    }

    Block blocks_[kHeldBlocks];
    std::size_t first_ = 0;
    std::size_t count_ = 0;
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

// The length in bytes, just before the text.
std::uint32_t* Header(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(text) - 1;
}

std::size_t BlockBytes(std::size_t textBytes) {
    return sizeof(std::uint32_t) + textBytes + sizeof(OLECHAR);
}

BSTR Allocate(const OLECHAR* text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint32_t*>(std::malloc(BlockBytes(bytes)));
    if (!block)
        return nullptr;
    block[0] = static_cast<std::uint32_t>(bytes);
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[length] = 0;
    const std::uint64_t key = KeyOf(chars);
    Shard& shard = ShardOf(key);
    std::unique_lock lock(shard.mutex);
    if (!shard.live.insert(key)) {
        lock.unlock();
        std::free(block);
        return nullptr;
    }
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
    std::uint32_t* header = Header(text);
    shard.held.hold(header, BlockBytes(*header));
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
