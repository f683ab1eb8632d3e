// Solving the absorbing chain: strongly connected components in topological
// order, each solved exactly for its expected visits.
#include "core/exact_odds/absorbing_chain.hpp"

#include "core/exact_odds/compensated_sum.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace vantorel::core {

namespace {

// A stored target whose top bit is set is an outcome; with the bit clear it is a state number.
// Both share one 32-bit array, so outcome 2 is kept as 0x80000002 and absorbed() masks the bit off
// again.
constexpr std::uint32_t absorbing_bit = 0x80000000u;
// Serves as "no index yet" in the component search and as "not in this component" in the solver's
// local map. State numbers stay below 0x7FFFFFFF, so no real index or place can equal it.
constexpr std::uint32_t unvisited = 0xFFFFFFFFu;
// Working memory of one large component's elimination, at most.
constexpr double memory_budget_bytes = 2.0e9;

}  // namespace

void throw_state_budget(std::uint64_t explored, std::uint64_t budget) {
    throw StateBudgetExceeded(explored, budget,
                              "the run has more than " + std::to_string(budget) + " states (budget " +
                                  std::to_string(budget) + ", " + std::to_string(explored) +
                                  " explored before stopping); raise the state budget or choose a larger base unit");
}

// Opens a new state and returns its number. The chain is built in compressed rows: first_ has one
// entry more than there are states, and its last entry is the end of the newest state's
// transitions. A state's transitions must therefore be added before the next state is opened,
// because add_transition and add_absorption extend the newest state alone. The size check keeps
// the top bit of a state number free for absorbing_bit.
std::uint32_t AbsorbingChain::add_state(double order_key) {
    if (order_key_.size() >= absorbing_bit - 1) throw std::length_error("too many states for one chain");
    if (first_.empty()) first_.push_back(0);
    order_key_.push_back(order_key);
    first_.push_back(static_cast<std::uint32_t>(target_.size()));
    return static_cast<std::uint32_t>(order_key_.size() - 1);
}

// The target may be a state not yet added, as nothing is looked up here. It must exist by the time
// occupation() runs, which uses it as an index. Two transitions to the same target are kept as
// separate entries, and the solver adds them up.
void AbsorbingChain::add_transition(std::uint32_t to_state, double probability) {
    target_.push_back(to_state);
    probability_.push_back(probability);
    first_.back() = static_cast<std::uint32_t>(target_.size());
}

// The outcome number has to fit in the lower 31 bits: a higher bit would merge with the marker and
// be lost when absorbed() removes it.
void AbsorbingChain::add_absorption(std::uint32_t outcome, double probability) {
    target_.push_back(outcome | absorbing_bit);
    probability_.push_back(probability);
    first_.back() = static_cast<std::uint32_t>(target_.size());
}

std::size_t AbsorbingChain::bytes() const noexcept {
    // Capacities are counted, not sizes, so the spare room left by growing vectors is part of the
    // figure. The memory of a solve is kept apart, in solver_bytes_.
    return first_.capacity() * sizeof(std::uint32_t) + target_.capacity() * sizeof(std::uint32_t) +
           probability_.capacity() * sizeof(double) + order_key_.capacity() * sizeof(double);
}

