// Waits on a condition variable in slices of the system clock. libstdc++ waits
// for a duration on the steady clock through pthread_cond_clockwait (glibc
// 2.34), and GCC 12's headers send an untimed wait to a symbol of its runtime's
// GLIBCXX_3.4.30; a wait until a time of the system clock is an inline call of
// pthread_cond_timedwait, which every glibc the wheels install on has. A jump of
// the clock makes one slice longer or shorter, no more: every caller waits in a
// loop that looks at its own condition again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantorel::core {

// Waits until `ready()` or the slice is over; returns ready().
template <class Ready>
bool wait_slice(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds slice,
                Ready ready) {
    return cv.wait_until(lock, std::chrono::system_clock::now() + slice, ready);
}

// Waits until notified, or the slice is over, or woken spuriously.
inline void wait_slice(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::chrono::milliseconds slice) {
    cv.wait_until(lock, std::chrono::system_clock::now() + slice);
}

}  // namespace vantorel::core
