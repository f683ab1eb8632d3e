// Vantorel_Strategy: one live betting run at a table through the host. The
// set-up takes the split list and the wait count, the betting cycle repeats
// while the three stop rules hold, and the end of the run reports the outcome.
//
// Every value is a Python object and every operation goes through the
// interpreter, in the order the Python form of the run evaluates it, so the
// host sees the same calls with the same values and number types.
#include "strategy/functions.hpp"

#include "pyapi/call.hpp"
#include "pyapi/iteration.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/rounding.hpp"
#include "pyapi/statements.hpp"
#include "strategy/form_input.hpp"
#include "strategy/host_operations.hpp"
#include "strategy/sender_address.hpp"
#include "strategy/split_list.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

namespace {

constexpr const char* strategy_name = "Vantorel";

Ref list_of(std::initializer_list<PyObject*> items) {
    Ref list = pyapi::new_list();
    for (PyObject* element : items) pyapi::append(list.get(), element);
    return list;
}

class LiveRun {
public:
    LiveRun(PyObject* module, const signatures::LiveRunArguments& args)
        : module_(module), args_(args), number_(Ref::borrow(args.number)) {}

    // Plays the run; its result is None.
    Ref play() {
        refuse_zero_base_unit();
        set_up();
        while (stop_rules_hold()) {
            betting_cycle();
            pyapi::loop_back_edge();
        }
        finish();
        return Ref::borrow(Py_None);
    }

private:
    // round(x, 2) with the round the namespace finds.
    Ref round2(PyObject* x) const { return pyapi::round2(module_, x); }

    // --- set-up -------------------------------------------------------------

    // A base unit of 0 stakes nothing however the stake doubles, so the balance
    // never moves and the stop rules never change: the run would play at the
    // table for ever. Refused before the form is read or the host is called.
    void refuse_zero_base_unit() {
        if (pyapi::condition(args_.base_unit, zero_.get(), Py_EQ))
            pyapi::raise(PyExc_ValueError,
                         "Vantorel_Strategy() base_unit must not be 0: no stake would ever move the balance, "
                         "so the run would never end");
    }

    void set_up() {
        if (pyapi::condition(number_.get(), zero_.get(), Py_EQ)) number_ = from_form();
        splits_ = pyapi::item(number_.get(), 0);
        scan_times_ = pyapi::item(number_.get(), 1);
        start_time_ = pyapi::call_method(pyapi::global(module_, "time"), "time");

        initial_balance_ = round2(args_.initial_balance);
        balance_ = initial_balance_;
        max_loss_ = round2(args_.max_loss);
        goal_ = round2(args_.goal);

        spin_ = pyapi::make_int(1);
        spins_ = pyapi::new_list();
        balances_ = pyapi::new_list();

        Ref max_bets = host_call(module_, "max_bets", args_.casino, args_.table);
        max_split_ = pyapi::item(max_bets.get(), 1);

        scan_ = true;
        just_start_ = Ref::borrow(Py_True);
        counter_ = zero_;

        Py_ssize_t length = PyObject_Length(splits_.get());
        if (length < 0) throw pyapi::PythonError{};
        splits_nb_ = Ref::steal(PyLong_FromSsize_t(length));
        // The first bet puts one base unit on every split.
        bet_amount_ = round2(pyapi::multiply(splits_nb_.get(), args_.base_unit).get());
        winning_numbers_ = winning_numbers_of(splits_.get());

        wait_while_table_is_light();
        if (pyapi::truth(args_.liveStats)) open_live_graph();
    }

    // The pair [splits, scan_times] from the strategy form.
    Ref from_form() {
        Ref data = obtain_form_data(module_);
        Ref split_text = form_value(data, 0);
        Ref splits =
            is_unset_form_value(split_text.get()) ? default_split_list() : parse_split_text(module_, split_text.get());
        Ref wait_text = form_value(data, 1);
        Ref scan_times = zero_;
        if (!is_unset_form_value(wait_text.get())) {
            Ref to_int = pyapi::global(module_, "int");
            scan_times = pyapi::call(to_int, form_value(data, 1));
        }
        return list_of({splits.get(), scan_times.get()});
    }

