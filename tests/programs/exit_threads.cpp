// The client's exit in miniature: eight chunk workers and the collapse thread busy with a full
// rebuild and a queue of collapse checks when main returns. The globals they read (world_map,
// world_map_lock) are destroyed after main, so the exit path must have ended the threads first;
// under AddressSanitizer a thread left running reads freed memory, without it it may crash.
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/world.h"

#include <cstdio>
#include <mutex>

int main() {
    world_init();
    {
        // Hilly ground with floating slabs, so that meshing and the flood fills have work.
        std::unique_lock lock(world_map_lock);
        vxl_free(world_map);
        bool ok = vxl_build(
            world_map, 512, 512, 64,
            [](int x, int y, uint64_t* words) {
                int top = 30 + (x * 7 + y * 13) % 20;
                for(int z = top; z < 64; z++)
                    words[z >> 6] |= 1ull << (z & 63);
                if((x / 8 + y / 8) % 3 == 0)
                    for(int z = 10; z < 14; z++)
                        words[z >> 6] |= 1ull << (z & 63);
            },
            [](int x, int y, int z) { return (uint32_t)(x * 3 + y * 5 + z * 7) & 0xFFFFFF; });
        if(!ok) {
            fprintf(stderr, "could not build the map\n");
            return 1;
        }
        world_map_replaced();
    }
    collapse_init();
    chunk_workers_start(8);
    chunk_rebuild_all();
    for(int x = 0; x < 512; x += 4)
        for(int z = 0; z < 512; z += 16)
            collapse_request(x, 63 - 12, z);

    world_threads_stop();
    if(chunk_workers_running() != 0) {
        fprintf(stderr, "chunk workers still running\n");
        return 1;
    }
    return 0;
}
