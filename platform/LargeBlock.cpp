#include "LargeBlock.h"

#include <cerrno>
#include <unistd.h>

void *MapLargeBlock(std::size_t Bytes)
{
    void *Block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();
    // Only a wish: a system without large pages maps small ones.
    madvise(Block, Bytes, MADV_HUGEPAGE);
    if (madvise(Block, Bytes, MADV_POPULATE_WRITE) == 0)
        return Block;
    if (errno == ENOMEM) {
        munmap(Block, Bytes);
        throw std::bad_alloc();
    }
    // Older systems populate on the first touch of each page.
    const long Page = sysconf(_SC_PAGESIZE);
    for (std::size_t At = 0; At < Bytes; At += std::size_t(Page))
        static_cast<volatile char *>(Block)[At] = 0;
    return Block;
}