    // process_data(data)[index], asked anew for each value.
    Ref form_value(const Ref& data, Py_ssize_t index) {
        Ref pair = pyapi::call(pyapi::global(module_, "process_data"), data);
        return pyapi::item(pair.get(), index);
    }

    // The host mutes a light table once and speaks its message twice, 7 s
    // apart, once per run; after that it is only polled until it fills.
    void wait_while_table_is_light() {
        bool mute_called = false;
        bool message_told = false;
        while (pyapi::truth(host_call(module_, "is_light", args_.casino, args_.table).get())) {
            if (!mute_called) {
                host_call(module_, "mute", args_.casino, args_.table);
                mute_called = true;
            }
            if (!message_told) {
                host_call(module_, "speak_message");
                pause(module_, pause_between_messages_.get());
                host_call(module_, "speak_message");
                message_told = true;
            }
            pyapi::loop_back_edge();
        }
    }

    void open_live_graph() {
        Ref window_class = pyapi::attribute(pyapi::global(module_, "Live_Graph"), "LiveGraph");
        live_graph_ = pyapi::call(window_class, pyapi::make_str("Live Stats"), pyapi::make_str(strategy_name),
                                  pyapi::make_str("assets/Kestrava_logo.ico"), initial_balance_);
        Ref update_graph = pyapi::attribute(live_graph_, "update_graph");
        pyapi::call(update_graph, pyapi::make_str(strategy_name), list_of({zero_.get()}),
                    list_of({initial_balance_.get()}), zero_);
        pyapi::call_method(live_graph_, "keep_alive");
    }

    // The window exists only if liveStats was true at set-up; a switch whose
    // truth changes later fails as the unassigned local it then is.
    const Ref& live_graph() const {
        if (!live_graph_)
            pyapi::raise(PyExc_UnboundLocalError,
                         "cannot access local variable 'live_graph' where it is not associated with a value");
        return live_graph_;
    }

    // --- betting cycle ------------------------------------------------------

    bool stop_rules_hold() {
        // The balance after booking the next stake stays at or above the loss limit,
        Ref after_stake = pyapi::subtract(balance_.get(), bet_amount_.get());
        Ref loss_limit = pyapi::subtract(initial_balance_.get(), max_loss_.get());
        if (!pyapi::condition(after_stake.get(), loss_limit.get(), Py_GE)) return false;
        // the goal is not reached yet,
        Ref target = pyapi::add(initial_balance_.get(), goal_.get());
        if (!pyapi::condition(balance_.get(), target.get(), Py_LT)) return false;
        // and the table takes the stake per split.
        return pyapi::condition(stake_per_split().get(), max_split_.get(), Py_LE);
    }

    Ref stake_per_split() const { return round2(pyapi::true_divide(bet_amount_.get(), splits_nb_.get()).get()); }