namespace {

// The chain's transient states grouped into strongly connected components,
// listed from the start onwards: every transition leads into the same or a later one.
struct Components {
    std::vector<std::uint32_t> members;  // component by component
    std::vector<std::uint32_t> begin;    // where each component starts in `members`; one past the end at the back
    std::vector<std::uint32_t> of;       // component of each state
};

// Tarjan's algorithm without recursion (chains have millions of states).
Components strongly_connected(const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& target,
                              const std::atomic<bool>& stop) {
    StopPolling polling(stop);
    const std::uint32_t n = static_cast<std::uint32_t>(first.size() - 1);
    std::vector<std::uint32_t> index(n, unvisited), low(n, 0);
    std::vector<char> on_stack(n, 0);
    std::vector<std::uint32_t> stack;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;  // state, next transition
    Components found;
    found.of.assign(n, 0);
    std::vector<std::uint32_t> emitted_begin;  // in emission order: sinks first
    std::uint32_t counter = 0;
    // Starting from each unvisited state, not from state 0 alone, gives a component to states that
    // state 0 cannot reach. A component is emitted only after those it leads to, whichever root
    // found it, so the reversed order stays topological.
    for (std::uint32_t root = 0; root < n; ++root) {
        if (index[root] != unvisited) continue;
        index[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = 1;
        calls.emplace_back(root, first[root]);
        while (!calls.empty()) {
            polling.step();
            // These are references into `calls`, and emplace_back below may move its storage. So
            // `next` is advanced before the push, and neither name is read between the push and
            // the `continue`.
            auto& [v, next] = calls.back();
            if (next < first[v + 1]) {
                const std::uint32_t w = target[next++];
                if (w & absorbing_bit) continue;
                if (index[w] == unvisited) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    on_stack[w] = 1;
                    calls.emplace_back(w, first[w]);
                } else if (on_stack[w]) {
                    // A visited state that is off the stack belongs to a component already
                    // emitted. Its index must not lower low[v], or v would be taken for a part of
                    // a cycle it cannot return to.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // The state is copied out because pop_back ends the life of what v refers to.
            const std::uint32_t done = v;
            calls.pop_back();
            if (!calls.empty()) {
                const std::uint32_t parent = calls.back().first;
                // This stands in for the return of a recursive call: the parent takes over the
                // earliest index its child could reach. If the child heads a component of its own,
                // its low is larger than the parent's index and the minimum changes nothing.
                low[parent] = std::min(low[parent], low[done]);
            }
            // When low equals index, nothing reachable from this state leads further back, so it
            // and the states above it on the stack form one component. Otherwise the members wait
            // on the stack for their head.
            if (low[done] != index[done]) continue;
            emitted_begin.push_back(static_cast<std::uint32_t>(found.members.size()));
            std::uint32_t w;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[w] = 0;
                found.members.push_back(w);
            } while (w != done);
        }
    }
    // Reverse the emission order, keeping each component's members together.
    const std::size_t count = emitted_begin.size();
    // The extra end mark lets the last emitted component be read as a range like the others.
    emitted_begin.push_back(static_cast<std::uint32_t>(found.members.size()));
    std::vector<std::uint32_t> members;
    members.reserve(found.members.size());
    found.begin.reserve(count + 1);
    // For transitions 0 to 1, 1 to 0 and 1 to 2, the search emits {2} and then {1, 0}: members 2,
    // 1, 0 and emitted_begin 0, 1, 3. Walking that backwards gives members 1, 0, 2, begin 0, 2, 3
    // and of 0, 0, 1, so the cycle comes before the state it feeds.
    for (std::size_t c = count; c-- > 0;) {
        found.begin.push_back(static_cast<std::uint32_t>(members.size()));
        const auto component = static_cast<std::uint32_t>(found.begin.size() - 1);
        for (std::uint32_t at = emitted_begin[c]; at < emitted_begin[c + 1]; ++at) {
            members.push_back(found.members[at]);
            found.of[found.members[at]] = component;
        }
    }
    found.begin.push_back(static_cast<std::uint32_t>(members.size()));
    found.members = std::move(members);
    return found;
}

// The exact visits of a component pass on all that enters it: the sum of its
// inflow is the sum of its visits times their ways out (to later components
// and to the outcomes), since each column of (I - Q_CC)^T adds up to its
// state's ways out. The eliminations' rounding leaves a residual of about one
// rounding per visit, which over a large component visited many times adds up
// (some 4e-12 for 60 000 states visited 40 000 times): outcomes that sum to
// more than 1, and a sure outcome above 1. Scaling the component's visits by
// inflow / outflow gives that sum back, within a few roundings of the inflow,
// and moves each visit by no more than the residual's relative size, an error
// the solve had already.
void conserve_inflow(const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& target,
                     const std::vector<double>& probability, const Components& components, std::size_t component,
                     const std::vector<double>& inflow, std::vector<double>& visits) {
    const std::uint32_t* members = components.members.data() + components.begin[component];
    const std::uint32_t m = components.begin[component + 1] - components.begin[component];
    CompensatedSum in, out;
    for (std::uint32_t i = 0; i < m; ++i) {
        const std::uint32_t s = members[i];
        in.add(inflow[s]);
        const double v = visits[s];
        for (std::uint32_t t = first[s]; t < first[s + 1]; ++t) {
            const std::uint32_t to = target[t];
            if (to & absorbing_bit || components.of[to] != component) out.add(v * probability[t]);
        }
    }
    if (!(in.value() > 0.0) || !(out.value() > 0.0)) return;
    const double scale = in.value() / out.value();
    for (std::uint32_t i = 0; i < m; ++i) visits[members[i]] *= scale;
}

}  // namespace

// Solves one component at a time; `local` maps a state to its place in the
// component being solved (unvisited elsewhere).
class ComponentSolver {
public:
    // The chain's arrays are held by reference and must outlive the solver. The local map is
    // allocated once for all states, and each solve resets just the entries it set, so many small
    // components do not cost a full clearing each.
    ComponentSolver(const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& target,
                    const std::vector<double>& probability, const std::vector<double>& order_key, double work_budget,
                    std::uint32_t dense_limit, const std::atomic<bool>& stop)
        : first_(first),
          target_(target),
          probability_(probability),
          order_key_(order_key),
          work_budget_(work_budget),
          dense_limit_(dense_limit),
          stop_(stop),
          local_(order_key.size(), unvisited) {}

