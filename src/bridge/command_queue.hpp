// Runs commands on one worker thread, strictly one at a time in arrival
// order, so a slow tool or service never freezes the window. Replies are
// handed to a callback on the worker thread; the caller moves them to its
// own thread (the window posts them to the GTK main loop).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/dispatcher.hpp"

namespace vesk {

class CommandQueue {
public:
    using Reply = std::function<void(CmdResult)>;

    explicit CommandQueue(const Dispatcher& dispatcher);
    /// Closes the queue and waits for the worker: a command still running
    /// finishes within its own limit first, so no tool is left running on a
    /// thread nobody waits for.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    /// Queues one command; `reply` runs on the worker thread when it is done.
    void submit(std::string name, Json args, Reply reply);

    /// Queues host work of its own (no reply), in order with the commands:
    /// a task queued before the page's first command runs before all of them.
    void submit_task(std::function<void()> task);

    /// Ends the queue for an orderly exit. From now on nothing is taken;
    /// queued commands are dropped unrun and unanswered (a payment waiting in
    /// line is never paid); the command already running finishes within its
    /// own limit and its reply is discarded; then `last`, when given, runs on
    /// the worker thread, and the worker ends. Later calls do nothing.
    void close(std::function<void()> last = {});

    /// Waits for the worker to end (close() first, or this waits forever).
    /// Never called from the worker itself.
    void join();

private:
    struct Job {
        std::function<CmdResult()> run;
        Reply reply;  // empty for host tasks
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool stopping = false;
        std::function<void()> last;
    };
    void enqueue(Job job);
    static void work(std::shared_ptr<Shared> shared);

    const Dispatcher* dispatcher_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace vesk