    void betting_cycle() {
        if (pyapi::truth(host_call(module_, "can_I_bet", args_.casino, args_.table).get())) {
            record_graph_point();
            if (pyapi::truth(args_.liveStats)) {
                Ref update_graph = pyapi::attribute(live_graph(), "update_graph");
                pyapi::call(update_graph, pyapi::make_str(strategy_name), spins_, balances_, round2(bet_amount_.get()));
                pyapi::call_method(live_graph(), "keep_alive");
            }
            if (pyapi::condition(scan_times_.get(), zero_.get(), Py_GT) && scan_) wait_for_misses();
            if (pyapi::condition(counter_.get(), zero_.get(), Py_EQ))
                place_fresh_bet();
            else
                place_progression_bet();
        }

        // The stake is booked whether or not it could be placed.
        balance_ = pyapi::subtract(balance_.get(), round2(bet_amount_.get()).get());
        balance_ = round2(balance_.get());
        just_start_ = pyapi::make_int(0);

        if (!pyapi::truth(host_call(module_, "bet_time_closed", args_.casino, args_.table).get())) return;
        pause(module_, pause_after_close_.get());
        if (!pyapi::truth(host_call(module_, "can_I_bet", args_.casino, args_.table).get())) return;

        spin_ = pyapi::add(spin_.get(), one_.get());
        Ref result = host_call(module_, "result_check", args_.casino, args_.table, one_);
        if (pyapi::contains(winning_numbers_.get(), result.get())) {
            counter_ = zero_;
            scan_ = true;
            Ref counts = pyapi::call_method(winning_numbers_, "count", result);
            // 18 stakes of one split come back per split holding the number: the stake and its 17-to-1 win.
            Ref stake_times_eighteen = pyapi::multiply(eighteen_.get(), bet_amount_.get());
            Ref payout = round2(pyapi::true_divide(stake_times_eighteen.get(), splits_nb_.get()).get());
            balance_ = pyapi::add(balance_.get(), pyapi::multiply(counts.get(), payout.get()).get());
            balance_ = round2(balance_.get());
        } else {
            counter_ = pyapi::add(counter_.get(), one_.get());
            scan_ = false;
        }
        // The stake per split is base_unit * 2 ** counter; multiplied in this order, as the floats demand.
        Ref doubling = pyapi::power(two_.get(), counter_.get());
        Ref stake = pyapi::multiply(pyapi::multiply(doubling.get(), splits_nb_.get()).get(), args_.base_unit);
        bet_amount_ = round2(stake.get());
    }

    void record_graph_point() {
        pyapi::append(spins_.get(), pyapi::subtract(spin_.get(), one_.get()).get());
        pyapi::append(balances_.get(), balance_.get());
    }

    void wait_for_misses() {
        Ref observe = pyapi::global(module_, "scan_n_numbers");
        pyapi::call(observe, args_.casino, args_.table, args_.currency, balance_, initial_balance_, args_.version,
                    scan_times_, winning_numbers_, just_start_);
    }

    // One base unit per split, chip by chip, with the chips the host chooses for that amount.
    void place_fresh_bet() {
        pyapi::for_each(splits_.get(), [&](const Ref& split) {
            // Plain names rather than a structured binding: the lambdas below capture them.
            const auto numbers = pyapi::unpack_pair(split.get());
            const Ref& n = numbers.first;
            const Ref& m = numbers.second;
            Ref find_best_combination = host_operation(module_, "find_best_combination");
            Ref unit_counts_dict = pyapi::call(find_best_combination, args_.casino, args_.table, args_.currency,
                                               stake_per_split(), args_.version);
            Ref chips = pyapi::call_method(unit_counts_dict, "items");
            pyapi::for_each(chips.get(), [&](const Ref& chip) {
                const auto chip_and_count = pyapi::unpack_pair(chip.get());
                const Ref& base_unit_0 = chip_and_count.first;
                const Ref& count = chip_and_count.second;
                host_call(module_, "click_at_base_unit", args_.casino, args_.table, args_.currency, base_unit_0,
                          balance_, initial_balance_, args_.version);
                Ref clicks = pyapi::call(pyapi::global(module_, "range"), count);
                pyapi::for_each(clicks.get(), [&](const Ref&) {
                    host_call(module_, "click_on_cheval", args_.casino, args_.table, n, m);
                    pause(module_, pause_after_chip_.get());
                });
            });
        });
    }

    // The table puts the previous stake back and doubles it: the stake this cycle books.
    void place_progression_bet() {
        host_call(module_, "click_at_repeat", args_.casino, args_.table, initial_balance_, args_.version);
        pause(module_, pause_after_repeat_.get());
        host_call(module_, "click_at_double", args_.casino, args_.table, initial_balance_, args_.version);
        pause(module_, pause_after_double_.get());
    }

    // --- end of the run -----------------------------------------------------

