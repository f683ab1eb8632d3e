// Threads that take one job at a time side by side, each its own share: the
// caller's thread is the first of them, and run() returns once every share
// of the job is done. A job is announced by moving a round counter on; each
// thread waits for the next one spinning first, so that jobs in quick
// succession start at once, and sleeps when it is long in coming.
#pragma once

#include "core/exact_odds/carried_error.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::core {

class Crew {
public:
    // `threads` at least 1; when a thread cannot be started the crew makes do
    // with those that could (size() says how many).
    explicit Crew(unsigned threads);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    unsigned size() const noexcept { return size_; }

    // job(k) for every k below size() at once, job(0) on this thread. The
    // error of the first share that threw one is thrown again here once all
    // are done (as CarriedError carries it).
    void run(const std::function<void(unsigned)>& job);

private:
    void work(unsigned k);
    // Waits until the round is no longer `seen`.
    void await_round(std::uint64_t seen);

    unsigned size_ = 1;
    std::vector<std::thread> threads_;
    const std::function<void(unsigned)>* job_ = nullptr;
    bool ending_ = false;
    std::vector<CarriedError> errors_;
    std::atomic<std::uint64_t> round_{0};  // moved on for every job, and for the end
    std::atomic<unsigned> unfinished_{0};  // shares of the job in hand not done yet, but the caller's
    std::atomic<unsigned> sleepers_{0};    // threads asleep until the next round
    std::mutex mutex_;
    std::condition_variable next_round_;
};

}  // namespace vantorel::core
