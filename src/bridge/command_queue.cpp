/*
 * Hands jobs from submitting threads to one worker through a mutex-guarded deque and a condition
 * variable. The worker co-owns that state, so it can outlive the queue object.
 */
#include "bridge/command_queue.hpp"

namespace vesk {

// The dispatcher is kept as a plain pointer and must outlive the worker, even once detached.
CommandQueue::CommandQueue(const Dispatcher& dispatcher)
    : shared_(std::make_shared<Shared>()), worker_(work, shared_, &dispatcher) {}

CommandQueue::~CommandQueue() {
    shutdown();
    // A command may be waiting on a tool for minutes; never hold up exit for it.
    if (worker_.joinable()) worker_.detach();
}

void CommandQueue::submit(std::string name, Json args, Reply reply) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->jobs.push_back(Job{std::move(name), std::move(args), std::move(reply)});
    }
    shared_->wake.notify_one();
}

void CommandQueue::shutdown() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
}

void CommandQueue::work(std::shared_ptr<Shared> shared, const Dispatcher* dispatcher) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            // The predicate covers spurious wakeups and jobs queued before the wait began.
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping) return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        // Runs without the lock, so submit and shutdown never wait for a command.
        CmdResult result = dispatcher->dispatch(job.name, job.args);
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping) return;
        }
        job.reply(std::move(result));
    }
}

}  // namespace vesk
