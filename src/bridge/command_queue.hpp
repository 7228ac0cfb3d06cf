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
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    /// Queues one command; `reply` runs on the worker thread when it is done.
    void submit(std::string name, Json args, Reply reply);

    /// Stops taking work. Queued commands are dropped; a command already
    /// running is left to finish on its own and its reply is discarded.
    void shutdown();

private:
    struct Job {
        std::string name;
        Json args;
        Reply reply;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool stopping = false;
    };
    static void work(std::shared_ptr<Shared> shared, const Dispatcher* dispatcher);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace vesk
