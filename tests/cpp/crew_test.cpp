// The crew: every share of every job is done before run() returns, the jobs
// in order; a share's error is thrown by run() and the crew takes the next
// job as before.
#include "core/exact_odds/crew.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using vantorel::core::Crew;

TEST(Crew, DoesEveryShareOfEveryJobInOrder) {
    for (unsigned threads : {1u, 2u, 5u}) {
        Crew crew(threads);
        ASSERT_EQ(crew.size(), threads);
        // Each share adds the job's number to its own cell, after checking
        // that the previous job left every cell as it should.
        std::vector<long> cells(crew.size(), 0);
        bool in_order = true;
        for (long job = 1; job <= 3000; ++job) {
            crew.run([&](unsigned k) {
                if (cells[k] != (job - 1) * job / 2) in_order = false;
                cells[k] += job;
            });
            for (unsigned k = 0; k < crew.size(); ++k) ASSERT_EQ(cells[k], job * (job + 1) / 2) << k;
        }
        EXPECT_TRUE(in_order);
    }
}

TEST(Crew, ThrowsAShareErrorAndGoesOn) {
    Crew crew(3);
    for (unsigned failing = 0; failing < crew.size(); ++failing) {
        EXPECT_THROW(crew.run([&](unsigned k) {
            if (k == failing) throw std::runtime_error("share failed");
        }),
                     std::runtime_error);
        std::vector<int> done(crew.size(), 0);
        crew.run([&](unsigned k) { done[k] = 1; });
        EXPECT_EQ(done, std::vector<int>(crew.size(), 1));
    }
}

}  // namespace