    // Solves (I - Q_CC)^T v = inflow for the members of one component.
    void solve(const std::uint32_t* members, std::uint32_t m, const std::vector<double>& inflow,
               std::vector<double>& visits) {
        if (m == 1) {
            solve_single(members[0], inflow, visits);
            return;
        }
        // Small components get full pivoting on a dense matrix, whose cost grows with the cube of
        // m. Larger ones go to the elimination that keeps a moving window of columns and checks
        // its cost before it starts.
        if (m <= dense_limit_) {
            solve_dense(members, m, inflow, visits);
        } else {
            solve_narrow(members, m, inflow, visits);
        }
    }

    std::size_t peak_bytes() const noexcept { return peak_bytes_; }

private:
    // Probability of leaving the state for anywhere but itself, summed from the
    // transitions (not 1 - self-loop, which would cancel digits).
    double exit_probability(std::uint32_t s) const {
        double exit = 0.0;
        for (std::uint32_t t = first_[s]; t < first_[s + 1]; ++t) {
            // Absorbing targets count as leaving too: with their top bit set they never equal s.
            if (target_[t] != s) exit += probability_[t];
        }
        return exit;
    }

    void solve_single(std::uint32_t s, const std::vector<double>& inflow, std::vector<double>& visits) const {
        const double exit = exit_probability(s);
        // Written as a negated comparison so that a NaN is refused along with zero.
        if (!(exit > 0.0)) throw std::logic_error("a state of the chain never leads to an end of the run");
        // The expected visits satisfy v = inflow + self-loop * v. With an inflow of 1 and a
        // self-loop of 0.75 the exit is 0.25, which gives 4 visits.
        visits[s] = inflow[s] / exit;
    }