    void finish() {
        record_graph_point();
        if (pyapi::truth(args_.liveStats)) {
            Ref update_graph = pyapi::attribute(live_graph(), "update_graph");
            pyapi::call(update_graph, pyapi::make_str(strategy_name), spins_, balances_, zero_);
            pyapi::call_method(live_graph(), "keep_alive");
        }
        Ref outcome = run_outcome();

        Ref end_time = pyapi::call_method(pyapi::global(module_, "time"), "time");
        Ref format_time = host_operation(module_, "format_time");
        Ref whole_seconds =
            pyapi::call(pyapi::global(module_, "int"), pyapi::subtract(end_time.get(), start_time_.get()));
        Ref total_time = pyapi::call(format_time, whole_seconds);

        Ref now = pyapi::call_method(pyapi::global(module_, "datetime"), "now");
        Ref current_date = pyapi::call_method(now, "date");
        Ref formatted_date = pyapi::call_method(current_date, "strftime", pyapi::make_str("%d/%m/%Y"));

        host_call(module_, "save_balance", spins_);
        host_call(module_, "save_balance", balances_);
        Ref save_data = host_operation(module_, "save_data");
        Ref strategy = pyapi::make_str(strategy_name);
        Ref record = list_of({formatted_date.get(), args_.casino, strategy.get(), args_.base_unit,
                              initial_balance_.get(), goal_.get(), balance_.get(), outcome.get(), total_time.get()});
        pyapi::call(save_data, record);

        Ref send_email = host_operation(module_, "send_email");
        pyapi::call_with_keyword(
            send_email.get(),
            {args_.casino, args_.table, args_.to_addr, outcome.get(), args_.currency, args_.base_unit,
             initial_balance_.get(), balance_.get(), goal_.get(), total_time.get(), strategy.get()},
            "from_addr", sender_address(module_).get());

        if (pyapi::truth(args_.liveStats)) pyapi::call_method(live_graph(), "run");
    }

    Ref run_outcome() {
        Ref target = pyapi::add(initial_balance_.get(), goal_.get());
        if (pyapi::condition(balance_.get(), target.get(), Py_GE)) return pyapi::make_str("Won");
        Ref after_stake = pyapi::subtract(balance_.get(), bet_amount_.get());
        Ref loss_limit = pyapi::subtract(initial_balance_.get(), max_loss_.get());
        if (pyapi::condition(after_stake.get(), loss_limit.get(), Py_LT) &&
            pyapi::condition(balance_.get(), initial_balance_.get(), Py_NE))
            return pyapi::make_str("Lost");
        if (pyapi::condition(balance_.get(), initial_balance_.get(), Py_EQ)) return pyapi::make_str("Tied");
        return pyapi::make_str("Table Limit");
    }

    PyObject* module_;
    // The caller's values, borrowed for the length of the call.
    const signatures::LiveRunArguments args_;
    // The form switch, replaced by [splits, scan_times] from the form when it is 0.
    Ref number_;

    // The run's state.
    Ref splits_, scan_times_, start_time_;
    Ref initial_balance_, balance_, max_loss_, goal_;
    Ref spin_, spins_, balances_;
    Ref max_split_;
    bool scan_ = true;
    Ref just_start_, counter_, splits_nb_, bet_amount_, winning_numbers_;
    Ref live_graph_;

    // The constants of the run, as the Python form writes them.
    Ref zero_ = pyapi::make_int(0);
    Ref one_ = pyapi::make_int(1);
    Ref two_ = pyapi::make_int(2);
    Ref eighteen_ = pyapi::make_int(18);
    Ref pause_between_messages_ = pyapi::make_int(7);
    Ref pause_after_chip_ = pyapi::make_float(0.05);
    Ref pause_after_repeat_ = pyapi::make_float(0.5);
    Ref pause_after_double_ = pyapi::make_float(0.3);
    Ref pause_after_close_ = pyapi::make_float(0.2);
};

}  // namespace

Ref Vantorel_Strategy(PyObject* module, const signatures::LiveRunArguments& args) {
    return LiveRun(module, args).play();
}

}  // namespace vantorel::strategy
