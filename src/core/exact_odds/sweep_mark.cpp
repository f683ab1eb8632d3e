// The sweep of one mark: the losing spins from each level into the next, the
// winning spins within a level, the exits they lead to, and the check mode's
// test of every step against the run's own arithmetic.
#include "core/exact_odds/sweep_mark.hpp"

#include <string>
#include <utility>

namespace vantorel::core::sweep {

MarkResult MarkSweep::solve(std::size_t mark_index) {
    mark_ = chain_.mark(mark_index);
    renewal_ = 0.0;
    MarkResult result;
    result.mark_index = mark_index;
    result.visits = 1.0L;  // the entry, once per pass
    result.states = 1;
    double* below = below_.data();
    double* level = level_.data();
    // Level 0 is the entry alone: d = 0 at the base stake.
    Level from;
    from.count = 1;
    below[0] = 1.0;
    const Rung& first = chain_.rungs[0];
    if (first.net_win == 0) {
        renewal_ += winning_share;
        if (check_) check_spin(true, 0, 0, Step::renewal, 0);
    } else {
        add_exit(-first.net_win, winning_share);
        if (check_) {
            const Cents new_mark = mark_ + first.net_win;
            check_spin(true, 0, 0, new_mark < chain_.goal_threshold ? Step::new_mark : Step::ends_yes, new_mark);
        }
    }
    for (std::size_t k = 1; k < chain_.rungs.size(); ++k) {
        poll();
        const Level to = next_level(from, chain_, k, mark_);
        spread_losses(from, below, to, level, k);
        if (to.count == 0) break;
        std::uint64_t reached = 0;
        result.visits += spread_wins(to, level, k, reached);
        if (reached == 0) break;
        result.states += reached;
        if (result.states > state_budget_) {
            // Refused when its turn to be committed comes, so that the error is
            // the same whichever thread got there first.
            result.beyond_budget = true;
            break;
        }
        from = to;
        std::swap(below, level);
    }
    result.renewal = renewal_;
    if (touched_low_ <= touched_high_) {
        result.first_exit = chain_.lowest_exit + static_cast<Cents>(touched_low_) * chain_.lattice;
        result.exits.resize(touched_high_ - touched_low_ + 1);
        const std::size_t rows = chain_.exit_rows(), residues = chain_.exit_residues;
        std::size_t row = touched_low_ / residues, residue = touched_low_ % residues;
        for (double& exit : result.exits) {
            double& place = exits_[residue * rows + row];
            exit = place;
            place = 0.0;
            if (++residue == residues) {
                residue = 0;
                ++row;
            }
        }
    }
    touched_low_ = static_cast<std::size_t>(-1);
    touched_high_ = 0;
    for (double v : result.exits) result.out += v;
    return result;
}

void MarkSweep::spread_losses(const Level& from, const double* below, const Level& to, double* level, std::size_t k) {
    const Cents booked = chain_.rungs[k - 1].booked;
    // Cell j of level k - 1 (d = from.top - j * from.step) loses to d + booked:
    // a cell of level k when at most to.top, at index first + j * stride.
    std::size_t cut = from.count;  // the first j whose loss stays in the mark
    std::ptrdiff_t first = 0;
    std::size_t stride = 0;
    if (to.count > 0) {
        const Cents over = from.top + booked - to.top;  // how far cell 0's loss lands above the top
        if (over <= 0) {
            cut = 0;
        } else if (from.step > 0) {
            cut = std::min<std::size_t>(from.count, static_cast<std::size_t>(ceil_div(over, from.step)));
        }
        if (to.step > 0) {
            first = static_cast<std::ptrdiff_t>(-over / to.step);
            stride = static_cast<std::size_t>(from.step / to.step);
        }
    }
    if (cut > 0) {
        // The run ends with "no" at mark - (d + booked).
        const std::size_t top_exit = exit_index(from.top + booked);
        const auto exit_stride = static_cast<std::size_t>(from.step / chain_.lattice);
        const std::size_t rows_apart = exit_stride / chain_.exit_residues;
        touch(top_exit - (cut - 1) * exit_stride, top_exit);
        double* exits = exits_.data() + exit_place(top_exit);  // cell j's exit, rows_apart * j rows lower
        if (rows_apart == 1) {
            kernels_.losses_out(exits - (cut - 1), below, cut);
        } else {
            for (std::size_t j = 0; j < cut; ++j) *(exits - j * rows_apart) += losing_share * below[j];
        }
        if (check_) {
            for (std::size_t j = 0; j < cut; ++j) {
                const Cents d = from.top - static_cast<Cents>(j) * from.step;
                if (below[j] > 0.0) check_spin(false, k - 1, d, Step::ends_no, mark_ - d - booked);
            }
        }
    }
    if (to.count == 0) return;
    const std::size_t fed = from.count - cut;
    const auto begin = static_cast<std::size_t>(first + static_cast<std::ptrdiff_t>(cut * stride));
    feed_ = Feed{};
    if (fed == 0) {
        std::fill(level, level + to.count, 0.0);
    } else if (stride == 1 && chain_.rungs[k].net_win > 0) {
        feed_ = Feed{below + cut, begin, fed};  // spread_wins takes them in as it goes
    } else if (stride == 1) {
        std::fill(level, level + begin, 0.0);
        kernels_.losses_in(level + begin, below + cut, fed);
        std::fill(level + begin + fed, level + to.count, 0.0);
    } else {
        std::fill(level, level + to.count, 0.0);
        for (std::size_t j = 0; j < fed; ++j) {
            const double v = below[cut + j];
            level[begin + j * stride] = std::max(losing_share * v, std::min(v, reach_floor));
        }
    }
    if (check_) {
        for (std::size_t j = cut; j < from.count; ++j) {
            if (!(below[j] > 0.0)) continue;
            const Cents d = from.top - static_cast<Cents>(j) * from.step;
            const std::size_t i = begin + (j - cut) * stride;
            if (i >= to.count) step_differs(false, k - 1, d, "a cell off the level");
            check_spin(false, k - 1, d, Step::cell, to.top - static_cast<Cents>(i) * to.step);
        }
    }
}

double MarkSweep::spread_wins(const Level& at, double* level, std::size_t k, std::uint64_t& reached) {
    const Cents win = chain_.rungs[k].net_win;
    const std::size_t n = at.count;
    std::size_t leaving = n;  // the first cell whose win reaches the mark
    std::size_t shift = 0;
    LevelSums sums{};
    bool summed = false;
    if (win == 0) {
        // A win leaves the balance where it is: the state's visits are its
        // entries over the chance of leaving it.
        for (std::size_t i = 0; i < n; ++i) level[i] = level[i] / losing_share;
    } else {
        shift = static_cast<std::size_t>(win / at.step);
        leaving = static_cast<std::size_t>(std::max<Cents>(0, ceil_div(at.top - win, at.step)));
        if (feed_.fed > 0) {
            sums = kernels_.fed_wins(level, n, feed_.source, feed_.begin, feed_.fed, shift);
            summed = true;
        } else {
            kernels_.wins_within(level, n, shift);
        }
        // Cells from `leaving` on reach the mark (d - win = 0: back at the
        // entry) or pass it (a new mark, or "yes" at the goal).
        if (leaving < n) {
            // The exit of cell i lies at d = top - i * step - win, `exit_step` exit cells below cell i - 1's.
            const std::size_t first_exit = exit_index(at.top - static_cast<Cents>(leaving) * at.step - win);
            const auto exit_step = static_cast<std::size_t>(at.step / chain_.lattice);
            const std::size_t rows_apart = exit_step / chain_.exit_residues;
            touch(first_exit - (n - 1 - leaving) * exit_step, first_exit);
            // The cell whose win lands on the mark itself, if any.
            const Cents to_mark = at.top - win;
            const std::size_t back = to_mark % at.step == 0 ? static_cast<std::size_t>(to_mark / at.step) : n;
            const std::size_t place = exit_place(first_exit);
            auto wins_out_of = [&](std::size_t begin, std::size_t end) {  // cells [begin, end), leaving <= begin
                if (begin >= end) return;
                const std::size_t top_place = place - (begin - leaving) * rows_apart;
                if (rows_apart == 1) {
                    kernels_.wins_out(exits_.data() + top_place - (end - 1 - begin), level + begin, end - begin);
                } else {
                    for (std::size_t i = begin; i < end; ++i) {
                        const double v = level[i];
                        exits_[top_place - (i - begin) * rows_apart] +=
                            std::max(winning_share * v, std::min(v, reach_floor));
                    }
                }
            };
            if (back < n) {
                wins_out_of(leaving, back);
                renewal_ += winning_share * level[back];
                wins_out_of(back + 1, n);
            } else {
                wins_out_of(leaving, n);
            }
            for (std::size_t i = leaving; check_ && i < n; ++i) {
                if (!(level[i] > 0.0)) continue;
                const Cents d = at.top - static_cast<Cents>(i) * at.step;
                if (i == back) {
                    check_spin(true, k, d, Step::renewal, 0);
                } else {
                    const Cents new_mark = mark_ + win - d;
                    check_spin(true, k, d, new_mark < chain_.goal_threshold ? Step::new_mark : Step::ends_yes,
                               new_mark);
                }
            }
        }
    }
    if (check_) {  // the wins that stay in the level (those that leave it are checked above)
        for (std::size_t c = 0; c < leaving; ++c) {
            if (!(level[c] > 0.0)) continue;
            const Cents d = at.top - static_cast<Cents>(c) * at.step;
            if (c + shift >= n) step_differs(true, k, d, "a cell off the level");
            check_spin(true, k, d, Step::cell, at.top - static_cast<Cents>(c + shift) * at.step);
        }
    }
    if (!summed) sums = kernels_.level_sums(level, n);
    reached = sums.reached;
    return sums.visits;
}

void MarkSweep::step_differs(bool win, std::size_t k, Cents d, const char* what) const {
    throw std::logic_error("the sweep's " + std::string(win ? "winning" : "losing") + " spin from balance " +
                           std::to_string(mark_ - d) + " cents at mark " + std::to_string(mark_) + " after " +
                           std::to_string(k) + " losses differs from the run's: " + what);
}

void MarkSweep::check_spin(bool win, std::size_t k, Cents d, Step step, Cents to) {
    using Goes = RunSteps::Goes;
    RunSteps& run = *check_;
    const RunPoint from{cents_value(mark_ - d), cents_value(mark_), static_cast<std::uint32_t>(k)};
    if (run.at(from) != Goes::on) step_differs(win, k, d, "the run would not spin there");
    const RunPoint s = run.after_spin(from, win);
    const Goes goes = run.at(s);
    const std::uint32_t losses = static_cast<std::uint32_t>(win ? k : k + 1);
    switch (step) {
        case Step::cell:
            if (s.balance != cents_value(mark_ - to)) step_differs(win, k, d, "another balance");
            if (s.last_balance != cents_value(mark_) || s.losses != losses) {
                step_differs(win, k, d, "another mark or stake");
            }
            if (goes != Goes::on) step_differs(win, k, d, "the run ends there");
            break;
        case Step::ends_no:
            if (s.balance != cents_value(to)) step_differs(win, k, d, "another final balance");
            if (goes != Goes::no) step_differs(win, k, d, "the run does not end with \"no\"");
            break;
        case Step::renewal:
            if (s.balance != cents_value(mark_) || s.last_balance != cents_value(mark_) || s.losses != 0) {
                step_differs(win, k, d, "not back at the mark's entry");
            }
            break;
        case Step::new_mark:
        case Step::ends_yes:
            if (!(to > mark_)) step_differs(win, k, d, "a new mark not above the mark");
            if (s.balance != cents_value(to) || s.last_balance != cents_value(to) || s.losses != 0) {
                step_differs(win, k, d, "another new mark");
            }
            if (goes != (step == Step::new_mark ? Goes::on : Goes::yes)) {
                step_differs(win, k, d, "the goal test differs");
            }
            break;
    }
}

}  // namespace vantorel::core::sweep
