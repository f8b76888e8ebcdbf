/*
 * Stores values by fixed-size key in buckets of singly linked nodes, each node owned by the
 * pointer before it. Lookups, inserts and removals hash the key, take the bucket by modulo and
 * walk its chain comparing raw bytes. put() may enlarge the table and remove() may shrink it; both
 * go through rehash(), which relinks the nodes without copying them, so a pointer from get() holds
 * until its entry is removed or the map is cleared. The map does no locking of its own.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// djb2 with XOR over signed bytes, wrapping in 32 bits.
inline uint32_t hashmap_hash_bytes(const void* key, size_t size) {
    // The explicit signed type gives the same hash whether or not plain char is signed: byte 0xFF
    // enters as 0xFFFFFFFF and flips all 32 bits. A size of 0 yields 5381.
    const signed char* p = static_cast<const signed char*>(key);
    uint32_t hash = 5381;
    for(size_t i = 0; i < size; i++)
        hash = (hash * 33) ^ (uint32_t)(int32_t)p[i];
    return hash;
}

// Each step can be undone (a shifted XOR, or a multiplication by an odd number modulo 2^32), so
// different inputs never share a result; 0 stays 0.
inline uint32_t hashmap_hash_int(uint32_t x) {
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    return x;
}

// A chained hash map with fixed-size keys. The table doubles when it holds as many entries as
// buckets and drops back to 8 buckets when it empties.
template <class K, class V> class HashMap {
    // Padding inside K counts in both the hash and the comparison, so a key struct with padding
    // must have it filled consistently.
    static_assert(std::is_trivially_copyable_v<K>, "keys are compared as bytes");

public:
    using HashFn = uint32_t (*)(const K&);

    explicit HashMap(size_t bucket_count = 16, HashFn hash = nullptr)
        : hash_(hash), buckets_(bucket_count ? bucket_count : 8) {}

    size_t count() const { return count_; }
    size_t bucket_count() const { return buckets_.size(); }

    void put(const K& key, const V& value) {
        // Growth comes before the bucket is chosen, as rehash() replaces the array `head` refers
        // into. With 16 buckets and 16 entries the next put() makes 32, even if it only overwrites
        // a value.
        if(count_ == buckets_.size())
            rehash(buckets_.size() * 2);
        auto& head = buckets_[bucket_of(key)];
        for(Node* n = head.get(); n; n = n->next.get()) {
            if(same(n->key, key)) {
                n->value = value;
                return;
            }
        }
        auto node = std::make_unique<Node>(Node{key, value, std::move(head)});
        head = std::move(node);
        count_++;
    }

    V* get(const K& key) {
        for(Node* n = buckets_[bucket_of(key)].get(); n; n = n->next.get())
            if(same(n->key, key))
                return &n->value;
        return nullptr;
    }

    bool remove(const K& key) {
        // `link` points at the owning pointer itself, so the first node and a later one are
        // unlinked the same way.
        std::unique_ptr<Node>* link = &buckets_[bucket_of(key)];
        while(*link) {
            if(same((*link)->key, key)) {
                *link = std::move((*link)->next);
                count_--;
                if(count_ == 0)
                    rehash(0);
                return true;
            }
            link = &(*link)->next;
        }
        return false;
    }

    void rehash(size_t bucket_count) {
        size_t target = bucket_count;
        // Requests below 8 mean 8, but only ever to shrink: rehash(0) turns 32 buckets into 8 and
        // leaves a table of 4 alone.
        if(bucket_count <= 7) {
            if(buckets_.size() <= 8)
                return;
            target = 8;
        }
        std::vector<std::unique_ptr<Node>> next(target);
        for(auto& head : buckets_) {
            while(head) {
                std::unique_ptr<Node> n = std::move(head);
                head = std::move(n->next);
                size_t b = hash_of(n->key) % target;
                n->next = std::move(next[b]);
                next[b] = std::move(n);
            }
        }
        buckets_.swap(next);
    }

    // Frees node by node, since destroying a long chain through its head would recurse once per
    // node. The bucket count stays as it is.
    void clear() {
        for(auto& head : buckets_)
            while(head)
                head = std::move(head->next);
        count_ = 0;
    }

    // Visits every entry; f(key, value).
    template <class F> void for_each(F&& f) {
        // `f` must not add or remove entries, because the walk reads the node's link after the
        // call, nor change the key, which would leave the entry in the wrong bucket.
        for(auto& head : buckets_)
            for(Node* n = head.get(); n; n = n->next.get())
                f(n->key, n->value);
    }

    ~HashMap() { clear(); }
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    HashMap(HashMap&& other) noexcept
        : hash_(other.hash_), buckets_(std::move(other.buckets_)), count_(std::exchange(other.count_, 0)) {}
    // The old entries are dropped one by one, as clear() does, not down a recursion of the chain.
    HashMap& operator=(HashMap&& other) noexcept {
        if(this != &other) {
            clear();
            hash_ = other.hash_;
            buckets_ = std::move(other.buckets_);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    // The same keys with equal values, whatever the bucket layout.
    bool operator==(const HashMap& other) const {
        // Keys are unique within a map, so equal counts and every key found in the other map prove
        // the key sets equal.
        if(count_ != other.count_)
            return false;
        for(const auto& head : buckets_)
            for(const Node* n = head.get(); n; n = n->next.get()) {
                const V* v = other.find(n->key);
                if(!v || !(*v == n->value))
                    return false;
            }
        return true;
    }

private:
    struct Node {
        K key;
        V value;
        std::unique_ptr<Node> next;
    };

    const V* find(const K& key) const {
        if(buckets_.empty())
            return nullptr;
        for(const Node* n = buckets_[bucket_of(key)].get(); n; n = n->next.get())
            if(same(n->key, key))
                return &n->value;
        return nullptr;
    }
    uint32_t hash_of(const K& key) const { return hash_ ? hash_(key) : hashmap_hash_bytes(&key, sizeof(K)); }
    size_t bucket_of(const K& key) const { return hash_of(key) % buckets_.size(); }
    static bool same(const K& a, const K& b) { return memcmp(&a, &b, sizeof(K)) == 0; }

    HashFn hash_;
    std::vector<std::unique_ptr<Node>> buckets_;
    size_t count_ = 0;
};