    void solve_dense(const std::uint32_t* members, std::uint32_t m, const std::vector<double>& inflow,
                     std::vector<double>& visits) {
        for (std::uint32_t i = 0; i < m; ++i) local_[members[i]] = i;
        // a = (I - Q_CC)^T, row-major, with the right-hand side as column m.
        const std::size_t width = m + 1;
        std::vector<double> a(static_cast<std::size_t>(m) * width, 0.0);
        peak_bytes_ = std::max(peak_bytes_, a.size() * sizeof(double));
        for (std::uint32_t i = 0; i < m; ++i) {
            const std::uint32_t s = members[i];
            // Column i describes state i: what leaves it on the diagonal, and minus its transition
            // probabilities in the rows of the states they lead to. Row j then balances the visits
            // to state j against what arrives there.
            a[i * width + i] += exit_probability(s);
            for (std::uint32_t t = first_[s]; t < first_[s + 1]; ++t) {
                const std::uint32_t to = target_[t];
                if (to & absorbing_bit || to == s) continue;
                const std::uint32_t j = local_[to];
                // Targets in other components have no local place and are left out here;
                // occupation() passes their share on afterwards. They still count in the exit
                // probability on the diagonal.
                if (j != unvisited) a[j * width + i] -= probability_[t];
            }
            a[i * width + m] = inflow[s];
        }
        for (std::uint32_t col = 0; col < m; ++col) {
            throw_if_stopped(stop_);
            std::uint32_t pivot = col;
            for (std::uint32_t row = col + 1; row < m; ++row) {
                // Picks the largest remaining entry of the column as pivot. Rows are swapped as
                // whole equations together with their right-hand side, so the unknowns keep their
                // order and result i still belongs to members[i].
                if (std::fabs(a[row * width + col]) > std::fabs(a[pivot * width + col])) pivot = row;
            }
            if (pivot != col) {
                for (std::size_t k = col; k < width; ++k) std::swap(a[col * width + k], a[pivot * width + k]);
            }
            const double p = a[col * width + col];
            if (!(std::fabs(p) > 0.0)) throw std::logic_error("a part of the chain never leads to an end of the run");
            for (std::uint32_t row = col + 1; row < m; ++row) {
                const double factor = a[row * width + col] / p;
                if (factor == 0.0) continue;
                for (std::size_t k = col; k < width; ++k) a[row * width + k] -= factor * a[col * width + k];
            }
        }
        // Back substitution turns column m into the solution, last row first. Two states that move
        // to each other with probability 0.5 and otherwise end, with inflows 1 and 0, leave a
        // second row of 0.75 and right-hand side 0.5: the visits are 2/3 for the second state and
        // 1 + 0.5 * 2/3 = 4/3 for the first.
        for (std::uint32_t row = m; row-- > 0;) {
            double sum = a[row * width + m];
            for (std::uint32_t k = row + 1; k < m; ++k) sum -= a[row * width + k] * a[k * width + m];
            a[row * width + m] = sum / a[row * width + row];
        }
        for (std::uint32_t i = 0; i < m; ++i) {
            visits[members[i]] = a[i * width + m];
            local_[members[i]] = unvisited;
        }
    }

    // One elimination step over `count` rows in a single pass, for the common
    // narrow widths: the row's factor, then its `reach` upper entries and its
    // right-hand side. Template widths let the compiler unroll and vectorise.
    static constexpr std::uint32_t max_fused_reach = 8;

    template <std::uint32_t R>
    static void eliminate_rows(const double* below, double pivot, const double* u, double* const* targets, double yz,
                               double* rhs, std::uint32_t count) {
        double* t[R + 1];
        double ud[R + 1];
        // Entry 0 belongs to the pivot column, which needs no update, so both tables start at 1.
        // With R = 0 just the right-hand side changes.
        for (std::uint32_t d = 1; d <= R; ++d) {
            t[d] = targets[d];
            ud[d] = u[d];
        }
        // A product with the reciprocal: a division per row would cost more than the row's updates.
        const double inverse = 1.0 / pivot;
        // The rows' arrays never overlap: say so, so that the loop is vectorised without alias checks.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
        for (std::uint32_t i = 0; i < count; ++i) {
            const double f = below[i] * inverse;
            for (std::uint32_t d = 1; d <= R; ++d) t[d][i] -= f * ud[d];
            rhs[i] -= f * yz;
        }
    }

    static void eliminate_fused(const double* below, double pivot, const double* u, std::uint32_t reach,
                                double* const* targets, double yz, double* rhs, std::uint32_t count) {
        // Turns the run-time width into a template argument. The default case stands for exactly
        // 8, so callers must not pass more than max_fused_reach.
        switch (reach) {
            case 0: eliminate_rows<0>(below, pivot, u, targets, yz, rhs, count); break;
            case 1: eliminate_rows<1>(below, pivot, u, targets, yz, rhs, count); break;
            case 2: eliminate_rows<2>(below, pivot, u, targets, yz, rhs, count); break;
            case 3: eliminate_rows<3>(below, pivot, u, targets, yz, rhs, count); break;
            case 4: eliminate_rows<4>(below, pivot, u, targets, yz, rhs, count); break;
            case 5: eliminate_rows<5>(below, pivot, u, targets, yz, rhs, count); break;
            case 6: eliminate_rows<6>(below, pivot, u, targets, yz, rhs, count); break;
            case 7: eliminate_rows<7>(below, pivot, u, targets, yz, rhs, count); break;
            default: eliminate_rows<8>(below, pivot, u, targets, yz, rhs, count); break;
        }
    }

