// SPDX-License-Identifier: GPL-2.0-or-later
// The worker's wake-up. The eventfd is made by a start-up and closed by the unloading, on a
// player thread; it is written by play control, shut-down and hand-offs on the player's threads
// and read by the worker. The asleep flag is raised by the worker and lowered by either side;
// the X descriptor is written by start-up before the worker starts, cleared by whichever thread
// finds the connection lost, and read by the worker.
#include "worker_wake.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// Without a wake-up descriptor the worker looks this often.
constexpr Uint32 kPauseMs = 10;

// The eventfd, -1 when none could be made. Kept from the first start-up until the unloading,
// so that no writer can ever meet a closed or reused descriptor.
std::atomic<int> i_wake_fd{-1};
// Raised by the worker while it sleeps waiting for a block. The worker reads the fresh-block
// flag after raising it, and a hand-off reads it after raising the fresh-block flag: both
// sequentially consistent, so that either the worker sees the block or the hand-off sees it
// asleep.
std::atomic<bool> b_worker_asleep{false};
std::atomic<int> i_x_fd{-1};

}  // namespace

void OpenWake(int x_fd)
{
    if (i_wake_fd.load() < 0)
        i_wake_fd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    i_x_fd.store(x_fd);
}

void StopWatchingConnection()
{
    i_x_fd.store(-1);
}

void CloseWake()
{
    const int wake_fd = i_wake_fd.exchange(-1);
    if (wake_fd >= 0)
        close(wake_fd);
}

void WakeWorker()
{
    const int fd = i_wake_fd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);  // fails only when full
    }
}

void WakeAfterHandOff()
{
    if (b_worker_asleep.load() && b_worker_asleep.exchange(false))
        WakeWorker();
}

void WaitForWake(int timeout_ms, bool (*ready)(), WakeSeen *seen)
{
    if (seen != nullptr)
        *seen = WakeSeen{};
    const int wake_fd = i_wake_fd.load();
    if (wake_fd < 0) {
        SDL_Delay(kPauseMs);
        return;
    }
    if (ready != nullptr) {
        b_worker_asleep.store(true);
        if (ready()) {
            b_worker_asleep.store(false);
            return;
        }
    }
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {i_x_fd.load(), POLLIN, 0}};  // -1 is left out by poll
    const int ready_fds = poll(fds, 2, timeout_ms);
    b_worker_asleep.store(false);
    if (seen != nullptr) {
        seen->timed_out = ready_fds == 0;
        seen->connection_quiet = ready_fds >= 0 && fds[1].fd >= 0 && fds[1].revents == 0;
    }
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(wake_fd, &count, sizeof count);
    }
}
