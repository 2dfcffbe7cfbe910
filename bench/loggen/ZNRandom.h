#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Draws from the raw engine output only: the standard distributions may give
// different numbers with different standard libraries.
class TZNRandom
{
public:
    explicit TZNRandom(std::uint64_t ASeed) : FEngine(ASeed) {}

    std::uint64_t Next() { return FEngine(); }

    // Uniform in [0, ACount); ACount > 0.
    std::uint64_t Below(std::uint64_t ACount)
    {
        // Rejecting the incomplete last block of the engine's range keeps it unbiased.
        const std::uint64_t limit = (~ACount + 1) % ACount;
        for (;;) {
            const std::uint64_t value = Next();
            if (value >= limit)
                return value % ACount;
        }
    }
    unsigned Range(unsigned ALow, unsigned AHigh) { return ALow + static_cast<unsigned>(Below(AHigh - ALow + 1u)); }
    bool OneIn(std::uint64_t ACount) { return Below(ACount) == 0; }
    bool Percent(unsigned APercent) { return Below(100) < APercent; }

    template <typename T>
    const T &Pick(const std::vector<T> &AItems)
    {
        return AItems[static_cast<std::size_t>(Below(AItems.size()))];
    }

private:
    std::mt19937_64 FEngine;
};
