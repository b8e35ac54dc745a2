// SPDX-License-Identifier: GPL-2.0-or-later
// The frame lock on its own: which thread holds it, and its turn order, told by the order in
// which threads of the test get it. A thread is known to wait for the lock once the kernel has
// it blocked in a futex wait inside lock(): it has then said that it waits, whatever the
// scheduler does next. No test depends on how long anything takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_lock.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);  // for a busy machine; never reached
constexpr int kFutexSyscall = 202;                    // x86-64

// The thread is blocked in the kernel in a futex wait, which is where lock() waits.
bool BlockedInFutex(pid_t tid)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    int number = -1;
    return static_cast<bool>(syscall >> number) && number == kFutexSyscall;
}

// What the test's threads record, shared with them by pointer: a thread left waiting by a
// broken lock may outlive its test.
struct Record {
    static constexpr int kMaxPlayers = 2;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;  // who got the lock, in turn
    // The player threads about to lock, stored right before lock() with nothing between that
    // could block them.
    std::atomic<pid_t> players[kMaxPlayers] = {};

    void Got(const std::string &who)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(who);
        }
        changed.notify_all();
    }
    bool WaitForOrder(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return order.size() >= n; });
    }
    // The first n player threads are blocked inside lock().
    bool WaitUntilPlayersBlocked(int n)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            int blocked = 0;
            for (int p = 0; p < n; ++p) {
                const pid_t tid = players[p].load();
                blocked += tid != 0 && BlockedInFutex(tid) ? 1 : 0;
            }
            if (blocked == n)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }
};

std::thread Player(const std::shared_ptr<Record> &record, int p)
{
    return std::thread([record, p] {
        record->players[p].store(static_cast<pid_t>(gettid()));
        frame_lock.lock();
        record->Got("player");
        frame_lock.unlock();
    });
}

// Joins the threads when they ended; leaves them to the process when a broken lock holds one.
void Finish(bool ended, std::vector<std::thread> *threads)
{
    for (std::thread &t : *threads) {
        if (ended)
            t.join();
        else
            t.detach();
    }
}

// The worker holds the lock while player threads come to wait for it, then lets go and comes
// straight back. Each waiting player gets the lock once before the worker's next turn, and the
// worker's answer is bounded by theirs: it has the lock again right after their one turn each.
// Several rounds, as the worker's quick return would win a plain mutex almost every time.
class WaitingPlayers : public ::testing::TestWithParam<int> {};

TEST_P(WaitingPlayers, EachGetsOneTurnBeforeTheWorkersNextThenTheWorkerHasItAgain)
{
    const int players = GetParam();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        auto record = std::make_shared<Record>();
        std::atomic<bool> worker_holds{false};
        std::vector<std::thread> threads;
        threads.emplace_back([record, players, &worker_holds] {
            MarkWorkerThread();
            frame_lock.lock();
            record->Got("worker");
            worker_holds.store(true);
            if (!record->WaitUntilPlayersBlocked(players))
                record->Got("players never blocked");
            frame_lock.unlock();
            frame_lock.lock();  // at once, as a worker with blocks always fresh
            record->Got("worker again");
            frame_lock.unlock();
        });
        while (!worker_holds.load())
            std::this_thread::yield();
        for (int p = 0; p < players; ++p)
            threads.push_back(Player(record, p));

        const size_t turns = static_cast<size_t>(players) + 2;
        const bool ended = record->WaitForOrder(turns);
        EXPECT_TRUE(ended) << "the worker never had the lock again";
        std::vector<std::string> expected{"worker"};
        expected.insert(expected.end(), static_cast<size_t>(players), "player");
        expected.push_back("worker again");
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            EXPECT_EQ(record->order, expected);
        }
        Finish(ended, &threads);
        if (!ended)
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, WaitingPlayers, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &c) {
                             return c.param == 1 ? std::string("OnePlayer")
                                                 : std::string("TwoPlayers");
                         });

// The worker alone, or a player alone, takes the lock at once, again and again.
TEST(FrameLock, UncontendedWorkerAndPlayerTakeItAtOnce)
{
    std::thread worker([] {
        MarkWorkerThread();
        for (int i = 0; i < 3; ++i) {
            frame_lock.lock();
            frame_lock.unlock();
        }
    });
    worker.join();
    for (int i = 0; i < 3; ++i) {
        frame_lock.lock();
        frame_lock.unlock();
    }
}

// Each thread knows whether it holds the lock itself, and only the marked one is the worker.
TEST(FrameLock, HolderAndWorkerAreKnownToThemselvesOnly)
{
    EXPECT_FALSE(OnWorkerThread());
    EXPECT_FALSE(HoldsFrameLock());
    frame_lock.lock();
    EXPECT_TRUE(HoldsFrameLock());
    bool other_holds = true;
    bool other_worker = false;
    std::thread other([&] {
        other_holds = HoldsFrameLock();
        MarkWorkerThread();
        other_worker = OnWorkerThread();
    });
    other.join();
    EXPECT_FALSE(other_holds) << "another thread thinks it holds the lock";
    EXPECT_TRUE(other_worker);
    EXPECT_FALSE(OnWorkerThread()) << "the mark is the marked thread's alone";
    frame_lock.unlock();
    EXPECT_FALSE(HoldsFrameLock());
}

}  // namespace
