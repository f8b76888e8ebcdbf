#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// A FIFO ring between threads. push never blocks (the ring doubles when full); pop blocks while
// the ring is empty. After a burst the ring halves again as it drains, never below its initial
// capacity.
template <class T> class Channel {
public:
    explicit Channel(size_t initial_capacity = 16)
        : initial_(initial_capacity ? initial_capacity : 1), ring_(initial_) {}

    void push(const T& element) {
        {
            std::lock_guard guard(mutex_);
            if(count_ == ring_.size())
                resize(ring_.size() * 2);
            ring_[tail_] = element;
            tail_ = (tail_ + 1) % ring_.size();
            count_++;
        }
        cond_.notify_all();
    }

    T pop() {
        std::unique_lock guard(mutex_);
        cond_.wait(guard, [this] { return count_ > 0; });
        return take();
    }

    // Pops only when an element is waiting.
    bool try_pop(T& out) {
        std::lock_guard guard(mutex_);
        if(count_ == 0)
            return false;
        out = take();
        return true;
    }

    // Pops, waiting at most `timeout` for an element.
    template <class Rep, class Period> bool pop_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock guard(mutex_);
        if(!cond_.wait_for(guard, timeout, [this] { return count_ > 0; }))
            return false;
        out = take();
        return true;
    }

    // Drops every waiting element and wakes the waiters.
    void clear() {
        {
            std::lock_guard guard(mutex_);
            std::vector<T>(initial_).swap(ring_);
            head_ = tail_ = count_ = 0;
        }
        cond_.notify_all();
    }

    size_t count() {
        std::lock_guard guard(mutex_);
        return count_;
    }
    size_t capacity() {
        std::lock_guard guard(mutex_);
        return ring_.size();
    }

private:
    T take() {
        T out = std::move(ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
        count_--;
        size_t cap = ring_.size();
        if(cap / 2 >= initial_ && cap / 4 >= count_)
            resize(cap / 2);
        cond_.notify_all();
        return out;
    }

    // Lays the live elements out from index 0 of a ring of the new size.
    void resize(size_t capacity) {
        std::vector<T> next(capacity);
        for(size_t i = 0; i < count_; i++)
            next[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_.swap(next);
        head_ = 0;
        tail_ = count_ % capacity;
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    size_t initial_;
    std::vector<T> ring_;
    size_t head_ = 0, tail_ = 0, count_ = 0;
};
