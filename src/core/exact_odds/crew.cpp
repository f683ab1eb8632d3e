// The crew's rounds: the caller moves the round on and does its own share;
// each other thread does its share once it sees the round move and counts it
// done; the caller waits until none is left.
#include "core/exact_odds/crew.hpp"

#include "core/exact_odds/wait_slice.hpp"

#include <chrono>
#include <system_error>

namespace vantorel::core {

namespace {

constexpr unsigned spins_before_yielding = 4096;
constexpr unsigned yields_before_sleeping = 256;
constexpr std::chrono::milliseconds sleep_slice{100};

}  // namespace

Crew::Crew(unsigned threads) {
    const unsigned wanted = threads == 0 ? 1 : threads;
    // Every thread knows the crew's size and its errors' places before any
    // starts; one that cannot be started leaves its share to nobody, so the
    // crew shrinks to those started before the first job.
    errors_.resize(wanted);
    threads_.reserve(wanted - 1);
    for (unsigned k = 1; k < wanted; ++k) {
        try {
            threads_.emplace_back([this, k] { work(k); });
        } catch (const std::system_error&) {
            break;
        }
    }
    size_ = static_cast<unsigned>(threads_.size()) + 1;
}

Crew::~Crew() {
    ending_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        round_.fetch_add(1, std::memory_order_seq_cst);
    }
    next_round_.notify_all();
    for (auto& t : threads_) t.join();
}

void Crew::run(const std::function<void(unsigned)>& job) {
    job_ = &job;
    unfinished_.store(size_ - 1, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        next_round_.notify_all();
    }
    try {
        job(0);
    } catch (...) {
        errors_[0].capture();
    }
    for (unsigned i = 0; unfinished_.load(std::memory_order_acquire) > 0; ++i) {
        if (i >= spins_before_yielding) std::this_thread::yield();
    }
    job_ = nullptr;
    for (auto& error : errors_) {
        if (error) {
            const CarriedError first = error;
            for (auto& e : errors_) e = CarriedError{};
            first.rethrow();
        }
    }
}

void Crew::work(unsigned k) {
    // k < size_ always: a thread runs only once it was started.
    for (std::uint64_t seen = 0;;) {
        await_round(seen);
        seen = round_.load(std::memory_order_acquire);
        if (ending_) return;
        try {
            (*job_)(k);
        } catch (...) {
            errors_[k].capture();
        }
        unfinished_.fetch_sub(1, std::memory_order_release);
    }
}

void Crew::await_round(std::uint64_t seen) {
    for (unsigned i = 0; i < spins_before_yielding; ++i) {
        if (round_.load(std::memory_order_acquire) != seen) return;
    }
    for (unsigned i = 0; i < yields_before_sleeping; ++i) {
        if (round_.load(std::memory_order_acquire) != seen) return;
        std::this_thread::yield();
    }
    // Counted as asleep before the round is looked at again: the caller
    // either sees the count and wakes it, or moved the round on before.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wait_slice(next_round_, lock, sleep_slice,
                           [&] { return round_.load(std::memory_order_seq_cst) != seen; })) {
        }
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace vantorel::core
