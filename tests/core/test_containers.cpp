/*
 * Pins down what List, LockedList, Channel, HashMap and MinHeap do, including the exact capacities
 * and bucket counts they pass through. Some tests run a table of cases; others feed the same
 * random operations to a container and a plain standard-library model and compare the two after
 * each one, with fixed seeds. The thread tests send numbered values, join the threads, then look
 * for losses, repeats and wrong order. With LockedList, add is called without a lock, while count,
 * indexing, capacity and remove are called with the guard from lock() held.
 */
#include "core/channel.h"
#include "core/hashmap.h"
#include "core/list.h"
#include "core/minheap.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------------------------
// List

TEST_CASE("List grows its storage in steps of 64 elements") {
    List<int> list;
    CHECK(list.items.capacity() == 0);
    // count after the add -> capacity expected
    const std::map<int, size_t> expected = {{1, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 192}, {1000, 1024}};
    // i starts at 1 so that it equals the count after the add. The value i * 3 lands at index i -
    // 1, hence (i + 1) * 3 in the read-back loop. At 1000 adds the capacity is 16 steps of 64, or
    // 1024.
    for(int i = 1; i <= 1000; i++) {
        list.add(i * 3);
        if(auto it = expected.find(i); it != expected.end())
            CHECK_MESSAGE(list.items.capacity() == it->second, "after " << i << " adds");
    }
    REQUIRE(list.count() == 1000);
    for(int i = 0; i < 1000; i++)
        CHECK(list[i] == (i + 1) * 3);
}

TEST_CASE("List clear empties the list and keeps storage for exactly 64 elements") {
    // Starting from 0 shows that clear allocates even when there was no storage; starting from
    // 1000 shows that it gives memory back, going from 1024 elements to 64.
    for(int before : {0, 1, 64, 1000}) {
        List<int> list;
        for(int i = 0; i < before; i++)
            list.add(i);
        list.clear();
        CHECK(list.count() == 0);
        CHECK_MESSAGE(list.items.capacity() == 64, "cleared after " << before);
        list.add(7);
        CHECK(list.count() == 1);
        CHECK(list[0] == 7);
    }
}

TEST_CASE("List add of one of its own elements survives the growth step") {
    // The element is read after the storage moves; a stale reference would copy a dead string.
    List<std::string> list;
    for(int i = 0; i < 64; i++)
        list.add("element number " + std::to_string(i) + " long enough to live on the heap");
    // The list must be exactly full here, or the next add would not move the storage and the test
    // would prove nothing.
    REQUIRE(list.items.size() == list.items.capacity());
    list.add(list[0]);
    REQUIRE(list.count() == 65);
    CHECK(list[64] == list[0]);
    CHECK(list[0] == "element number 0 long enough to live on the heap");
}

// ---------------------------------------------------------------------------------------------
// LockedList

static std::string contents(LockedList<char>& list) {
    std::string s;
    auto lock = list.lock();
    for(size_t i = 0; i < list.count(); i++)
        s += list[i];
    return s;
}

TEST_CASE("LockedList remove moves the last element into the gap") {
    struct Case {
        size_t index;
        const char* after;
    };
    // For index 0 of abcd, d moves to the front and gives dbc. Index 3 is the last element itself,
    // so nothing moves and the list just gets shorter.
    const Case cases[] = {{0, "dbc"}, {1, "adc"}, {2, "abd"}, {3, "abc"}};
    for(const Case& c : cases) {
        LockedList<char> list(4);
        for(char ch : std::string("abcd"))
            list.add(ch);
        {
            auto lock = list.lock();
            list.remove(c.index);
        }
        CHECK_MESSAGE(contents(list) == c.after, "remove(" << c.index << ")");
    }
}

TEST_CASE("LockedList walk that removes revisits the index it removed at") {
    LockedList<int> list(8);
    for(int v : {2, 4, 1, 6, 3, 8, 5, 10})
        list.add(v);
    {
        auto lock = list.lock();
        // No increment after a removal, because an unchecked element now sits at i. Here removing
        // 2 at index 0 brings in 10, which is even too; stepping on would leave it behind. The
        // walk ends with 5, 3, 1.
        for(size_t i = 0; i < list.count();) {
            if(list[i] % 2 == 0)
                list.remove(i);
            else
                i++;
        }
    }
    auto lock = list.lock();
    std::multiset<int> left;
    for(size_t i = 0; i < list.count(); i++)
        left.insert(list[i]);
    CHECK(left == std::multiset<int>{1, 3, 5});
}

