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
    if (running_ || stopping_) return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;  // the caller writes in its own time
        }
    }
    fd_ = fd;
    data_ = static_cast<const char*>(data);
    count_ = count;
    queued_ = running_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

std::int64_t BackgroundWriter::Finish(int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !queued_ && !running_; });
    error = error_;
    return result_;
}

void BackgroundWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queued_ || stopping_; });
        if (!queued_) return;  // stopping, with nothing left to write
        queued_ = false;
        const int fd = fd_;
        const char* const data = data_;
        const std::size_t count = count_;
        lock.unlock();

        std::int64_t done = 0;
        int error = 0;
        while (static_cast<std::size_t>(done) < count) {
            const ssize_t put = ::write(fd, data + done, count - static_cast<std::size_t>(done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A file that takes nothing more is full.
                error = put < 0 ? errno : ENOSPC;
                break;
            }
            done += put;
        }

        lock.lock();
        result_ = error != 0 ? -1 : done;
        error_ = error;
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace qzs::posix
