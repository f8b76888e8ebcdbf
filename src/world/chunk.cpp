#include "world/chunk.h"

#include "core/config.h"
#include "core/hashmap.h"
#include "core/log.h"
#include "world/mesh.h"
#include "world/world.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

Chunk chunk_grid[CHUNK_GRID][CHUNK_GRID];

namespace {

struct GridInit {
    GridInit() {
        for(int y = 0; y < CHUNK_GRID; y++)
            for(int x = 0; x < CHUNK_GRID; x++) {
                chunk_grid[y][x].x = x;
                chunk_grid[y][x].y = y;
            }
    }
} grid_init;

// Locks `m`, trying for a few microseconds before sleeping on it. What these locks guard takes
// well under a microsecond (a few moves), while a thread put to sleep on a lock it missed pays a
// system call to sleep, another to be woken and the wake-up itself: tens of microseconds on a
// virtual machine, for the waiter and for whoever unlocks.
std::unique_lock<std::mutex> lock_soon(std::mutex& m) {
    for(int i = 0; i < 256; i++) {
        if(m.try_lock())
            return std::unique_lock<std::mutex>(m, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return std::unique_lock<std::mutex>(m);
}

// The job channel: a blocking FIFO like Channel, but a whole rebuild goes in under one lock and
// wakes only the workers asleep. Jobs sit in one array read from `head`, so that queuing a
// rebuild's 1024 jobs and taking them allocate nothing once the array has grown.
struct alignas(64) JobQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<ChunkJob> jobs;
    size_t head = 0;
    int sleeping = 0;

    size_t size() const { return jobs.size() - head; }

    void push(const std::vector<ChunkJob>& batch) {
        if(batch.empty())
            return;
        int asleep;
        {
            auto guard = lock_soon(mutex);
            // Taken jobs are let go once they are most of the array, so a queue that never runs
            // dry does not keep growing.
            if(head == jobs.size()) {
                jobs.clear();
                head = 0;
            } else if(head >= 1024 && 2 * head >= jobs.size()) {
                jobs.erase(jobs.begin(), jobs.begin() + (ptrdiff_t)head);
                head = 0;
            }
            jobs.insert(jobs.end(), batch.begin(), batch.end());
            asleep = sleeping;
        }
        if(!asleep)
            return;
        if(batch.size() == 1)
            ready.notify_one();
        else
            ready.notify_all();
    }
    // Blocks while the queue is empty, then moves a few jobs into `out`: about a quarter of each
    // worker's share of the queue, 1 to 8, so that workers of short jobs take the lock less often
    // and still finish together. A stop request is taken alone.
    void pop_some(std::vector<ChunkJob>& out, int workers) {
        out.clear();
        auto guard = lock_soon(mutex);
        while(!size()) {
            sleeping++;
            ready.wait(guard);
            sleeping--;
        }
        size_t want = std::clamp<size_t>(size() / (4 * (size_t)std::max(workers, 1)), 1, 8);
        do {
            out.push_back(jobs[head++]);
        } while(out.size() < want && size() && out.back().chunk && jobs[head].chunk);
    }
    bool try_pop(ChunkJob& out) {
        auto guard = lock_soon(mutex);
        if(!size())
            return false;
        out = jobs[head++];
        return true;
    }
    // Drops every queued job except stop requests; returns how many were dropped.
    int drop_all() {
        auto guard = lock_soon(mutex);
        size_t kept = 0;
        for(size_t i = head; i < jobs.size(); i++)
            if(!jobs[i].chunk)
                jobs[kept++] = jobs[i];
        int dropped = (int)(size() - kept);
        jobs.resize(kept);
        head = 0;
        return dropped;
    }
};

// Result arrays the consumer handed back, for workers to fill again: a stream of results then
// costs no malloc/free, and no page faults when the allocator would give the memory of a
// worker's arena back to the kernel after the main thread freed a batch. Arrays go back to the
// thread that filled them (its slot), whose cache most likely still holds them: filling arrays
// last written on another core costs a transfer of every line, several percent of a short job.
// Slot 0 is shared: arrays of threads that ended, and of results made elsewhere.
constexpr int SPARE_SLOTS = 2 * CHUNK_MAX_WORKERS;

struct alignas(64) SpareSlot {
    std::mutex mutex;
    std::vector<ChunkResult> results;
    bool owned = false;
};

struct SpareResults {
    SpareSlot slots[SPARE_SLOTS];
    alignas(64) std::atomic<size_t> bytes{0};
};

// The job queue, the results and the spares sit on cache lines of their own, since workers and
// the consumer take their locks from different cores.
struct ChunkModule {
    JobQueue jobs;
    // Results are moved, not copied: a mesh can hold tens of thousands of quads.
    alignas(64) std::mutex results_mutex;
    std::vector<ChunkResult> results;
    std::condition_variable results_ready;
    SpareResults spares;
    // Keyed by cy * 32 + cx. Also guards the serials handed out to jobs. Taken before the job
    // channel's mutex, never the other way round, and never with the map lock.
    alignas(64) std::mutex pending_mutex;
    HashMap<uint32_t, ChunkJob> pending{64};
    std::mutex workers_mutex;
    std::vector<std::thread> workers;
    std::atomic<int> running{0};
    std::atomic<int> outstanding{0};
};

// Lives until the process ends: workers blocked on the job channel are never joined at exit, and
// destroying a condition variable that has waiters would hang.
ChunkModule& module() {
    static ChunkModule& m = *std::make_unique<ChunkModule>().release();
    return m;
}

int setting(int& field) {
    return std::atomic_ref<int>(field).load(std::memory_order_relaxed);
}

// Caller holds pending_mutex, and counts the batch as outstanding before queuing it.
void add_job(std::vector<ChunkJob>& batch, int cx, int cy) {
    Chunk* c = &chunk_grid[cy][cx];
    batch.push_back(ChunkJob{cx, cy, c, ++c->queued});
}

// Caller holds pending_mutex.
void queue_jobs(ChunkModule& m, const std::vector<ChunkJob>& batch) {
    m.outstanding.fetch_add((int)batch.size(), std::memory_order_relaxed);
    m.jobs.push(batch);
}

void post_results(std::vector<ChunkResult>& done);

// Results of the jobs taken together are posted together: one lock and at most one wake-up.
void worker_loop() {
    ChunkModule& m = module();
    std::vector<ChunkJob> jobs;
    std::vector<ChunkResult> done;
    for(;;) {
        m.jobs.pop_some(jobs, m.running.load(std::memory_order_relaxed));
        for(const ChunkJob& job : jobs) {
            if(!job.chunk)
                return;
            done.push_back(chunk_mesh_job(job));
        }
        post_results(done);
    }
}

} // namespace

int chunk_worker_count(int n) {
    if(n > 31)
        return 16;
    if(n > 3)
        return n / 2;
    return 1;
}

void chunk_init() {
    unsigned n = std::thread::hardware_concurrency();
    chunk_workers_start(chunk_worker_count((int)n));
}

void chunk_workers_start(int count) {
    if(count < 1)
        count = 1;
    if(count > CHUNK_MAX_WORKERS)
        count = CHUNK_MAX_WORKERS;
    ChunkModule& m = module();
    std::lock_guard guard(m.workers_mutex);
    log_info("%i cores enabled for chunk generation", count);
    m.running.fetch_add(count, std::memory_order_relaxed);
    for(int i = 0; i < count; i++)
        m.workers.emplace_back(worker_loop);
}

void chunk_workers_stop() {
    ChunkModule& m = module();
    std::lock_guard guard(m.workers_mutex);
    {
        std::lock_guard pending(m.pending_mutex);
        m.jobs.push(std::vector<ChunkJob>(m.workers.size()));
    }
    for(auto& t : m.workers)
        t.join();
    m.workers.clear();
    m.running.store(0, std::memory_order_relaxed);
}

int chunk_drop_jobs() {
    ChunkModule& m = module();
    std::lock_guard guard(m.pending_mutex);
    int dropped = m.jobs.drop_all();
    m.outstanding.fetch_sub(dropped, std::memory_order_relaxed);
    return dropped;
}

int chunk_workers_running() {
    ChunkModule& m = module();
    std::lock_guard guard(m.workers_mutex);
    return (int)m.workers.size();
}

void chunk_rebuild_all() {
    ChunkModule& m = module();
    std::lock_guard guard(m.pending_mutex);
    // Jobs of the old map are dropped; stop requests stay.
    m.outstanding.fetch_sub(m.jobs.drop_all(), std::memory_order_relaxed);
    // Kept between rebuilds (the caller holds pending_mutex).
    static std::vector<ChunkJob> batch;
    batch.clear();
    batch.reserve(CHUNK_GRID * CHUNK_GRID);
    for(int k = 0; k < CHUNK_GRID / 2; k++) {
        int lo = CHUNK_GRID / 2 - 1 - k, hi = CHUNK_GRID / 2 + k;
        for(int i = 0; i <= 2 * k + 1; i++) {
            add_job(batch, lo + i, lo);
            add_job(batch, lo + i, hi);
            // The ring's corners are in its first and last rows already.
            if(i == 0 || i == 2 * k + 1)
                continue;
            add_job(batch, lo, lo + i);
            add_job(batch, hi, lo + i);
        }
    }
    queue_jobs(m, batch);
}

int chunk_marked_by(int x, int y, bool ambient_occlusion, int out[8]) {
    if(x < 0 || y < 0 || x >= CHUNK_MAP_SIZE || y >= CHUNK_MAP_SIZE)
        return 0;
    // Meshing wraps around the map edges, so neighbours across them wrap too. A chunk reads its
    // columns' face neighbours (one column around), with ambient occlusion also the diagonal ones,
    // and for the sun shadow 9 rows toward map y - 1: an edit shades rows up to 9 further on.
    int cx = x / 16, cy = y / 16, mx = x % 16, my = y % 16;
    int left = mx == 0 ? (cx + CHUNK_GRID - 1) % CHUNK_GRID : -1;
    int right = mx == 15 ? (cx + 1) % CHUNK_GRID : -1;
    int up = my == 0 ? (cy + CHUNK_GRID - 1) % CHUNK_GRID : -1;
    int down = my >= 16 - CHUNK_SNAPSHOT_BORDER_LOW_Y ? (cy + 1) % CHUNK_GRID : -1;
    int n = 0;
    out[n++] = cy * CHUNK_GRID + cx;
    if(left >= 0)
        out[n++] = cy * CHUNK_GRID + left;
    if(right >= 0)
        out[n++] = cy * CHUNK_GRID + right;
    if(up >= 0)
        out[n++] = up * CHUNK_GRID + cx;
    if(down >= 0)
        out[n++] = down * CHUNK_GRID + cx;
    if(ambient_occlusion) {
        // Diagonal neighbours read only the corner column itself.
        bool low_y = my == 0, high_y = my == 15;
        if(left >= 0 && low_y)
            out[n++] = up * CHUNK_GRID + left;
        if(right >= 0 && high_y)
            out[n++] = down * CHUNK_GRID + right;
        if(left >= 0 && high_y)
            out[n++] = down * CHUNK_GRID + left;
        if(right >= 0 && low_y)
            out[n++] = up * CHUNK_GRID + right;
    }
    return n;
}

void chunk_mark_block(int x, int y) {
    int marks[8];
    int n = chunk_marked_by(x, y, setting(settings.ambient_occlusion) != 0, marks);
    if(!n)
        return;
    ChunkModule& m = module();
    std::lock_guard guard(m.pending_mutex);
    for(int i = 0; i < n; i++) {
        int cx = marks[i] % CHUNK_GRID, cy = marks[i] / CHUNK_GRID;
        m.pending.put((uint32_t)marks[i], ChunkJob{cx, cy, &chunk_grid[cy][cx], 0});
    }
}

size_t chunk_pending_count() {
    ChunkModule& m = module();
    std::lock_guard guard(m.pending_mutex);
    return m.pending.count();
}

void chunk_queue_pending() {
    ChunkModule& m = module();
    std::lock_guard guard(m.pending_mutex);
    if(!m.pending.count())
        return;
    std::vector<ChunkJob> batch;
    m.pending.for_each([&](const uint32_t&, ChunkJob& job) { add_job(batch, job.x, job.y); });
    queue_jobs(m, batch);
    m.pending.clear();
    m.pending.rehash(0);
}

bool chunk_try_pop_job(ChunkJob& out) {
    return module().jobs.try_pop(out);
}

namespace {

size_t result_bytes(const ChunkResult& r) {
    return r.quads.capacity() * sizeof(MeshQuad) + r.tile.capacity() * sizeof(uint32_t);
}

// Takes `bytes` out of the spares' bound; false when they would not fit.
bool reserve_spare_bytes(std::atomic<size_t>& total, size_t bytes) {
    size_t now = total.load(std::memory_order_relaxed);
    do {
        if(now + bytes > CHUNK_SPARE_BYTES)
            return false;
    } while(!total.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

// Frees what a slot holds; the caller holds its lock.
void free_slot_results(SpareResults& spares, SpareSlot& slot) {
    size_t bytes = 0;
    for(const ChunkResult& r : slot.results)
        bytes += result_bytes(r);
    spares.bytes.fetch_sub(bytes, std::memory_order_relaxed);
    std::vector<ChunkResult>().swap(slot.results);
}

// The calling thread's spare slot, given up with what it holds when the thread ends; 0 when
// every other slot has a thread.
struct SpareOwner {
    int slot = -1;

    int get() {
        if(slot >= 0)
            return slot;
        SpareResults& spares = module().spares;
        slot = 0;
        for(int i = 1; i < SPARE_SLOTS && !slot; i++) {
            std::lock_guard guard(spares.slots[i].mutex);
            if(!spares.slots[i].owned) {
                spares.slots[i].owned = true;
                slot = i;
            }
        }
        return slot;
    }
    ~SpareOwner() {
        if(slot <= 0)
            return;
        SpareSlot& s = module().spares.slots[slot];
        std::lock_guard guard(s.mutex);
        s.owned = false;
        free_slot_results(module().spares, s);
    }
};

thread_local SpareOwner spare_owner;

// A result to fill: the newest spare of this thread's slot (the likeliest still in its cache),
// else one of the shared slot, else a new one.
ChunkResult spare_result() {
    SpareResults& spares = module().spares;
    int own = spare_owner.get();
    for(int i : {own, 0}) {
        SpareSlot& slot = spares.slots[i];
        auto guard = lock_soon(slot.mutex);
        if(slot.results.empty())
            continue;
        ChunkResult r = std::move(slot.results.back());
        slot.results.pop_back();
        guard.unlock();
        spares.bytes.fetch_sub(result_bytes(r), std::memory_order_relaxed);
        r.spare_slot = (uint8_t)own;
        return r;
    }
    ChunkResult r;
    r.spare_slot = (uint8_t)own;
    return r;
}

// Copies n values into v, reusing its storage unless that holds more than about twice n.
template <class T> void fill_array(std::vector<T>& v, const T* values, size_t n) {
    if(v.capacity() > 2 * n + 1024)
        std::vector<T>().swap(v);
    v.assign(values, values + n);
}

} // namespace

ChunkResult chunk_mesh_job(const ChunkJob& job) {
    // Per thread and kept between jobs: the scratch quads grow once to the largest chunk met, and
    // the result gets an array of (nearly) its size.
    thread_local ChunkSnapshot snapshot;
    thread_local std::vector<MeshQuad> scratch;
    scratch.clear();
    ChunkResult r = spare_result();
    r.chunk = job.chunk;
    r.serial = job.serial;
    {
        std::shared_lock lock(world_map_lock);
        chunk_snapshot_take(world_map, snapshot, job.x, job.y);
    }
    MeshOptions options;
    options.greedy = setting(settings.greedy_meshing) != 0;
    options.ambient_occlusion = setting(settings.ambient_occlusion) != 0;
    r.max_height = mesh_chunk_quads(snapshot, scratch, options);
    fill_array(r.quads, scratch.data(), scratch.size());
    r.tile.resize(256);
    mesh_chunk_tile(snapshot, r.tile.data());
    return r;
}

// Results a waiter is woken for: a batch, or all that is left to come. Caller holds results_mutex.
static bool results_worth_waking(const ChunkModule& m) {
    size_t n = m.results.size();
    return n >= 64 || (n > 0 && (int)n >= m.outstanding.load(std::memory_order_relaxed));
}

namespace {

void post_results(ChunkResult* done, size_t n) {
    ChunkModule& m = module();
    bool wake;
    {
        // Only the post that makes the results worth waking for wakes the waiter: later ones
        // would each cost a system call while it is on its way. (What counts as outstanding changes
        // only on the waiter's own thread, so it cannot change while it waits.)
        auto guard = lock_soon(m.results_mutex);
        bool worth = results_worth_waking(m);
        for(size_t i = 0; i < n; i++)
            m.results.push_back(std::move(done[i]));
        wake = !worth && results_worth_waking(m);
    }
    if(wake)
        m.results_ready.notify_all();
}

void post_results(std::vector<ChunkResult>& done) {
    if(done.empty())
        return;
    post_results(done.data(), done.size());
    done.clear();
}

} // namespace

void chunk_post_result(ChunkResult&& result) {
    post_results(&result, 1);
}

bool chunk_wait_results(std::chrono::microseconds timeout) {
    ChunkModule& m = module();
    auto guard = lock_soon(m.results_mutex);
    m.results_ready.wait_for(guard, timeout, [&] { return results_worth_waking(m); });
    return !m.results.empty();
}

void chunk_recycle_results(std::vector<ChunkResult>& used) {
    SpareResults& spares = module().spares;
    // Runs of results from one slot go in under one lock; what does not fit is freed by clear()
    // below, outside the locks.
    auto slot_of = [](const ChunkResult& r) { return r.spare_slot < SPARE_SLOTS ? (int)r.spare_slot : 0; };
    for(size_t i = 0; i < used.size();) {
        int index = slot_of(used[i]);
        SpareSlot* slot = &spares.slots[index];
        auto guard = lock_soon(slot->mutex);
        if(!slot->owned && index) {
            // Its thread has ended.
            guard.unlock();
            slot = &spares.slots[0];
            guard = lock_soon(slot->mutex);
        }
        for(; i < used.size() && slot_of(used[i]) == index; i++) {
            ChunkResult& r = used[i];
            size_t bytes = result_bytes(r);
            if(!bytes || !reserve_spare_bytes(spares.bytes, bytes))
                continue;
            r.chunk = nullptr;
            slot->results.push_back(std::move(r));
        }
    }
    used.clear();
}

size_t chunk_spare_bytes() {
    return module().spares.bytes.load(std::memory_order_relaxed);
}

size_t chunk_take_results(std::vector<ChunkResult>& out) {
    ChunkModule& m = module();
    // Swapped with the waiting results, so both keep their storage from batch to batch.
    thread_local std::vector<ChunkResult> batch;
    {
        auto guard = lock_soon(m.results_mutex);
        batch.swap(m.results);
    }
    if(batch.empty())
        return 0;
    m.outstanding.fetch_sub((int)batch.size(), std::memory_order_relaxed);
    // The newest result per chunk, and only if it is newer than the last one taken.
    int newest[CHUNK_GRID * CHUNK_GRID];
    for(int& i : newest)
        i = -1;
    for(size_t i = 0; i < batch.size(); i++) {
        Chunk* c = batch[i].chunk;
        if(!c || batch[i].serial <= c->taken)
            continue;
        int index = c->y * CHUNK_GRID + c->x;
        if(newest[index] < 0 || batch[newest[index]].serial < batch[i].serial)
            newest[index] = (int)i;
    }
    size_t added = 0;
    for(size_t i = 0; i < batch.size(); i++) {
        Chunk* c = batch[i].chunk;
        if(!c || newest[c->y * CHUNK_GRID + c->x] != (int)i)
            continue;
        c->taken = batch[i].serial;
        c->max_height = batch[i].max_height;
        out.push_back(std::move(batch[i]));
        added++;
    }
    // The older and stale ones were never used.
    chunk_recycle_results(batch);
    return added;
}

int chunk_jobs_outstanding() {
    return module().outstanding.load(std::memory_order_relaxed);
}