TEST_CASE("LockedList doubles its capacity when full") {
    struct Case {
        size_t initial;
        std::vector<std::pair<size_t, size_t>> after_adds; // (count, capacity)
    };
    // Doubling alone would keep a list started at 0 stuck at 0, so its first add must give 1. From
    // there it goes to 2 and 4.
    const Case cases[] = {
        {4, {{4, 4}, {5, 8}, {8, 8}, {9, 16}, {17, 32}}},
        {1, {{1, 1}, {2, 2}, {3, 4}, {5, 8}}},
        {0, {{1, 1}, {2, 2}, {3, 4}}},
    };
    for(const Case& c : cases) {
        LockedList<int> list(c.initial);
        auto check = c.after_adds.begin();
        // Adds until the last checkpoint has been met. The checkpoints must be in ascending order
        // of count, since n does not go back to one it has passed.
        for(size_t n = 1; check != c.after_adds.end(); n++) {
            list.add((int)n);
            if(n == check->first) {
                auto lock = list.lock();
                CHECK_MESSAGE(list.capacity() == check->second, "initial " << c.initial << ", " << n << " adds");
                ++check;
            }
        }
    }
}

TEST_CASE("LockedList add from many threads keeps every element") {
    // Thread t adds t * 1000 to t * 1000 + 999. The ranges do not overlap, so once sorted they
    // must read 0 to 7999 without gap or repeat.
    constexpr int threads = 8, per_thread = 1000;
    LockedList<int> list(4);
    std::vector<std::thread> workers;
    for(int t = 0; t < threads; t++)
        workers.emplace_back([&list, t] {
            for(int i = 0; i < per_thread; i++)
                list.add(t * per_thread + i);
        });
    for(auto& w : workers)
        w.join();
    auto lock = list.lock();
    REQUIRE(list.count() == threads * per_thread);
    std::vector<int> seen;
    for(size_t i = 0; i < list.count(); i++)
        seen.push_back(list[i]);
    std::sort(seen.begin(), seen.end());
    for(int i = 0; i < threads * per_thread; i++)
        REQUIRE(seen[i] == i);
}

TEST_CASE("LockedList assigned a fresh list while a thread adds keeps exactly what came after") {
    constexpr int count = 20000;
    LockedList<int> list;
    // One adder working in ascending order makes the survivors predictable: if 3 are left, they
    // must be 19997, 19998, 19999.
    std::thread adder([&list] {
        for(int i = 0; i < count; i++)
            list.add(i);
    });
    for(int i = 0; i < 200; i++)
        list = LockedList<int>(8);
    adder.join();
    // Every add falls before or after each assignment: what is left is the run since the last one.
    auto lock = list.lock();
    // Both extremes are legal. Nothing is left if the adder finished before the last assignment,
    // and 20000 elements are left if the assignments were over before it began.
    REQUIRE(list.count() <= (size_t)count);
    for(size_t i = 0; i < list.count(); i++)
        REQUIRE(list[i] == count - (int)list.count() + (int)i);
}

TEST_CASE("LockedList equality compares the items in order") {
    LockedList<int> a, b(16);
    CHECK(a == b);
    a.add(1);
    CHECK_FALSE(a == b);
    b.add(1);
    CHECK(a == b);
    // a becomes 1, 2, 3 and b becomes 1, 3, 2: same count and same values, different order.
    a.add(2);
    a.add(3);
    b.add(3);
    b.add(2);
    CHECK_FALSE(a == b);
    CHECK(a == a);
}

// ---------------------------------------------------------------------------------------------
// Channel

namespace {

// The capacity rules written out plainly: double when a push finds the ring full; after a pop,
// halve while the ring is at least twice the initial size and at most a quarter full.
struct ChannelModel {
    // initial is the floor for shrinking. It has to be at least 1, because doubling 0 gives 0 and
    // the capacity could not grow.
    size_t initial, capacity;
    std::deque<int> items;

