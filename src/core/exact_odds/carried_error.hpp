// An error of a solve carried from the thread that met it to the thread that
// waits for the answer, without std::exception_ptr: copying and releasing one
// calls into GCC 11's runtime (CXXABI_1.3.13), which the distributions the Linux
// wheels install on do not have. The solvers' own errors arrive as they were
// thrown, with their figures; any other std::exception as a std::runtime_error
// with the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorel::core {

class CarriedError {
public:
    // Keeps the exception being handled; call it in a catch block.
    void capture() noexcept;
    explicit operator bool() const noexcept { return kind_ != Kind::none; }
    // Throws the kept exception again.
    [[noreturn]] void rethrow() const;

private:
    enum class Kind { none, stopped, memory_limit, state_budget, invalid_argument, logic_error, bad_alloc, other };
    Kind kind_ = Kind::none;
    std::string text_;
    std::uint64_t states_ = 0;
    std::uint64_t budget_ = 0;
    std::size_t needed_bytes_ = 0;
    std::size_t limit_bytes_ = 0;
};

}  // namespace vantorel::core
