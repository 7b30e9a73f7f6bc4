#include "LargeBlock.h"

#include "Workers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>
#include <vector>

namespace {

// The kernel zeroes each new page in the thread that asks for it: a large block asked for in
// parts, shared among the cores, is ready in a fraction of the time. 0 when every part is
// mapped, the first failure's errno otherwise.
int PopulateOnEveryCore(char *Block, std::size_t Bytes)
{
    constexpr std::size_t LargePage = std::size_t(2) << 20, Least = std::size_t(16) << 20;
    const std::size_t Parts = Bytes < Least ? 1 : 8;
    // The parts meet on large-page boundaries of the address space: no page is zeroed by two.
    const auto Boundary = [&](std::size_t Part) {
        if (Part == 0 || Part >= Parts)
            return Part == 0 ? 0 : Bytes;
        const std::uintptr_t At = reinterpret_cast<std::uintptr_t>(Block) + Bytes / Parts * Part;
        return std::min(Bytes, std::size_t((At + LargePage - 1) / LargePage * LargePage - reinterpret_cast<std::uintptr_t>(Block)));
    };
    std::vector<int> Failure(Parts, 0);
    const auto Populate = [&](std::size_t Part) {
        const std::size_t From = Boundary(Part), To = Boundary(Part + 1);
        if (From < To && madvise(Block + From, To - From, MADV_POPULATE_WRITE) != 0)
            Failure[Part] = errno;
    };
    if (Parts == 1)
        Populate(0);
    else
        OnEveryCore([&](unsigned First, unsigned Workers) {
            for (std::size_t Part = First; Part < Parts; Part += Workers)
                Populate(Part);
        });
    for (const int Error : Failure)
        if (Error != 0)
            return Error;
    return 0;
}

} // namespace

void *MapLargeBlock(std::size_t Bytes)
{
    void *Block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();
    // Only a wish: a system without large pages maps small ones.
    madvise(Block, Bytes, MADV_HUGEPAGE);
    const int Error = PopulateOnEveryCore(static_cast<char *>(Block), Bytes);
    if (Error == 0)
        return Block;
    if (Error == ENOMEM) {
        munmap(Block, Bytes);
        throw std::bad_alloc();
    }
    // Older systems populate on the first touch of each page.
    const long Page = sysconf(_SC_PAGESIZE);
    for (std::size_t At = 0; At < Bytes; At += std::size_t(Page))
        static_cast<volatile char *>(Block)[At] = 0;
    return Block;
}

void MapPagesOf(void *Data, std::size_t Bytes)
{
    constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
    const std::uintptr_t Start = (reinterpret_cast<std::uintptr_t>(Data) + LargePage - 1) / LargePage * LargePage;
    const std::uintptr_t End = (reinterpret_cast<std::uintptr_t>(Data) + Bytes) / LargePage * LargePage;
    if (End <= Start)
        return;
    char *Inside = reinterpret_cast<char *>(Start);
    madvise(Inside, End - Start, MADV_HUGEPAGE);
    PopulateOnEveryCore(Inside, End - Start);
}
