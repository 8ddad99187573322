// The bytes of a file on the simulated machine. They are kept in pages, and
// a page that would hold nothing but zeros is not kept at all: a file may
// then be far larger than the memory of the tests (a source of several
// gigabytes, a volume of 4 GiB), as long as most of it is zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qzs::sim {

class SimContent {
public:
    std::uint64_t size() const { return size_; }
    // Cuts the file off at size, or makes it longer with zeros.
    void Resize(std::uint64_t size);
    // Reads count bytes at `at` into out; the caller keeps within size().
    void Read(std::uint64_t at, std::uint8_t* out, std::size_t count) const;
    // Writes count bytes at `at`, making the file longer where it ends before.
    void Write(std::uint64_t at, const std::uint8_t* data, std::size_t count);
    // The whole content, for files that fit in memory.
    std::vector<std::uint8_t> Whole() const;
    void Assign(const std::vector<std::uint8_t>& bytes);
    // The bytes of memory the pages take.
    std::uint64_t Kept() const;
    // The same size and the same bytes, however they are kept.
    bool SameAs(const SimContent& other) const;

private:
    static constexpr std::uint64_t kPage = 64 * 1024;
    std::uint64_t size_ = 0;
    // By page number: the page's bytes from its start; a page may be kept
    // shorter than kPage, and what it lacks up to the size is zeros.
    std::map<std::uint64_t, std::vector<std::uint8_t>> pages_;
};

}  // namespace qzs::sim
