#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace qg {

// Memory for many small objects of one size, carved out of large slabs: no allocator
// header and no rounding up per object, and freed objects are taken again first. The
// slabs are given back once no object of the pool is left.
template <size_t Size, size_t Align>
class NodePool {
  public:
    static NodePool& instance() {
        // Never destroyed: objects of static lifetime may give their memory back after exit began.
        static auto* pool = new NodePool;
        return *pool;
    }

    void* take() {
        std::lock_guard lock(mutex_);
        ++live_;
        if (free_) {
            auto* at = free_;
            free_ = free_->next;
            return at;
        }
        if (slabs_.empty() || used_ == perSlab) {
            slabs_.push_back(std::make_unique<Slot[]>(perSlab));
            used_ = 0;
        }
        return &slabs_.back()[used_++];
    }
    void give(void* at) {
        std::lock_guard lock(mutex_);
        if (--live_ == 0) {
            slabs_.clear();
            free_ = nullptr;
            return;
        }
        auto* slot = static_cast<Slot*>(at);
        slot->next = free_;
        free_ = slot;
    }

  private:
    union Slot {
        Slot* next;
        alignas(Align) std::byte bytes[Size];
    };
    static constexpr size_t perSlab = (size_t(64) << 10) / sizeof(Slot);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot[]>> slabs_;
    size_t used_ = 0;  // of the last slab
    Slot* free_ = nullptr;
    size_t live_ = 0;
};

// An allocator that takes single objects from the NodePool of their size (the nodes of a
// list); any other request goes to the heap. All of them are equal, so lists using it
// splice into each other. AddressSanitizer builds take each node from the heap, where
// its checks see it.
template <class T>
class PoolAllocator {
  public:
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}

    T* allocate(size_t n) {
        if (!pooled || n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(NodePool<sizeof(T), alignof(T)>::instance().take());
    }
    void deallocate(T* at, size_t n) {
        if (!pooled || n != 1) return std::allocator<T>().deallocate(at, n);
        NodePool<sizeof(T), alignof(T)>::instance().give(at);
    }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }

  private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool pooled = false;
#else
    static constexpr bool pooled = true;
#endif
};

}  // namespace qg
