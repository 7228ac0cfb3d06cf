// Ending the worker queue in order: what is queued is dropped unrun, the
// command running finishes and is answered to nobody, the closing work runs
// after it on the worker, and the queue's end waits for all of that.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/command_queue.hpp"

namespace vesk {
namespace {

// A command that waits until the test lets it go, and counts what ran.
struct QueueEndHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int started = 0;
    int finished = 0;

    void wait_started(int n) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started >= n; }));
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

QueueEndHold* g_queue_end_hold = nullptr;

CmdResult queue_end_held_body(const Args& /*args*/) {
    std::unique_lock lock(g_queue_end_hold->mutex);
    ++g_queue_end_hold->started;
    g_queue_end_hold->changed.notify_all();
    g_queue_end_hold->changed.wait(lock, [] { return g_queue_end_hold->released; });
    ++g_queue_end_hold->finished;
    return Json(true);
}

const std::vector<CommandSpec>& queue_end_table() {
    static const std::vector<CommandSpec> table = {{"held", {}, queue_end_held_body}};
    return table;
}

TEST(CommandQueueEnd, QueuedAreDroppedTheRunningOneFinishesThenTheLastWorkRuns) {
    QueueEndHold held;
    g_queue_end_hold = &held;
    const Dispatcher dispatcher(queue_end_table());
    std::atomic<int> replies{0};
    std::atomic<int> tasks{0};
    std::vector<std::string> order;  // written on the worker only, read after join
    CommandQueue queue(dispatcher);
    queue.submit("held", Json::object(), [&](CmdResult) { replies.fetch_add(1); });
    held.wait_started(1);
    // Queued behind the running one: a payment waiting in line, and host work.
    queue.submit("held", Json::object(), [&](CmdResult) { replies.fetch_add(1); });
    queue.submit_task([&] { tasks.fetch_add(1); });

    queue.close([&] {
        std::lock_guard lock(held.mutex);
        order.push_back(held.finished == 1 ? "last after the running command" : "last too early");
    });
    queue.submit("held", Json::object(), [&](CmdResult) { replies.fetch_add(1); });  // after the end: ignored
    queue.close([&] { order.push_back("a second close"); });                         // does nothing
    held.release();
    queue.join();

    EXPECT_EQ(held.started, 1) << "a dropped command ran";
    EXPECT_EQ(held.finished, 1) << "the running command was cut off";
    EXPECT_EQ(tasks.load(), 0);
    EXPECT_EQ(replies.load(), 0) << "an answer went out after the end began";
    EXPECT_EQ(order, (std::vector<std::string>{"last after the running command"}));
    g_queue_end_hold = nullptr;
}

TEST(CommandQueueEnd, TasksRunInOrderWithCommandsAndAnIdleQueueEndsAtOnce) {
    QueueEndHold held;
    held.released = true;
    g_queue_end_hold = &held;
    const Dispatcher dispatcher(queue_end_table());
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::string> order;
    CommandQueue queue(dispatcher);
    auto note = [&](const char* what) {
        std::lock_guard lock(mutex);
        order.emplace_back(what);
        done.notify_all();
    };
    queue.submit_task([&] { note("task"); });
    queue.submit("held", Json::object(), [&](CmdResult) { note("command"); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 2; }));
    }
    queue.close([&] { note("last"); });
    queue.join();
    EXPECT_EQ(order, (std::vector<std::string>{"task", "command", "last"}));
    g_queue_end_hold = nullptr;
}

TEST(CommandQueueEnd, DestroyingTheQueueWaitsForTheRunningCommand) {
    QueueEndHold held;
    g_queue_end_hold = &held;
    const Dispatcher dispatcher(queue_end_table());
    std::thread releaser;
    {
        CommandQueue queue(dispatcher);
        queue.submit("held", Json::object(), [](CmdResult) {});
        held.wait_started(1);
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            held.release();
        });
    }
    // Not left detached: by the time the queue is gone, so is its command.
    {
        std::lock_guard lock(held.mutex);
        EXPECT_EQ(held.finished, 1);
    }
    releaser.join();
    g_queue_end_hold = nullptr;
}

}  // namespace
}  // namespace vesk
