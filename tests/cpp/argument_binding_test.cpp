// Binding plans for required parameters given by position or keyword.
#include "core/binding/argument_binding.hpp"

#include <gtest/gtest.h>

namespace {

using vantorel::core::BindingFailure;
using vantorel::core::keyword_names_no_parameter;
using vantorel::core::keyword_not_a_string;
using vantorel::core::plan_binding;

// The plan takes the number of parameters, the number of positional arguments and the parameter
// each keyword names. Entry i of sources is the argument that fills parameter i.
TEST(ArgumentBinding, PositionalOnlyBindsInOrderOrReportsTheCount) {
    auto plan = plan_binding(4, 4, {});
    ASSERT_EQ(plan.failure, BindingFailure::none);
    EXPECT_EQ(plan.sources, (std::vector<std::size_t>{0, 1, 2, 3}));

    // With no keywords, the count reported is the number of arguments given, whether too few or
    // too many.
    plan = plan_binding(9, 8, {});
    EXPECT_EQ(plan.failure, BindingFailure::positional_count);
    EXPECT_EQ(plan.count, 8u);

    plan = plan_binding(4, 5, {});
    EXPECT_EQ(plan.failure, BindingFailure::positional_count);
    EXPECT_EQ(plan.count, 5u);
}

// The keyword here would be an error of its own, so the test pins which of the two failures wins.
TEST(ArgumentBinding, TooManyPositionalFailsBeforeKeywordsAreLookedAt) {
    const auto plan = plan_binding(4, 5, {keyword_not_a_string});
    EXPECT_EQ(plan.failure, BindingFailure::positional_count);
    EXPECT_EQ(plan.count, 5u);
}

TEST(ArgumentBinding, KeywordsFillTheRemainingParametersInParameterOrder) {
    // f(1, 2, max_loss=..., goal=...): keyword 0 names parameter 3, keyword 1 parameter 2.
    const auto plan = plan_binding(4, 2, {3, 2});
    ASSERT_EQ(plan.failure, BindingFailure::none);
    // Sources number the positional arguments first and the keywords after them, so keyword k is
    // argument 2 + k: parameter 2 takes keyword 1, argument 3, and parameter 3 takes keyword 0,
    // argument 2.
    EXPECT_EQ(plan.sources, (std::vector<std::size_t>{0, 1, 3, 2}));
}

TEST(ArgumentBinding, FirstMissingParameterIsReportedWithTheCountBeforeIt) {
    // f(1, 100, goal=10): max_loss (3) missing -> count 3.
    auto plan = plan_binding(4, 2, {2});
    EXPECT_EQ(plan.failure, BindingFailure::positional_count);
    EXPECT_EQ(plan.count, 3u);
    // f(1, goal=10, table=3): initial_balance missing wins over the unknown keyword.
    plan = plan_binding(4, 1, {2, keyword_names_no_parameter});
    EXPECT_EQ(plan.failure, BindingFailure::positional_count);
    // The count is the index of the first gap, not the number of arguments passed: three are
    // passed here, but parameter 1 is unfilled.
    EXPECT_EQ(plan.count, 1u);
}

// Once all parameters are filled, the first keyword at fault decides both the failure and the
// index.
TEST(ArgumentBinding, SurplusKeywordsAreExaminedInTheOrderGiven) {
    struct Case {
        std::vector<long> keywords;
        BindingFailure failure;
        std::size_t keyword_index;
    };
    // The last two cases hold the same two faulty keywords in opposite orders, so a fixed ranking
    // of failure kinds would fail one of them.
    const Case cases[] = {
        {{0}, BindingFailure::multiple_values, 0},                              // f(1,2,3,4, base_unit=2)
        {{keyword_names_no_parameter}, BindingFailure::unexpected_keyword, 0},  // f(1,2,3,4, x=1)
        {{keyword_not_a_string}, BindingFailure::keyword_not_string, 0},
        {{1, keyword_names_no_parameter}, BindingFailure::multiple_values, 0},
        {{keyword_names_no_parameter, 1}, BindingFailure::unexpected_keyword, 0},
    };
    for (const Case& c : cases) {
        const auto plan = plan_binding(4, 4, c.keywords);
        EXPECT_EQ(plan.failure, c.failure);
        EXPECT_EQ(plan.keyword_index, c.keyword_index);
    }
    // With keywords that did bind, the surplus one is still found by its position.
    const auto plan = plan_binding(4, 2, {2, 3, keyword_names_no_parameter});
    EXPECT_EQ(plan.failure, BindingFailure::unexpected_keyword);
    // The index counts all keywords, bound ones included: 0 and 1 fill parameters 2 and 3, which
    // leaves 2 as the surplus one.
    EXPECT_EQ(plan.keyword_index, 2u);
}

}  // namespace
