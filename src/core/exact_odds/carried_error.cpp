// The kinds of error a solve can end with, kept and thrown again.
#include "core/exact_odds/carried_error.hpp"

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/memory_limit.hpp"
#include "core/exact_odds/solve_stop.hpp"

#include <new>
#include <stdexcept>

namespace vantorel::core {

// Sorts the exception in flight into a kind and copies out its text and figures, from which
// rethrow() builds a new object of that type. The inner try does the sorting; the outer one
// catches a failure of the copying itself, which noexcept would otherwise turn into
// std::terminate.
void CarriedError::capture() noexcept {
    try {
        try {
            // Throws the current exception again so the handlers below can pick its type; with
            // none being handled, this ends in std::terminate.
            throw;
        } catch (const SolveStopped&) {
            kind_ = Kind::stopped;
        } catch (const MemoryLimitExceeded& e) {
            kind_ = Kind::memory_limit;
            text_ = e.what();
            states_ = e.states();
            budget_ = e.budget();
            needed_bytes_ = e.needed_bytes();
            limit_bytes_ = e.limit_bytes();
        } catch (const StateBudgetExceeded& e) {
            kind_ = Kind::state_budget;
            text_ = e.what();
            states_ = e.states();
            budget_ = e.budget();
        } catch (const std::invalid_argument& e) {
            // Must stand before std::logic_error, its base class, which would otherwise take it.
            // Other derived types lose their own type: a std::out_of_range comes back as a plain
            // std::logic_error.
            kind_ = Kind::invalid_argument;
            text_ = e.what();
        } catch (const std::logic_error& e) {
            kind_ = Kind::logic_error;
            text_ = e.what();
        } catch (const std::bad_alloc&) {
            kind_ = Kind::bad_alloc;
        } catch (const std::exception& e) {
            kind_ = Kind::other;
            text_ = e.what();
        } catch (...) {
            kind_ = Kind::other;
            text_ = "the solve failed with an unknown error";
        }
    } catch (...) {
        // Copying the text failed: memory ran out.
        kind_ = Kind::bad_alloc;
        // The kind set before the failed copy has been overwritten, and rethrow() reads neither
        // text nor figures for bad_alloc.
        text_.clear();
    }
}

void CarriedError::rethrow() const {
    switch (kind_) {
        case Kind::stopped: throw SolveStopped();
        case Kind::memory_limit: throw MemoryLimitExceeded(needed_bytes_, limit_bytes_, states_, budget_, text_);
        case Kind::state_budget: throw StateBudgetExceeded(states_, budget_, text_);
        case Kind::invalid_argument: throw std::invalid_argument(text_);
        case Kind::logic_error: throw std::logic_error(text_);
        case Kind::bad_alloc: throw std::bad_alloc();
        case Kind::none:
        case Kind::other: break;
    }
    // Reached for Kind::other, and with an empty text when nothing was captured, so test operator
    // bool first.
    throw std::runtime_error(text_);
}

}  // namespace vantorel::core