    explicit ChannelModel(size_t c) : initial(c), capacity(c) {}
    void push(int v) {
        if(items.size() == capacity)
            capacity *= 2;
        items.push_back(v);
    }
    int pop() {
        int v = items.front();
        items.pop_front();
        // The size is taken after the removal, and one pop halves at most once. With initial 16
        // and capacity 1024, the pop that leaves 256 gives 512. Integer division matters in small
        // rings: with initial 1 and capacity 2, 2 / 4 is 0, so the ring has to be empty before it
        // halves.
        if(capacity / 2 >= initial && capacity / 4 >= items.size())
            capacity /= 2;
        return v;
    }
};

} // namespace

TEST_CASE("Channel grows to 1024 for 1000 elements and shrinks step by step to its initial 16") {
    Channel<int> ch(16);
    for(int i = 0; i < 1000; i++)
        ch.push(i);
    CHECK(ch.count() == 1000);
    CHECK(ch.capacity() == 1024);

    std::vector<size_t> capacities = {ch.capacity()};
    for(int i = 0; i < 1000; i++) {
        REQUIRE(ch.pop() == i);
        size_t cap = ch.capacity();
        CHECK(cap >= 16);
        CHECK(cap >= ch.count());
        if(cap != capacities.back()) {
            CHECK_MESSAGE(cap == capacities.back() / 2, "shrinks by halves only, at pop " << i);
            capacities.push_back(cap);
        }
    }
    CHECK(capacities == std::vector<size_t>{1024, 512, 256, 128, 64, 32, 16});
    CHECK(ch.count() == 0);
}

TEST_CASE("Channel push into a full wrapped ring keeps the order") {
    // (initial capacity, pops before refilling): the refill wraps round the end, then one more
    // push finds the ring full.
    const std::pair<size_t, int> cases[] = {{4, 1}, {4, 2}, {4, 3}, {16, 5}, {16, 15}};
    // With {4, 1}, 0 to 3 go in, 0 comes out, 4 takes the freed slot, and 5 then finds the ring
    // full. A growth step that copied the slots as they lie would lose the order.
    for(auto [capacity, popped] : cases) {
        Channel<int> ch(capacity);
        int next_in = 0, next_out = 0;
        for(size_t i = 0; i < capacity; i++)
            ch.push(next_in++);
        for(int i = 0; i < popped; i++)
            REQUIRE(ch.pop() == next_out++);
        while(ch.count() < capacity)
            ch.push(next_in++);
        REQUIRE(ch.capacity() == capacity);
        ch.push(next_in++);
        CHECK(ch.capacity() == capacity * 2);
        while(next_out < next_in)
            CHECK_MESSAGE(ch.pop() == next_out++, "capacity " << capacity << ", popped " << popped);
    }
}

TEST_CASE("Channel matches a deque under random pushes and pops") {
    // Starting at 3 gives capacities 3, 6, 12 and so on, which catches index arithmetic that holds
    // for powers of two only.
    for(size_t initial : {1, 3, 16}) {
        for(uint32_t seed = 1; seed <= 20; seed++) {
            std::mt19937 rng(seed);
            Channel<int> ch(initial);
            ChannelModel model(initial);
            int next = 0;
            // Phases with different push bias make bursts, long drains and wrapped rings.
            for(int phase = 0; phase < 8; phase++) {
                int push_percent = std::uniform_int_distribution<int>(10, 90)(rng);
                for(int op = 0; op < 500; op++) {
                    // An empty channel forces a push: pop() would block, and this single thread
                    // has nobody to wake it.
                    bool push = model.items.empty() || (int)(rng() % 100) < push_percent;
                    if(push) {
                        ch.push(next);
                        model.push(next);
                        next++;
                    } else {
                        int want = model.pop();
                        int got = -1;
                        // Both ways of popping must follow the same order and the same shrinking
                        // rule, so either may be picked at any step.
                        if(rng() % 2)
                            got = ch.pop();
                        else
                            REQUIRE(ch.try_pop(got));
                        REQUIRE_MESSAGE(got == want, "initial " << initial << " seed " << seed);
                    }
                    REQUIRE(ch.count() == model.items.size());
                    REQUIRE_MESSAGE(ch.capacity() == model.capacity, "initial " << initial << " seed " << seed);
                }
            }
            while(!model.items.empty())
                REQUIRE(ch.pop() == model.pop());
            int dummy;
            CHECK_FALSE(ch.try_pop(dummy));
            CHECK(ch.capacity() == initial);
        }
    }
}

