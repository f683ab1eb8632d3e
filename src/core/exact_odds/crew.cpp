// A crew's job: a thread started for each share but the caller's, all joined
// before the first error is thrown again.
#include "core/exact_odds/crew.hpp"

#include "core/exact_odds/carried_error.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace vantorel::core {

void Crew::run(const std::function<void(unsigned)>& job) const {
    std::vector<CarriedError> errors(size_);
    auto share = [&](unsigned k) {
        try {
            job(k);
        } catch (...) {
            errors[k].capture();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_ - 1);
    for (unsigned k = 1; k < size_; ++k) {
        try {
            threads.emplace_back(share, k);
        } catch (const std::system_error&) {
            break;  // the shares left are done on this thread
        }
    }
    share(0);
    for (auto k = static_cast<unsigned>(threads.size()) + 1; k < size_; ++k) share(k);
    for (auto& t : threads) t.join();
    for (const CarriedError& error : errors) {
        if (error) error.rethrow();
    }
}

}  // namespace vantorel::core
