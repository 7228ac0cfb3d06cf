/*
 * Feeds commands and host tasks through one deque to a worker thread; a mutex guards the deque,
 * the stop flag and the final callback. enqueue() wakes the worker, which runs each job and its
 * reply with the mutex released. close() sets the stop flag and empties the deque, after which the
 * worker runs the final callback and ends, so that join() can return.
 */
#include "bridge/command_queue.hpp"

namespace vesk {

// The thread starts here with its own shared_ptr to the state, so shared_ must stay declared
// before worker_.
CommandQueue::CommandQueue(const Dispatcher& dispatcher)
    : dispatcher_(&dispatcher), shared_(std::make_shared<Shared>()), worker_(work, shared_) {}

CommandQueue::~CommandQueue() {
    close();
    join();
}

void CommandQueue::enqueue(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->jobs.push_back(std::move(job));
    }
    shared_->wake.notify_one();
}

void CommandQueue::submit(std::string name, Json args, Reply reply) {
    // The job holds this plain pointer, so the dispatcher must outlive the worker.
    const Dispatcher* dispatcher = dispatcher_;
    enqueue(Job{[dispatcher, name = std::move(name), args = std::move(args)] { return dispatcher->dispatch(name, args); },
                std::move(reply)});
}

void CommandQueue::submit_task(std::function<void()> task) {
    enqueue(Job{[task = std::move(task)] {
                    task();
                    return CmdResult(Json());
                },
                {}});
}

void CommandQueue::close(std::function<void()> last) {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->stopping = true;
        shared_->last = std::move(last);
        dropped.swap(shared_->jobs);
    }
    shared_->wake.notify_all();
    // `dropped` goes here, outside the lock: its callbacks' captures may do work when released.
}

void CommandQueue::join() {
    if (worker_.joinable()) worker_.join();
}

void CommandQueue::work(std::shared_ptr<Shared> shared) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping) break;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        CmdResult result = job.run();
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping) break;  // answered to nobody: the end has begun
        }
        // Called unlocked, so a reply may submit another command without deadlock; a close() that
        // comes after the check above no longer holds it back.
        if (job.reply) job.reply(std::move(result));
    }
    std::function<void()> last;
    {
        std::lock_guard lock(shared->mutex);
        last = std::move(shared->last);
    }
    if (last) last();
}

}  // namespace vesk