    // The narrow elimination's view of one component: its states in order_key
    // order and the band of A = (I - Q_CC)^T in that order.
    struct Band {
        std::vector<std::uint32_t> order;       // the members in order_key order
        std::vector<std::uint32_t> lowest_row;  // the last row with an entry in each column
        std::uint32_t reach = 0;                // the longest transition towards an earlier state, in places
        std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(order.size()); }
        std::size_t width() const noexcept { return static_cast<std::size_t>(reach) + 1; }
    };

    // The columns in hand and the factors made so far.
    struct NarrowWork {
        NarrowWork(std::size_t width_, std::uint32_t m_)
            : width(width_), m(m_), window(width_ * m_, 0.0), upper(width_ * m_, 0.0), rhs(m_), factors(m_) {}
        std::size_t width;
        std::uint32_t m;
        std::vector<double> window;  // column c lives in slot c % width
        std::vector<double> upper;   // row z: diagonal, then the next `reach` columns
        std::vector<double> rhs, factors;
        // A slot is reused for a later column: only rows from that column's
        // first upper entry down to the lowest row touched so far can hold old values.
        std::uint32_t touched = 0;
        // The rows below the pivot that the elimination of a column touches end
        // at the lowest row of any column loaded by then.
        std::uint32_t bottom = 0;
        double* slot(std::uint32_t c) { return window.data() + (c % width) * m; }
    };

    // Step 1: the members in order_key order (`local_` gives each its place), the
    // lowest row of each column and the reach of the band.
    Band narrow_band(const std::uint32_t* members, std::uint32_t m, StopPolling& polling) {
        Band band;
        band.order.assign(members, members + m);
        std::stable_sort(band.order.begin(), band.order.end(),
                         [this](std::uint32_t a, std::uint32_t b) { return order_key_[a] < order_key_[b]; });
        for (std::uint32_t i = 0; i < m; ++i) local_[band.order[i]] = i;
        band.lowest_row.assign(m, 0);
        for (std::uint32_t c = 0; c < m; ++c) {
            polling.step();
            const std::uint32_t s = band.order[c];
            band.lowest_row[c] = c;
            for (std::uint32_t t = first_[s]; t < first_[s + 1]; ++t) {
                const std::uint32_t to = target_[t];
                if (to & absorbing_bit) continue;
                const std::uint32_t x = local_[to];
                if (x == unvisited) continue;
                if (x < c) band.reach = std::max(band.reach, c - x);
                band.lowest_row[c] = std::max(band.lowest_row[c], x);
            }
        }
        return band;
    }

    // Step 2: the multiply-adds and bytes the elimination will need, refused
    // beyond the budgets before any is spent; returns the bytes.
    double check_narrow_budget(const Band& band, StopPolling& polling) {
        const std::uint32_t m = band.size();
        const std::uint32_t reach = band.reach;
        const std::size_t width = band.width();
        double work = 0.0;
        std::uint32_t bottom = 0;
        for (std::uint32_t z = 0; z < m; ++z) {
            polling.step();
            bottom = std::max(bottom, band.lowest_row[std::min<std::size_t>(z + reach, m - 1)]);
            if (z == 0) {
                for (std::uint32_t c = 0; c <= std::min<std::size_t>(reach, m - 1); ++c) {
                    bottom = std::max(bottom, band.lowest_row[c]);
                }
            }
            work += static_cast<double>(bottom - z) * static_cast<double>(width + 1);
        }
        const double bytes = 2.0 * static_cast<double>(width) * m * sizeof(double) + 3.0 * m * sizeof(double);
        if (work > work_budget_ || bytes > memory_budget_bytes) {
            forget_places(band);
            throw StateBudgetExceeded(
                m, static_cast<std::uint64_t>(work_budget_),
                "a cycle of " + std::to_string(m) + " states with transitions " + std::to_string(reach) +
                    " states apart needs about " + std::to_string(static_cast<unsigned long long>(work)) +
                    " multiply-adds and " + std::to_string(static_cast<unsigned long long>(bytes)) +
                    " bytes to solve exactly, beyond the budget");
        }
        return bytes;
    }

