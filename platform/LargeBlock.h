#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <sys/mman.h>

// Memory for a whole picture's worth of values, mapped with all its pages at once: a
// 24-megapixel frame would otherwise take some hundred thousand page faults on its first
// write, more time than the loading itself. The values start as zeros.
template <typename T>
class LargeBlockUnmap
{
public:
    LargeBlockUnmap() = default;
    explicit LargeBlockUnmap(std::size_t Bytes) : FBytes(Bytes) {}
    void operator()(T *Block) const { munmap(Block, FBytes); }

private:
    std::size_t FBytes = 0;
};

template <typename T>
using LargeBlock = std::unique_ptr<T[], LargeBlockUnmap<T>>;

template <typename T>
LargeBlock<T> AllocateLargeBlock(std::size_t Count)
{
    const std::size_t Bytes = Count * sizeof(T);
    void *Block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();
    return LargeBlock<T>(static_cast<T *>(Block), LargeBlockUnmap<T>(Bytes));
}
