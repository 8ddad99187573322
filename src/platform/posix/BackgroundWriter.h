// One thread that writes a buffer to a file descriptor while the caller goes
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

    // Starts writing count bytes of data to fd. False, with nothing done,
    // when no thread can be had or a write is still running.
    bool Begin(int fd, const void* data, std::size_t count);
    // Waits for the write begun last; the bytes written, or -1 with the
    // errno that stopped it in error. Bytes are written until all are in or
    // a write fails, as one blocking write loop would.
    std::int64_t Finish(int& error);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool stopping_ = false;
    bool queued_ = false;   // a write waits for the thread
    bool running_ = false;  // a write was begun and is not finished yet
    int fd_ = -1;
    const char* data_ = nullptr;
    std::size_t count_ = 0;
    std::int64_t result_ = 0;
    int error_ = 0;
};

}  // namespace qzs::posix