    // Column c of A into its slot: the transitions of state c, its exit
    // probability on the diagonal.
    void load_column(const Band& band, NarrowWork& work, std::uint32_t c) const {
        double* column = work.slot(c);
        const std::uint32_t first = c > band.reach ? c - band.reach : 0;
        if (work.touched >= first) std::fill(column + first, column + work.touched + 1, 0.0);
        const std::uint32_t s = band.order[c];
        column[c] += exit_probability(s);
        for (std::uint32_t t = first_[s]; t < first_[s + 1]; ++t) {
            const std::uint32_t to = target_[t];
            if (to & absorbing_bit || to == s) continue;
            const std::uint32_t x = local_[to];
            if (x != unvisited) column[x] -= probability_[t];
        }
        work.bottom = std::max(work.bottom, band.lowest_row[c]);
        work.touched = work.bottom;
    }

    // The rows below pivot z take their multiple of row z: the upper entries
    // of the columns in hand and the right-hand side.
    static void eliminate_below(const Band& band, NarrowWork& work, std::uint32_t z) {
        const std::uint32_t m = work.m;
        const std::uint32_t reach = band.reach;
        const double* column = work.slot(z);
        const double pivot = column[z];
        if (!(pivot > 0.0)) throw std::logic_error("a part of the chain never leads to an end of the run");
        double* u = work.upper.data() + static_cast<std::size_t>(z) * work.width;
        u[0] = pivot;
        for (std::uint32_t d = 1; d <= reach && z + d < m; ++d) u[d] = work.slot(z + d)[z];
        const std::uint32_t lo = z + 1;
        const std::uint32_t count = work.bottom >= lo ? work.bottom - lo + 1 : 0;
        if (count == 0) return;
        const std::uint32_t reached = std::min<std::uint32_t>(reach, m - 1 - z);
        if (reached <= max_fused_reach) {
            double* targets[max_fused_reach + 1] = {};
            for (std::uint32_t d = 1; d <= reached; ++d) targets[d] = work.slot(z + d) + lo;
            eliminate_fused(column + lo, pivot, u, reached, targets, work.rhs[z], work.rhs.data() + lo, count);
            return;
        }
        double* f = work.factors.data();
        const double* below = column + lo;
        for (std::uint32_t i = 0; i < count; ++i) f[i] = below[i] / pivot;
        for (std::uint32_t d = 1; d <= reached; ++d) {
            const double ud = u[d];
            if (ud == 0.0) continue;
            double* target = work.slot(z + d) + lo;
            for (std::uint32_t i = 0; i < count; ++i) target[i] -= f[i] * ud;
        }
        const double yz = work.rhs[z];
        double* r = work.rhs.data() + lo;
        for (std::uint32_t i = 0; i < count; ++i) r[i] -= f[i] * yz;
    }

    // Step 3: the forward elimination, column by column, each column loaded
    // into the slot that the one `reach + 1` places before it has left.
    void eliminate_forward(const Band& band, NarrowWork& work) const {
        const std::uint32_t m = work.m;
        for (std::uint32_t c = 0; c < std::min<std::size_t>(work.width, m); ++c) load_column(band, work, c);
        for (std::uint32_t z = 0; z < m; ++z) {
            throw_if_stopped(stop_);
            eliminate_below(band, work, z);
            const std::uint32_t incoming = z + band.reach + 1;
            if (incoming < m) load_column(band, work, incoming);
        }
    }

    // Step 4: back substitution through the upper factor; the right-hand side
    // becomes the visits, in order_key order.
    static void substitute_back(const Band& band, NarrowWork& work, StopPolling& polling) {
        for (std::uint32_t z = work.m; z-- > 0;) {
            polling.step();
            const double* u = work.upper.data() + static_cast<std::size_t>(z) * work.width;
            double sum = work.rhs[z];
            for (std::uint32_t d = 1; d <= band.reach && z + d < work.m; ++d) sum -= u[d] * work.rhs[z + d];
            work.rhs[z] = sum / u[0];
        }
    }

