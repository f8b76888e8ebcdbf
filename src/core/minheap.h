/*
 * Keeps items in a vector laid out as a binary tree, where the children of index i sit at 2i+1 and
 * 2i+2 and no child has a lower low byte than its parent. The upper 24 bits travel along unseen:
 * 0x0203 pops before 0x0105 because 3 is less than 5. Items with equal low bytes come out in no
 * promised order.
 */
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

// A binary heap of 32-bit items ordered by their lowest byte only.
class MinHeap {
public:
    size_t count() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    void push(uint32_t item) {
        if(items_.size() == items_.capacity())
            items_.reserve(items_.capacity() ? items_.capacity() * 2 : 16);
        items_.push_back(item);
        size_t i = items_.size() - 1;
        while(i > 0) {
            size_t parent = (i - 1) / 2;
            if(low(items_[i]) >= low(items_[parent]))
                break;
            std::swap(items_[i], items_[parent]);
            i = parent;
        }
    }

    // Caller checks that the heap is not empty.
    uint32_t pop() {
        uint32_t root = items_[0];
        // The last item fills the root to keep the array gapless, then sinks below any smaller
        // child.
        items_[0] = items_.back();
        items_.pop_back();
        size_t i = 0, n = items_.size();
        for(;;) {
            size_t l = 2 * i + 1, r = l + 1;
            if(l >= n)
                break;
            size_t c = (r < n && low(items_[r]) < low(items_[l])) ? r : l;
            if(low(items_[c]) >= low(items_[i]))
                break;
            std::swap(items_[i], items_[c]);
            i = c;
        }
        return root;
    }

private:
    static uint32_t low(uint32_t v) { return v & 0xFF; }
    std::vector<uint32_t> items_;
};
