#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>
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

// Zeroed memory with every page mapped, in the system's large pages where it has them: a
// pass across a frame's columns touches a new page every few pixels, and with small pages each
// of those costs a walk of the page tables, which under a virtual machine is slower than the
// memory itself (a frame's codes are filled five times faster in large pages).
void *MapLargeBlock(std::size_t Bytes);

// The same for a large buffer some other container allocated (its bytes not yet written): the
// large pages wholly inside it asked for and mapped at once, on every core. A wish only.
void MapPagesOf(void *Data, std::size_t Bytes);

template <typename T>
LargeBlock<T> AllocateLargeBlock(std::size_t Count)
{
    const std::size_t Bytes = Count * sizeof(T);
    return LargeBlock<T>(static_cast<T *>(MapLargeBlock(Bytes)), LargeBlockUnmap<T>(Bytes));
}

// For containers that hold a picture: the memory comes zeroed from the system, a large block
// with all its pages mapped at once, so a new picture costs neither a pass of zeros nor a
// page fault a page. Elements made without a value are left as the zeros they already are.
template <typename T>
class ZeroedAllocator
{
public:
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U> &) {}

    T *allocate(std::size_t Count)
    {
        const std::size_t Bytes = Count * sizeof(T);
        if (Bytes >= LargeBytes)
            return static_cast<T *>(MapLargeBlock(Bytes));
        void *Block = std::calloc(Count, sizeof(T));
        if (Block == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(Block);
    }

    void deallocate(T *Block, std::size_t Count)
    {
        const std::size_t Bytes = Count * sizeof(T);
        if (Bytes >= LargeBytes)
            munmap(Block, Bytes);
        else
            std::free(Block);
    }

    template <typename U>
    void construct(U *) noexcept
    {
    }
    template <typename U, typename... Arguments>
    void construct(U *Place, Arguments &&...Values)
    {
        ::new (static_cast<void *>(Place)) U(std::forward<Arguments>(Values)...);
    }

    template <typename U>
    bool operator==(const ZeroedAllocator<U> &) const
    {
        return true;
    }

private:
    static constexpr std::size_t LargeBytes = std::size_t(1) << 20;
};
