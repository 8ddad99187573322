/*
 * Hands file writes to one background thread through a small ring of jobs guarded by a mutex.
 * Begin queues a job, Run takes the jobs in order and writes with the lock released, and Finish
 * collects the results oldest first. One condition variable wakes both sides, so each waits on a
 * predicate of its own.
 */
#include "platform/posix/BackgroundWriter.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qzs::posix {

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool BackgroundWriter::Begin(int fd, const void* data, std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (begun_ == kDepth || stopping_) return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;  // the caller writes in its own time
        }
    }
    // The next free slot follows the jobs already begun: with first_ 1 and begun_ 1 it is (1 + 1)
    // % 2 = 0.
    Job& job = jobs_[(first_ + begun_) % kDepth];
    job = Job{fd, static_cast<const char*>(data), count, 0, 0};
    ++begun_;
    lock.unlock();
    changed_.notify_all();
    return true;
}

std::int64_t BackgroundWriter::Finish(int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_ != 0 || begun_ == 0; });
    if (begun_ == 0) {
        error = EINVAL;
        return -1;
    }
    const Job& job = jobs_[first_];
    error = job.error;
    const std::int64_t result = job.result;
    first_ = (first_ + 1) % kDepth;
    --begun_;
    --done_;
    // Cleared only when nothing is outstanding, so a write queued behind the failed one is skipped
    // too.
    if (begun_ == 0) failed_ = false;
    return result;
}

void BackgroundWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Jobs still queued when stopping_ is set are written first, so the destructor waits for
        // them and their buffers must live until then.
        changed_.wait(lock, [this] { return done_ < begun_ || stopping_; });
        if (done_ == begun_) return;  // stopping, with nothing left to write
        const Job job = jobs_[(first_ + done_) % kDepth];
        const bool skipped = failed_;
        lock.unlock();

        std::int64_t done = 0;
        int error = 0;
        while (!skipped && static_cast<std::size_t>(done) < job.count) {
            const ssize_t put = ::write(job.fd, job.data + done, job.count - static_cast<std::size_t>(done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A file that takes nothing more is full.
                error = put < 0 ? errno : ENOSPC;
                break;
            }
            done += put;
        }

        lock.lock();
        // Finish may have run meanwhile, moving first_ up and done_ down by one; the sum still
        // names the same slot.
        Job& finished = jobs_[(first_ + done_) % kDepth];
        finished.result = error != 0 ? -1 : done;
        finished.error = error;
        if (error != 0) failed_ = true;
        ++done_;
        changed_.notify_all();
    }
}

}  // namespace qzs::posix