namespace {

// Tells a consumer to stop. encode() gives non-negative values for producers numbered from 0 up,
// so no real item equals it.
constexpr int64_t stop_item = -1;
// Producer in the upper 32 bits, sequence number in the lower: producer 1, seq 5 gives
// 0x100000005. Sorting encoded values therefore orders by producer, then by sequence. The uint32_t
// cast keeps a negative seq from spreading its sign over the producer bits.
int64_t encode(int producer, int seq) { return (int64_t)producer << 32 | (uint32_t)seq; }
int producer_of(int64_t v) { return (int)(v >> 32); }
int seq_of(int64_t v) { return (int)(uint32_t)v; }

// Runs producers and consumers against one channel; each consumer returns what it received.
std::vector<std::vector<int64_t>> run_producers_consumers(int producers, int consumers, int per_producer) {
    Channel<int64_t> ch(16);
    // Sized before the threads start, because each consumer holds a reference to its own element
    // and a later reallocation would leave it dangling. No two threads write to the same vector,
    // so no lock is needed.
    std::vector<std::vector<int64_t>> received(consumers);
    std::vector<std::thread> threads;
    // Consumers first, so that they block on an empty channel.
    for(int c = 0; c < consumers; c++)
        threads.emplace_back([&ch, &out = received[c]] {
            for(;;) {
                int64_t v = ch.pop();
                if(v == stop_item)
                    return;
                out.push_back(v);
            }
        });
    std::vector<std::thread> producer_threads;
    for(int p = 0; p < producers; p++)
        producer_threads.emplace_back([&ch, p, per_producer] {
            for(int i = 0; i < per_producer; i++)
                ch.push(encode(p, i));
        });
    // The producers have to finish before the stop items go in. The channel is first in, first
    // out, so an earlier stop item could end a consumer with real items still queued behind it.
    for(auto& t : producer_threads)
        t.join();
    // One per consumer: a consumer takes a single stop item and returns, so one too few would
    // leave a join below waiting forever.
    for(int c = 0; c < consumers; c++)
        ch.push(stop_item);
    for(auto& t : threads)
        t.join();
    CHECK(ch.count() == 0);
    return received;
}

} // namespace

TEST_CASE("Channel between threads delivers every element once, in each producer's order") {
    constexpr int per_producer = 5000;
    struct Case {
        int producers, consumers;
    };
    for(Case c : {Case{4, 1}, Case{4, 4}, Case{1, 4}}) {
        CAPTURE(c.producers);
        CAPTURE(c.consumers);
        auto received = run_producers_consumers(c.producers, c.consumers, per_producer);

        std::vector<int64_t> all;
        for(auto& list : received) {
            // FIFO: whatever one consumer got from one producer came out in sending order.
            std::vector<int> last(c.producers, -1);
            for(int64_t v : list) {
                int p = producer_of(v);
                REQUIRE(p >= 0);
                REQUIRE(p < c.producers);
                // Greater, not one more: with several consumers, the numbers in between may have
                // gone to another one. Starting last at -1 lets sequence 0 pass.
                REQUIRE(seq_of(v) > last[p]);
                last[p] = seq_of(v);
            }
            all.insert(all.end(), list.begin(), list.end());
        }
        // Sorting undoes the split between consumers, so the comparison finds lost and doubled
        // items alike. sent is built in ascending order and needs no sort.
        std::sort(all.begin(), all.end());
        std::vector<int64_t> sent;
        for(int p = 0; p < c.producers; p++)
            for(int i = 0; i < per_producer; i++)
                sent.push_back(encode(p, i));
        CHECK(all == sent);
    }
}

// ---------------------------------------------------------------------------------------------
// HashMap

