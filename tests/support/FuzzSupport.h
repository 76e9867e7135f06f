#pragma once

// What the randomized robustness tests share: the length of a run and its seed, from the
// environment (TESSALY_FUZZ_ITERATIONS, TESSALY_FUZZ_SEED), and a seeded source of choices.

#include <cstdint>
#include <cstdlib>
#include <random>

namespace tessaly::test {

// TESSALY_FUZZ_ITERATIONS when set to a positive number, else `fallback` (a short default run).
inline int fuzzIterations(int fallback)
{
    const char *text = std::getenv("TESSALY_FUZZ_ITERATIONS");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// TESSALY_FUZZ_SEED when set, else `fallback`.
inline uint64_t fuzzSeed(uint64_t fallback)
{
    const char *text = std::getenv("TESSALY_FUZZ_SEED");
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

class FuzzRandom {
public:
    explicit FuzzRandom(uint64_t seed)
        : m_engine(seed)
    {
    }
    // Uniform in [0, n); 0 for n = 0.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : m_engine() % n; }
    uint8_t byte() { return uint8_t(m_engine()); }
    bool chance(int percent) { return below(100) < uint64_t(percent); }

private:
    std::mt19937_64 m_engine;
};

} // namespace tessaly::test
