// Threads that take one job side by side, each its own share: the caller's
// thread is the first of them, and run() returns once every share of the job
// is done.
#pragma once

#include <functional>

namespace vantorel::core {

class Crew {
public:
    // `threads` at least 1 (0 is taken as 1).
    explicit Crew(unsigned threads) noexcept : size_(threads == 0 ? 1 : threads) {}

    unsigned size() const noexcept { return size_; }

    // job(k) for every k below size() at once, job(0) on this thread and each
    // other share on a thread started for it (on this one, after its own,
    // where a thread cannot be started). The error of the first share that
    // threw one is thrown again here once all are done (as CarriedError
    // carries it).
    void run(const std::function<void(unsigned)>& job) const;

private:
    unsigned size_;
};

}  // namespace vantorel::core