TEST_CASE("HashMap hash functions give the reference values") {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t hash;
    };
    // The hash starts at 5381, multiplies by 33 and xors in the next byte, so no bytes give 5381
    // itself. For 0x80, 5381 * 33 is 0x2B5A5, and xor with the sign-extended 0xFFFFFF80 gives
    // 0xFFFD4A25; an unsigned byte would give 0x2B525.
    const Case cases[] = {
        {{}, 5381},
        {{'a', 'b', 'c'}, 0x0B873285},
        {{0x80}, 0xFFFD4A25}, // bytes count as signed: 0x80 is -128
        {{0x7F}, 5381u * 33 ^ 0x7F},
    };
    for(const Case& c : cases)
        CHECK_MESSAGE(hashmap_hash_bytes(c.bytes.data(), c.bytes.size()) == c.hash, "length " << c.bytes.size());

    const std::pair<uint32_t, uint32_t> ints[] = {
        {0, 0}, {1, 0x31251BA7}, {0x12345678, 0x055CCACE}, {0xFFFFFFFF, 0x2028884F}};
    for(auto [key, hash] : ints)
        CHECK_MESSAGE(hashmap_hash_int(key) == hash, "key " << key);
}

TEST_CASE("HashMap put doubles the buckets when it holds as many entries as buckets") {
    HashMap<uint32_t, int> map(16);
    for(uint32_t k = 0; k < 16; k++)
        map.put(k, (int)k);
    // 16 entries in 16 buckets are still allowed; the table doubles on the way into the next put.
    CHECK(map.bucket_count() == 16);
    map.put(16, 16);
    CHECK(map.bucket_count() == 32);
    CHECK(map.count() == 17);
    for(uint32_t k = 0; k <= 16; k++) {
        REQUIRE(map.get(k));
        CHECK(*map.get(k) == (int)k);
    }
}

TEST_CASE("HashMap removing the last entry shrinks the table to 8 buckets") {
    struct Case {
        size_t buckets, after;
    };
    // 9 buckets shrink to 8, but 4 stay at 4: emptying the table does not raise a smaller one to
    // 8.
    for(Case c : {Case{64, 8}, Case{9, 8}, Case{8, 8}, Case{4, 4}}) {
        HashMap<uint32_t, int> map(c.buckets);
        map.put(5, 1);
        map.put(6, 2);
        CHECK(map.remove(5));
        CHECK(map.bucket_count() == c.buckets);
        CHECK(map.remove(6));
        CHECK_MESSAGE(map.bucket_count() == c.after, "from " << c.buckets);
        CHECK_FALSE(map.remove(6));
        CHECK(map.get(6) == nullptr);
    }
}

TEST_CASE("HashMap rehash below 8 buckets asks for 8, and only a larger table obeys") {
    struct Case {
        size_t buckets, asked, after;
    };
    // A request below 8 is raised to 8 but does not enlarge a smaller table, so 4 buckets asked
    // for 5 stay 4, while an outright request for 8 is obeyed. 9 stays 9: there is no rounding to
    // a power of two.
    for(Case c : {Case{4, 8, 8}, Case{4, 5, 4}, Case{4, 0, 4}, Case{16, 5, 8}, Case{16, 8, 8}, Case{16, 9, 9}}) {
        HashMap<uint32_t, int> map(c.buckets);
        map.put(3, 30);
        map.rehash(c.asked);
        CHECK_MESSAGE(map.bucket_count() == c.after, c.buckets << " buckets, rehash(" << c.asked << ")");
        REQUIRE(map.get(3));
        CHECK(*map.get(3) == 30);
    }
}

TEST_CASE("HashMap rehash keeps every entry reachable") {
    HashMap<uint32_t, uint32_t> map(8);
    for(uint32_t k = 0; k < 8; k++)
        map.put(k * 1000, k);
    // (requested, resulting) buckets
    for(auto [asked, got] : std::vector<std::pair<size_t, size_t>>{{100, 100}, {8, 8}, {3, 8}, {64, 64}, {0, 8}}) {
        map.rehash(asked);
        CHECK(map.bucket_count() == got);
        for(uint32_t k = 0; k < 8; k++) {
            REQUIRE(map.get(k * 1000));
            CHECK(*map.get(k * 1000) == k);
        }
    }
}

