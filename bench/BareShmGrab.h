#pragma once

#include <benchmark/benchmark.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace tessaly::bench {

// The floor of every screen grab: one MIT-SHM GetImage of the root window's top-left
// `width` x `height` into a segment attached once, nothing else, over a connection of its own.
inline void timeBareShmGrab(benchmark::State &state, int width, int height)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void *memory = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_shm_attach(c, seg, uint32_t(id), 0);
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        std::free(xcb_shm_get_image_reply(c,
            xcb_shm_get_image(
                c, root, 0, 0, uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
            nullptr));
        benchmark::DoNotOptimize(memory);
    }
    xcb_shm_detach(c, seg);
    shmdt(memory);
    xcb_disconnect(c);
}

} // namespace tessaly::bench
