// The loops over a level's cells that take most of the sweep's time, behind
// one interface: a table of them per kernel set (plain C++, SSE2, AVX2), the
// set chosen once for the whole core (core/cpu/kernel_choice.hpp). Every table
// adds in the same order, so the results do not depend on the table.
// Internal to the planning sweep.
#pragma once

#include "core/cpu/kernel_choice.hpp"

#include <cstddef>
#include <cstdint>

namespace vantorel::core::sweep {

struct LevelSums {
    double visits;
    std::uint64_t reached;  // cells above 0
};

struct SweepKernels {
    // Visits after a losing spin into cells that some state reaches.
    void (*losses_in)(double* out, const double* in, std::size_t n);
    // A level in one pass, where its losses come in side by side: cell i takes
    // the losses of source[i - begin] for i in [begin, begin + fed), and the
    // wins of cell i - shift; with the level's sums.
    LevelSums (*fed_wins)(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                          std::size_t shift);
    // Cell i takes the wins of cell i - shift (`shift` cells higher in d).
    void (*wins_within)(double* level, std::size_t n, std::size_t shift);
    // The "no" exits of the cells in[0..n) into out[n-1], ..., out[0]: a cell
    // one lower in d ends one exit row higher.
    void (*losses_out)(double* out, const double* in, std::size_t n);
    // The exits to new marks of the cells in[0..n), the same way round.
    void (*wins_out)(double* out, const double* in, std::size_t n);
    // The sum of a level's visits and the count of its reachable cells.
    LevelSums (*level_sums)(const double* level, std::size_t n);
};

// The table of `set`, which this processor must run (kernel_set_runs_here);
// the AVX-512 set uses the AVX2 table.
const SweepKernels& sweep_kernels(KernelSet set) noexcept;

}  // namespace vantorel::core::sweep
