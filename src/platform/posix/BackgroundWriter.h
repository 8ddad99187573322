// One thread that writes buffers to file descriptors while the caller goes
// on, for Platform::BeginWrite and FinishWrite. The thread is made at the
// first write and kept until the writer is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qzs::posix {

class BackgroundWriter {
public:
    BackgroundWriter() = default;
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Up to this many writes are under way at once: the thread goes on to
    // the next one as soon as one is done, without waiting for the caller.
    static constexpr std::size_t kDepth = 2;

    // Starts writing count bytes of data to fd, once the writes begun before
    // are done. False, with nothing done, when no thread can be had or kDepth
    // writes are under way.
    bool Begin(int fd, const void* data, std::size_t count);
    // Waits for the oldest write begun and not finished; the bytes written,
    // or -1 with the errno that stopped it in error. Bytes are written until
    // all are in or a write fails, as one blocking write loop would. A write
    // begun after one that failed is not made: it answers 0.
    std::int64_t Finish(int& error);

private:
    void Run();

    struct Job {
        int fd = -1;
        const char* data = nullptr;
        std::size_t count = 0;
        std::int64_t result = 0;
        int error = 0;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool stopping_ = false;
    // The writes begun and not finished, oldest first, from jobs_[first_];
    // the thread has done the first done_ of the begun_ of them.
    Job jobs_[kDepth];
    std::size_t first_ = 0;
    std::size_t begun_ = 0;
    std::size_t done_ = 0;
    // The last write the thread took failed: the ones begun after it are
    // not made, until the caller has finished them all.
    bool failed_ = false;
};

}  // namespace qzs::posix
