#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace qg {

// A sequence kept in chunks of slots, added to at its end, whose elements keep their
// place (a position, counted from the first element ever added) until `compact`: no
// allocation and no links per element. Removing an element leaves its slot empty
// (`T::vacate`, `T::vacant`); the slots emptied at the start are given back a chunk at a
// time, and `compact` closes the gaps elsewhere. Iteration skips the empty slots.
// T must be default-constructible and movable, and `vacant` of a default one is false.
template <class T, size_t PerChunk = 1024>
class SlotArray {
  public:
    using Position = size_t;

    template <class Value>
    class Iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        Value& operator*() const { return array_->at(at_); }
        Value* operator->() const { return &array_->at(at_); }
        Iterator& operator++() {
            do ++at_;
            while (at_ < array_->end_ && array_->at(at_).vacant());
            return *this;
        }
        Iterator operator++(int) {
            auto was = *this;
            ++*this;
            return was;
        }
        Iterator& operator--() {
            do --at_;
            while (at_ > array_->begin_ && array_->at(at_).vacant());
            return *this;
        }
        Iterator operator--(int) {
            auto was = *this;
            --*this;
            return was;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        Position position() const { return at_; }
        operator Iterator<const Value>() const { return {array_, at_}; }

      private:
        friend class SlotArray;
        template <class>
        friend class Iterator;
        using Array = std::conditional_t<std::is_const_v<Value>, const SlotArray, SlotArray>;
        Iterator(Array* array, Position at) : array_(array), at_(at) {}
        Array* array_ = nullptr;
        Position at_ = 0;
    };
    using iterator = Iterator<T>;
    using const_iterator = Iterator<const T>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SlotArray() = default;
    SlotArray(SlotArray&& other) noexcept { *this = std::move(other); }
    SlotArray& operator=(SlotArray&& other) noexcept {
        chunks_ = std::move(other.chunks_);
        base_ = other.base_;
        begin_ = other.begin_;
        end_ = other.end_;
        size_ = other.size_;
        other.chunks_.clear();
        other.base_ = other.begin_ = other.end_ = other.size_ = 0;
        return *this;
    }

    iterator begin() { return {this, begin_}; }
    iterator end() { return {this, end_}; }
    const_iterator begin() const { return {this, begin_}; }
    const_iterator end() const { return {this, end_}; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& back() { return at(end_ - 1); }
    const T& back() const { return at(end_ - 1); }
    // The slots in use and emptied between the first element and the last.
    size_t span() const { return end_ - begin_; }

    // The element at a position it was given; it must still be there.
    T& at(Position at) { return chunks_[(at - base_) / PerChunk][(at - base_) % PerChunk]; }
    const T& at(Position at) const { return chunks_[(at - base_) / PerChunk][(at - base_) % PerChunk]; }
    iterator iteratorAt(Position at) { return {this, at}; }

    void push_back(T value) {
        if (end_ - base_ == chunks_.size() * PerChunk) chunks_.push_back(std::make_unique<T[]>(PerChunk));
        at(end_) = std::move(value);
        ++end_;
        ++size_;
    }
    // Empties the element's slot; the iterator to the element after it.
    iterator erase(iterator element) {
        Position position = element.at_;
        at(position).vacate();
        --size_;
        if (size_ == 0) {
            clear();
            return end();
        }
        if (position + 1 == end_) {
            // The slots emptied at the end are taken again.
            while (at(end_ - 1).vacant()) --end_;
            return end();
        }
        ++element;
        if (position == begin_) {
            begin_ = element.at_;
            while (begin_ - base_ >= PerChunk) {
                chunks_.erase(chunks_.begin());
                base_ += PerChunk;
            }
        }
        return element;
    }
    void clear() {
        chunks_.clear();
        base_ = begin_ = end_ = size_ = 0;
    }
    // Closes the gaps: the elements take the positions from 0 on, in order. `moved` is
    // told each element's old and new position.
    template <class Moved>
    void compact(const Moved& moved) {
        SlotArray packed;
        for (auto it = begin(); it != end(); ++it) {
            moved(it.at_, packed.end_);
            packed.push_back(std::move(*it));
        }
        *this = std::move(packed);
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    Position base_ = 0;   // of the first chunk's first slot
    Position begin_ = 0;  // of the first element
    Position end_ = 0;    // after the last element
    size_t size_ = 0;
};

}  // namespace qg
