// The error of a solve whose working memory would be above its limit, apart
// from the solver that throws it, so that what carries errors between threads
// needs nothing of the solver.
#pragma once

#include "core/exact_odds/absorbing_chain.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorel::core {

// The sweep's working memory would be above its limit. states() and budget()
// are those of the state budget at the time (0 states when refused up front).
class MemoryLimitExceeded : public StateBudgetExceeded {
public:
    MemoryLimitExceeded(std::size_t needed_bytes, std::size_t limit_bytes, std::uint64_t states, std::uint64_t budget,
                        const std::string& text)
        : StateBudgetExceeded(states, budget, text), needed_bytes_(needed_bytes), limit_bytes_(limit_bytes) {}
    std::size_t needed_bytes() const noexcept { return needed_bytes_; }
    std::size_t limit_bytes() const noexcept { return limit_bytes_; }

private:
    std::size_t needed_bytes_;
    std::size_t limit_bytes_;
};

// An amount of memory in a message: whole megabytes (rounded up or down), or
// bytes below one, where megabytes would show a limit of 0 MB.
inline std::string memory_text(std::size_t bytes, bool round_up) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    if (bytes < mebibyte) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    return std::to_string((bytes + (round_up ? mebibyte - 1 : 0)) >> 20) + " MB";
}

}  // namespace vantorel::core
