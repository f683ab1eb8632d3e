// A solve that its caller may stop: long solver loops poll the flag now and
// then and leave by throwing SolveStopped, which the binding turns into the
// Python error that stopped it (KeyboardInterrupt for Ctrl-C).
#pragma once

#include <atomic>
#include <stdexcept>

namespace vantorel::core {

struct SolveStopped : std::runtime_error {
    SolveStopped() : std::runtime_error("the solve was stopped") {}
};

inline void throw_if_stopped(const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_relaxed)) throw SolveStopped();
}

}  // namespace vantorel::core