namespace {

// Three 4-byte integers leave no padding, so equal keys are equal byte for byte, as a hash over
// the key's bytes needs.
struct Key12 {
    int32_t a, b, c;
};

uint32_t int_hash(const uint32_t& k) { return hashmap_hash_int(k); }
uint32_t collide(const uint32_t&) { return 7; } // every key in one chain

// Runs 4000 random puts, removes and gets on both maps. They must start with the same entries; the
// callers here pass both empty. make must turn different numbers into different keys, and a struct
// key must carry the number in b, where the final walk reads it. Callers spell out K, because
// deducing it through a lambda passed as make would fail.
template <class K> void random_ops_against_map(HashMap<K, int>& map, std::map<uint32_t, int>& model, K (*make)(uint32_t),
                                               uint32_t seed) {
    std::mt19937 rng(seed);
    size_t buckets = map.bucket_count();
    // The second half touches just keys 0 to 39, so entries from 40 up that survived the first
    // half stay in place until the final walk.
    for(int op = 0; op < 4000; op++) {
        // Keys from a small range so that puts overwrite and removes hit.
        uint32_t k = rng() % (op < 2000 ? 300 : 40);
        K key = make(k);
        switch(rng() % 4) {
        case 0:
        case 1: {
            int v = (int)rng();
            // With 8 entries in 8 buckets, overwriting a present key gives 16 buckets and still 8
            // entries.
            if(map.count() == buckets) // grows before looking, even for a key already there
                buckets *= 2;
            map.put(key, v);
            model[k] = v;
            break;
        }
        case 2: {
            bool had = model.erase(k) > 0;
            REQUIRE(map.remove(key) == had);
            // Shrinking needs a removal that hit and left nothing. A miss on an empty map changes
            // no size, and a table of 8 or fewer buckets is left as it is.
            if(had && model.empty() && buckets > 8)
                buckets = 8;
            break;
        }
        case 3: {
            int* v = map.get(key);
            auto it = model.find(k);
            REQUIRE((v != nullptr) == (it != model.end()));
            if(v)
                REQUIRE(*v == it->second);
            break;
        }
        }
        REQUIRE(map.count() == model.size());
        REQUIRE(map.bucket_count() == buckets);
    }
    std::map<uint32_t, int> walked;
    map.for_each([&](const K& key, int& v) {
        uint32_t k;
        // if constexpr drops the branch that does not fit K; key.b would not compile for uint32_t.
        if constexpr(std::is_same_v<K, uint32_t>)
            k = key;
        else
            k = (uint32_t)key.b;
        // emplace reports false for a key met before, so an entry visited twice fails here; the
        // comparison below finds one that was missed.
        CHECK(walked.emplace(k, v).second);
    });
    CHECK(walked == model);
}

} // namespace

TEST_CASE("HashMap equality and move ignore the bucket layout and drop the old entries") {
    HashMap<uint32_t, int> a(8), b(64);
    CHECK(a == b);
    // a grows from 8 to 32 buckets while b stays at 64, and b is filled in reverse, so neither
    // table size nor insertion order may count.
    for(uint32_t k = 0; k < 20; k++)
        a.put(k, (int)k);
    for(uint32_t k = 20; k-- > 0;)
        b.put(k, (int)k);
    REQUIRE(a.bucket_count() != b.bucket_count());
    CHECK(a == b);
    b.put(7, 70);
    CHECK_FALSE(a == b);
    b.put(7, 7);
    b.remove(19);
    CHECK_FALSE(a == b);

    a = HashMap<uint32_t, int>(16);
    CHECK(a.count() == 0);
    CHECK(a.get(3) == nullptr);
    a.put(3, 30);
    HashMap<uint32_t, int> c(std::move(a));
    REQUIRE(c.get(3) != nullptr);
    CHECK(*c.get(3) == 30);
    CHECK(c.count() == 1);
}

