// The compiled-for versus running interpreter version check.
#include "core/startup/version_check.hpp"

#include <gtest/gtest.h>

namespace {

using vantorel::core::version_mismatch_warning;

TEST(VersionCheck, MatchingMinorVersionGivesNoWarning) {
    EXPECT_FALSE(version_mismatch_warning("3.12", "3.12.1 (main, Jan 1 2024) [GCC 12.2.0]", "Vantorel"));
    // The text may end right after the minor number, with no patch number or build details behind
    // it.
    EXPECT_FALSE(version_mismatch_warning("3.12", "3.12", "Vantorel"));
}

TEST(VersionCheck, OtherVersionQuotesTheRuntimeShortVersion) {
    struct Case {
        const char* runtime;
        const char* quoted;
    };
    // Neither text being a prefix of the other makes a match: 3.1.2 and 3.120.0 both warn against
    // 3.12. The quote holds at most four characters, so 3.120.0 is quoted as 3.12, and it ends
    // before a second dot or a letter, so 4.0a1 gives 4.0.
    const Case cases[] = {
        {"3.13.0 (main)", "3.13"}, {"3.11.7", "3.11"}, {"3.1.2", "3.1"}, {"3.120.0", "3.12"}, {"4.0a1", "4.0"}};
    for (const Case& c : cases) {
        const auto warning = version_mismatch_warning("3.12", c.runtime, "Vantorel");
        // Stops here on an empty result, which the next check would dereference.
        ASSERT_TRUE(warning) << c.runtime;
        EXPECT_EQ(*warning, std::string("compiletime version 3.12 of module 'Vantorel' does not match runtime "
                                        "version ") +
                                c.quoted);
    }
}

}  // namespace
