// Working memory straight from the kernel. A region of at least one large
// page is placed on a large-page boundary and offered to the kernel for
// large pages: it then faults in 2 MiB at a time instead of 4 KiB, one
// fault where there would be 512 (each of them dear on a virtual machine).
#include <sys/mman.h>

#include <cstdint>

#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void* PosixPlatform::AllocateWorkingMemory(std::size_t count) {
    if (count == 0) return nullptr;
    const bool large = count >= kLargePage;
    // Room to slide the region onto a large-page boundary; the slack on
    // either side goes back at once.
    const std::size_t reserved = count + (large ? kLargePage : 0);
    void* const mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (!large) return mapped;

    const auto from = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (from + kLargePage - 1) & ~static_cast<std::uintptr_t>(kLargePage - 1);
    if (start > from) ::munmap(mapped, start - from);
    const std::uintptr_t tail = from + reserved - (start + count);
    if (tail != 0) ::munmap(reinterpret_cast<void*>(start + count), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: where large pages are off or none are free, the region
    // is faulted in as small pages, as any memory would be.
    ::madvise(reinterpret_cast<void*>(start), count, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(start);
}

void PosixPlatform::FreeWorkingMemory(void* at, std::size_t count) {
    if (at != nullptr) ::munmap(at, count);
}

}  // namespace qzs::posix
