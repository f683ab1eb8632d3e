// scan_n_numbers: holds the live run until the table's latest results show the
// run's numbers missing `scan_times` spins in a row. Away from the Stake_us
// site every waiting pass also puts the smallest chip on black and takes it
// back, so that the site sees a player at the table.
#include "strategy/functions.hpp"

#include "pyapi/call.hpp"
#include "pyapi/iteration.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/statements.hpp"
#include "strategy/host_operations.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

namespace {

class Observation {
public:
    Observation(PyObject* module, const signatures::ObservationArguments& args)
        : module_(module), args_(args), just_start_(Ref::borrow(args.just_start)) {}

    // Watches until the run of misses is long enough; the result is None.
    Ref watch() {
        Ref difference = Ref::borrow(Py_True);
        // The run of misses, newest first; none of them is a hit.
        Ref numbers = pyapi::new_list();
        host_call(module_, "save_last_results", args_.casino, args_.table);
        for (;;) {
            host_call(module_, "can_I_bet", args_.casino, args_.table);
            difference = host_call(module_, "is_there_a_difference", args_.casino, args_.table);
            if (at_stake_us() && pyapi::truth(difference.get()))
                host_call(module_, "save_last_results", args_.casino, args_.table);

            if (is_first_pass() && !at_stake_us()) {
                numbers = read_back();
                just_start_ = Ref::borrow(Py_False);
            } else if (at_stake_us() && is_first_pass()) {
                numbers = with_latest_result(numbers);
                just_start_ = Ref::borrow(Py_False);
            } else if (at_stake_us() && pyapi::truth(difference.get())) {
                numbers = with_latest_result(numbers);
            } else if (at_stake_us()) {
                // No new result at this site: nothing to read this pass.
            } else {
                numbers = with_latest_result(numbers);
            }

            Ref misses = Ref::steal(PyLong_FromSsize_t(PyList_GET_SIZE(numbers.get())));
            if (pyapi::condition(misses.get(), args_.scan_times, Py_EQ)) return Ref::borrow(Py_None);

            if (!at_stake_us()) show_presence();
            host_call(module_, "bet_time_closed", args_.casino, args_.table);
            pyapi::loop_back_edge();
        }
    }

private:
    bool at_stake_us() const { return pyapi::condition(args_.casino, stake_us_.get(), Py_EQ); }
    bool is_first_pass() const { return pyapi::condition(just_start_.get(), Py_True, Py_EQ); }
    bool is_hit(PyObject* result) const { return pyapi::contains(args_.categories, result); }

    // The latest results, newest first, back to the latest hit or to scan_times of them.
    Ref read_back() {
        Ref numbers = pyapi::new_list();
        Ref last = pyapi::add(args_.scan_times, one_.get());
        Ref positions = pyapi::call(pyapi::global(module_, "range"), one_, last);
        pyapi::for_each(positions.get(), [&](const Ref& i) {
            Ref result = host_call(module_, "result_check", args_.casino, args_.table, i);
            if (is_hit(result.get())) return false;
            pyapi::append(numbers.get(), result.get());
            return true;
        });
        return numbers;
    }

    // The latest result: a hit starts the count afresh, a miss goes in front.
    Ref with_latest_result(const Ref& numbers) {
        Ref result = host_call(module_, "result_check", args_.casino, args_.table, one_);
        if (is_hit(result.get())) return pyapi::new_list();
        Ref newest_first = pyapi::new_list();
        pyapi::append(newest_first.get(), result.get());
        pyapi::check(PyList_SetSlice(newest_first.get(), 1, 1, numbers.get()));
        return newest_first;
    }

    // One chip of the smallest value on black, taken back at once; no stake is booked.
    void show_presence() {
        Ref base_units_available = host_call(module_, "get_base_units", args_.casino, args_.table, args_.currency);
        Ref click_at_base_unit = host_operation(module_, "click_at_base_unit");
        Ref smallest = pyapi::call(pyapi::global(module_, "min"), base_units_available);
        pyapi::call(click_at_base_unit, args_.casino, args_.table, args_.currency, smallest, args_.balance,
                    args_.initial_balance, args_.version);
        host_call(module_, "click_on_black", args_.casino, args_.table);
        pause(module_, pause_before_undo_.get());
        host_call(module_, "click_at_undo", args_.casino, args_.table, args_.balance, args_.initial_balance);
    }

    PyObject* module_;
    // The caller's values, borrowed for the length of the call.
    const signatures::ObservationArguments args_;
    // The call's own copy: setting it to False does not touch the caller's value.
    Ref just_start_;

    Ref one_ = pyapi::make_int(1);
    Ref stake_us_ = pyapi::make_str("Stake_us");
    Ref pause_before_undo_ = pyapi::make_float(0.1);
};

}  // namespace

Ref scan_n_numbers(PyObject* module, const signatures::ObservationArguments& args) {
    return Observation(module, args).watch();
}

}  // namespace vantorel::strategy
