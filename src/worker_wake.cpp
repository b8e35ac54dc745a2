// SPDX-License-Identifier: GPL-2.0-or-later
// The worker's wake-up. The eventfd and the worker's epoll set are made by a start-up and closed
// by the unloading, on a player thread; the eventfd is written by play control, shut-down and
// hand-offs on the player's threads, and the worker sleeps on the set. The asleep flag is raised
// by the worker and lowered by either side; the X descriptor is put in the set by start-up
// before the worker starts and taken out by whichever thread finds the connection lost.
#include "worker_wake.h"

#include <SDL.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// Without a wake-up descriptor the worker looks this often.
constexpr Uint32 kPauseMs = 10;

// What each member of the set is, in the events the worker takes from it.
constexpr std::uint32_t kWakeTag = 0;
constexpr std::uint32_t kConnectionTag = 1;

// The eventfd and the set, -1 when either could not be made. Kept from the first start-up until
// the unloading, so that no writer can ever meet a closed or reused descriptor. The eventfd is
// in the set edge-triggered: each write wakes one sleep, and nobody reads it, which saves the
// worker a syscall per wake (its count, 2^64 writes, is never reached).
std::atomic<int> i_wake_fd{-1};
std::atomic<int> i_epoll_fd{-1};
// Raised by the worker while it sleeps waiting for a block. The worker reads the fresh-block
// flag after raising it, and a hand-off reads it after raising the fresh-block flag: both
// sequentially consistent, so that either the worker sees the block or the hand-off sees it
// asleep.
std::atomic<bool> b_worker_asleep{false};
// The window's connection while it is in the set, else -1.
std::atomic<int> i_x_fd{-1};

bool Watch(int set, int fd, std::uint32_t events, std::uint32_t tag)
{
    epoll_event event{};
    event.events = events;
    event.data.u32 = tag;
    return epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0;
}

void MakeWake()
{
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int set = wake_fd >= 0 ? epoll_create1(EPOLL_CLOEXEC) : -1;
    if (set >= 0 && Watch(set, wake_fd, EPOLLIN | EPOLLET, kWakeTag)) {
        i_epoll_fd.store(set);
        i_wake_fd.store(wake_fd);
        return;
    }
    if (set >= 0)
        close(set);
    if (wake_fd >= 0)
        close(wake_fd);
}

}  // namespace

void OpenWake(int x_fd)
{
    if (i_wake_fd.load() < 0)
        MakeWake();
    StopWatchingConnection();  // the last run's, if its connection was not closed
    const int set = i_epoll_fd.load();
    if (set >= 0 && x_fd >= 0 && Watch(set, x_fd, EPOLLIN, kConnectionTag))
        i_x_fd.store(x_fd);
}

void StopWatchingConnection()
{
    const int x_fd = i_x_fd.exchange(-1);
    const int set = i_epoll_fd.load();
    // A connection already closed has left the set by itself.
    if (x_fd >= 0 && set >= 0)
        epoll_ctl(set, EPOLL_CTL_DEL, x_fd, nullptr);
}

void CloseWake()
{
    i_x_fd.store(-1);
    const int set = i_epoll_fd.exchange(-1);
    const int wake_fd = i_wake_fd.exchange(-1);
    if (set >= 0)
        close(set);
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
    const int set = i_epoll_fd.load();
    if (set < 0) {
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
    epoll_event events[2];
    const int n = epoll_wait(set, events, 2, timeout_ms);
    b_worker_asleep.store(false);
    bool connection_ready = false;
    for (int i = 0; i < n; ++i)
        connection_ready = connection_ready || events[i].data.u32 == kConnectionTag;
    if (seen != nullptr) {
        seen->timed_out = n == 0;
        seen->connection_quiet = n >= 0 && !connection_ready && i_x_fd.load() >= 0;
    }
}