    void forget_places(const Band& band) {
        for (std::uint32_t i : band.order) local_[i] = unvisited;
    }

    // Gaussian elimination of A = (I - Q_CC)^T with its states in order_key
    // order. Column c of A holds the transitions of state c (the diagonal its
    // exit probability), so the columns are loaded as the elimination reaches
    // them; the upper factor keeps the width `reach` of the longest transition
    // towards an earlier state, and only that many columns are ever held.
    void solve_narrow(const std::uint32_t* members, std::uint32_t m, const std::vector<double>& inflow,
                      std::vector<double>& visits) {
        StopPolling polling(stop_);
        const Band band = narrow_band(members, m, polling);
        const double bytes = check_narrow_budget(band, polling);
        peak_bytes_ = std::max(peak_bytes_, static_cast<std::size_t>(bytes));
        NarrowWork work(band.width(), m);
        for (std::uint32_t i = 0; i < m; ++i) work.rhs[i] = inflow[band.order[i]];
        eliminate_forward(band, work);
        substitute_back(band, work, polling);
        // Step 5: the visits back to the states.
        for (std::uint32_t i = 0; i < m; ++i) visits[band.order[i]] = work.rhs[i];
        forget_places(band);
    }

    const std::vector<std::uint32_t>& first_;
    const std::vector<std::uint32_t>& target_;
    const std::vector<double>& probability_;
    const std::vector<double>& order_key_;
    double work_budget_;
    std::uint32_t dense_limit_;
    const std::atomic<bool>& stop_;
    std::vector<std::uint32_t> local_;
    std::size_t peak_bytes_ = 0;
};

std::vector<double> AbsorbingChain::occupation(const std::vector<double>& entries, double work_budget,
                                               std::uint32_t dense_limit, const std::atomic<bool>& stop) const {
    const std::uint32_t n = size();
    if (entries.size() != n) throw std::invalid_argument("one entry count per state is needed");
    std::vector<double> visits(n, 0.0);
    if (n == 0) return visits;
    const Components components = strongly_connected(first_, target_, stop);
    ComponentSolver solver(first_, target_, probability_, order_key_, work_budget, dense_limit, stop);
    StopPolling polling(stop);
    std::vector<double> inflow = entries;
    const std::size_t count = components.begin.size() - 1;
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint32_t* members = components.members.data() + components.begin[c];
        const std::uint32_t m = components.begin[c + 1] - components.begin[c];
        polling.step();
        solver.solve(members, m, inflow, visits);
        // A single state's visits are one division from its inflow: nothing to give back.
        if (m > 1) conserve_inflow(first_, target_, probability_, components, c, inflow, visits);
        for (std::uint32_t i = 0; i < m; ++i) {
            const std::uint32_t s = members[i];
            const double v = visits[s];
            if (v == 0.0) continue;
            for (std::uint32_t t = first_[s]; t < first_[s + 1]; ++t) {
                const std::uint32_t to = target_[t];
                if (to & absorbing_bit) continue;
                if (components.of[to] != c) inflow[to] += v * probability_[t];
            }
        }
    }
    solver_bytes_ = solver.peak_bytes() + n * (4 * sizeof(std::uint32_t) + 2 * sizeof(double));
    return visits;
}

std::vector<double> AbsorbingChain::absorbed(const std::vector<double>& visits, std::uint32_t outcomes,
                                             const std::atomic<bool>& stop) const {
    // An outcome may be reached from every state of the chain.
    std::vector<CompensatedSum> mass(outcomes);
    StopPolling polling(stop);
    for (std::uint32_t s = 0; s < size(); ++s) {
        polling.step();
        const double v = visits[s];
        for (std::uint32_t t = first_[s]; t < first_[s + 1]; ++t) {
            const std::uint32_t to = target_[t];
            if (!(to & absorbing_bit)) continue;
            const std::uint32_t outcome = to & ~absorbing_bit;
            if (outcome >= outcomes) throw std::out_of_range("absorbing outcome beyond the table");
            mass[outcome].add(v * probability_[t]);
        }
    }
    std::vector<double> sums(outcomes);
    for (std::uint32_t i = 0; i < outcomes; ++i) sums[i] = mass[i].value();
    return sums;
}

}  // namespace vantorel::core
