// The library's random generator, shared by Random, Randomize and the
// random functions of the mathematics library.
//
// A 32-bit linear congruential generator: seed := seed * 134775813 + 1
// (mod 2^32).  The seed is 0 at start-up, so a program that never calls
// Randomize sees the same sequence on every run.  Worker threads share the
// seed without a lock; a lost update there only repeats a number.
#pragma once

#include <cstdint>

namespace kx::rt {

// Advances the generator and returns the new seed.
uint32_t randomNext() noexcept;

// Next number in 0 .. range-1: the upper 32 bits of seed * range, with the
// range read as an unsigned 32-bit number (0 gives 0).
uint32_t randomBelow(uint32_t range) noexcept;

// Next number in [0, 1): the new seed divided by 2^32.
double randomUniform() noexcept;

uint32_t randomSeed() noexcept;
void setRandomSeed(uint32_t seed) noexcept;

// Seeds from the low 32 bits of the monotonic high-resolution clock.
void randomizeSeed() noexcept;

}  // namespace kx::rt
