// The allocator for everything a script can address: strings, memory
// blocks, library buffers, the machine's areas and stacks.
//
// Blocks live inside the 32-bit address space and are named by machine
// addresses.  Small sizes (up to 32 KiB) come from segregated free lists:
// each thread keeps its own per size class and trades batches with shared
// lists under a spin lock.  Large sizes come from a best-fit list of free
// ranges that merges neighbours.  Freed memory is reused, never handed back to the host.
// Every block carries an 8-byte header with its size and a tag, so a forged
// or double release is reported as an access violation instead of
// corrupting the heap.  Scripts can write anywhere in the region, so the
// heap never follows anything stored there: the free lists and the extents
// of large blocks are kept in host memory, and a header is believed only
// when it agrees with its size class and the block lies in committed memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/address_space.h"

namespace kx::mem {

// A block of at least size bytes, 8-byte aligned, contents undefined.
// Raises EOutOfMemory when the address space is exhausted.
Addr allocate(size_t size);

// Like allocate, with the bytes zeroed.  The whole pages of a large block
// are handed back to the host rather than written (mem::zero), so a big
// area that is never used costs no memory.
Addr allocateZeroed(size_t size);

// Returns a block to the heap.  0 is ignored; anything that is not a live
// block raises EAccessViolation.
void release(Addr block);

// Usable size of a live block (at least what was asked for).
size_t blockSize(Addr block);

// Resizes a block, keeping min(old, new) bytes; 0 allocates, size 0 releases.
Addr reallocate(Addr block, size_t size);

// Bytes handed out and not yet released (payload sizes, for tests and stats).
size_t bytesInUse() noexcept;

}  // namespace kx::mem