TEST_CASE("HashMap matches std::map under random operations") {
    for(uint32_t seed = 1; seed <= 10; seed++) {
        CAPTURE(seed);
        SUBCASE("default byte hash") {
            HashMap<uint32_t, int> map(16);
            std::map<uint32_t, int> model;
            random_ops_against_map<uint32_t>(map, model, [](uint32_t k) { return k; }, seed);
        }
        SUBCASE("integer hash") {
            HashMap<uint32_t, int> map(8, int_hash);
            std::map<uint32_t, int> model;
            random_ops_against_map<uint32_t>(map, model, [](uint32_t k) { return k; }, seed);
        }
        SUBCASE("all keys in one chain") {
            HashMap<uint32_t, int> map(8, collide);
            std::map<uint32_t, int> model;
            random_ops_against_map<uint32_t>(map, model, [](uint32_t k) { return k; }, seed);
        }
        SUBCASE("12-byte keys") {
            HashMap<Key12, int> map(16);
            std::map<uint32_t, int> model;
            random_ops_against_map<Key12>(map, model, [](uint32_t k) { return Key12{1, (int32_t)k, -1}; }, seed);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// MinHeap

TEST_CASE("MinHeap orders by the lowest byte only") {
    MinHeap heap;
    // Compared as whole numbers, 0x10 would come out first and 0xFFFFFF00 last. By low byte
    // 0xFFFFFF00 counts as 0 and leads.
    for(uint32_t v : {0x000001FFu, 0xFFFFFF00u, 0x00000010u, 0xAB000005u, 0x0000FF7Fu})
        heap.push(v);
    std::vector<uint32_t> out;
    while(!heap.empty())
        out.push_back(heap.pop());
    CHECK(out == std::vector<uint32_t>{0xFFFFFF00u, 0xAB000005u, 0x00000010u, 0x0000FF7Fu, 0x000001FFu});
}

TEST_CASE("MinHeap ties: an equal item does not rise past its parent, and the left child wins") {
    struct Case {
        std::vector<uint32_t> pushed, popped;
    };
    // In the second case the root's two children both have low byte 1, so choosing the right one
    // would bring out 0x301 before 0x201.
    const Case cases[] = {
        {{0x100, 0x200}, {0x100, 0x200}},
        // After 0x100 leaves, 0x402 sinks below two equal children and swaps with the left one.
        {{0x100, 0x201, 0x301, 0x402}, {0x100, 0x201, 0x301, 0x402}},
    };
    for(const Case& c : cases) {
        MinHeap heap;
        for(uint32_t v : c.pushed)
            heap.push(v);
        std::vector<uint32_t> out;
        while(!heap.empty())
            out.push_back(heap.pop());
        CHECK(out == c.popped);
    }
}

TEST_CASE("MinHeap pops random items in non-decreasing lowest byte and loses none") {
    for(uint32_t seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        MinHeap heap;
        std::multiset<uint32_t> in_heap;
        std::multiset<uint32_t> popped_all, pushed_all;
        // Interleaved pushes and pops: each pop must give a smallest low byte of what is inside.
        for(int op = 0; op < 3000; op++) {
            if(in_heap.empty() || rng() % 3) {
                uint32_t v = (uint32_t)rng();
                if(rng() % 4 == 0)
                    v &= 0xFFFFFF03; // many equal low bytes
                heap.push(v);
                in_heap.insert(v);
                pushed_all.insert(v);
            } else {
                uint32_t v = heap.pop();
                uint32_t smallest = 0xFF;
                for(uint32_t x : in_heap)
                    smallest = std::min(smallest, x & 0xFF);
                REQUIRE((v & 0xFF) == smallest);
                // Looks up the full value, so a pop that returned a right low byte in a wrong item
                // fails. Erasing by iterator removes one copy; erasing by value would remove its
                // duplicates too.
                auto it = in_heap.find(v);
                REQUIRE(it != in_heap.end());
                in_heap.erase(it);
                popped_all.insert(v);
            }
            REQUIRE(heap.count() == in_heap.size());
        }
        uint32_t last = 0;
        while(!heap.empty()) {
            uint32_t v = heap.pop();
            REQUIRE((v & 0xFF) >= last);
            last = v & 0xFF;
            popped_all.insert(v);
        }
        CHECK(popped_all == pushed_all);
    }
}
