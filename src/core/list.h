#pragma once
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

// A growable array that grows in steps of 64 elements.
template <class T> struct List {
    std::vector<T> items;

    size_t count() const { return items.size(); }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    void add(const T& element) {
        if(items.size() == items.capacity()) {
            // `element` may live in `items`; copy it before the storage moves.
            T copy(element);
            items.reserve(items.capacity() + 64);
            items.push_back(std::move(copy));
            return;
        }
        items.push_back(element);
    }
    void clear() {
        items.clear();
        items.shrink_to_fit();
        items.reserve(64);
    }
};

// An unordered array shared between threads. add() locks by itself; walks and remove() happen
// with the mutex held by the caller (lock()).
template <class T> class LockedList {
public:
    LockedList() = default;
    explicit LockedList(size_t capacity) { items_.reserve(capacity); }
    // A record holding the list is reset by assigning a fresh one: the items move under both locks.
    LockedList(LockedList&& other) {
        std::lock_guard guard(other.mutex_);
        items_ = std::move(other.items_);
    }
    LockedList& operator=(LockedList&& other) {
        if(this != &other) {
            std::scoped_lock guard(mutex_, other.mutex_);
            items_ = std::move(other.items_);
        }
        return *this;
    }
    // Same items in the same order; takes both locks.
    bool operator==(const LockedList& other) const {
        if(this == &other)
            return true;
        std::scoped_lock guard(mutex_, other.mutex_);
        return items_ == other.items_;
    }

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    void add(const T& element) {
        std::lock_guard guard(mutex_);
        if(items_.size() == items_.capacity())
            items_.reserve(items_.capacity() ? items_.capacity() * 2 : 1);
        items_.push_back(element);
    }
    // Adds only while fewer than `limit` elements are held; true when it added.
    bool add_below(const T& element, size_t limit) {
        std::lock_guard guard(mutex_);
        if(items_.size() >= limit)
            return false;
        if(items_.size() == items_.capacity())
            items_.reserve(items_.capacity() ? items_.capacity() * 2 : 1);
        items_.push_back(element);
        return true;
    }
    // Caller holds the lock. The last element takes the removed one's place; order is not kept,
    // so a walk that removes must look at the same index again.
    void remove(size_t index) {
        if(index + 1 != items_.size())
            items_[index] = std::move(items_.back());
        items_.pop_back();
    }
    // Caller holds the lock for these.
    size_t count() const { return items_.size(); }
    size_t capacity() const { return items_.capacity(); }
    T& operator[](size_t i) { return items_[i]; }
    void clear() { items_.clear(); }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};
