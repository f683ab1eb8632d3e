// Line editing of the installer: anchored insertion, the check that a block is
// already in place, token counts and block deletion, on plain UTF-8 lines.
#include "core/text/line_editing.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantorel::core;

// Feeds tables of small cases to the line-editing functions and compares the results with ones
// worked out by hand. A string in a Lines keeps its line feed, so a missing one shows where two
// lines run together in the file. Insertion and check are also tested as a pair: the patched lines
// are joined to one text, split again, and the check must then find the block.
const Lines five_lines{"A\n", "X\n", "B\n", "C\n", "D\n"};

struct InsertionCase {
    const char* name;
    Lines lines;
    const char* anchor;
    Placement placement;
    // Empty when no line holds the anchor, which is not the same as an empty list of lines.
    std::optional<Lines> expected;
};

TEST(AnchoredInsertion, PlacesTheBlockAsEachVariantDoes) {
    // Placement::after_line strips the line feeds from the anchor line, so K lands on the same
    // line as X unless the block itself starts with a line feed. The other variants leave the
    // anchor line alone and write the lines after it, the block, then those lines again: X, B
    // becomes X, B, K, B. Where fewer lines follow than the variant asks for, it copies those
    // there are.
    const InsertionCase cases[] = {
        {"after line joins the block to the anchor line", five_lines, "X", Placement::after_line,
         Lines{"A\n", "X", "K\n", "B\n", "C\n", "D\n"}},
        {"after two lines copies the next line", five_lines, "X", Placement::after_two_lines,
         Lines{"A\n", "X\n", "B\n", "K\n", "B\n", "C\n", "D\n"}},
        {"after three lines copies the next three", five_lines, "X", Placement::after_three_lines,
         Lines{"A\n", "X\n", "B\n", "C\n", "D\n", "K\n", "B\n", "C\n", "D\n"}},
        {"only the first matching line", Lines{"X1\n", "X2\n"}, "X", Placement::after_line, Lines{"X1", "K\n", "X2\n"}},
        {"anchor inside a longer line", Lines{"a <X> b\n"}, "X", Placement::after_line, Lines{"a <X> b", "K\n"}},
        {"leading spaces must be in the line", Lines{"X\n", "  X\n"}, "  X", Placement::after_line,
         Lines{"X\n", "  X", "K\n"}},
        {"empty anchor matches the first line", Lines{"A\n", "B\n"}, "", Placement::after_two_lines,
         Lines{"A\n", "B\n", "K\n", "B\n"}},
        {"every trailing line feed goes", Lines{"X\n\n"}, "X", Placement::after_line, Lines{"X", "K\n"}},
        {"last line without a break", Lines{"A\n", "X"}, "X", Placement::after_line, Lines{"A\n", "X", "K\n"}},
        {"last line, two-line variant", Lines{"A\n", "X"}, "X", Placement::after_two_lines, Lines{"A\n", "X", "K\n"}},
        {"last line, three-line variant", Lines{"X\n"}, "X", Placement::after_three_lines, Lines{"X\n", "K\n"}},
        {"one line after, three-line variant copies it", Lines{"X\n", "B\n"}, "X", Placement::after_three_lines,
         Lines{"X\n", "B\n", "K\n", "B\n"}},
        {"two lines after, three-line variant copies both", Lines{"X\n", "B\n", "C"}, "X", Placement::after_three_lines,
         Lines{"X\n", "B\n", "C", "K\n", "B\n", "C"}},
        {"case matters", Lines{"x\n"}, "X", Placement::after_line, std::nullopt},
        {"empty file", Lines{}, "", Placement::after_line, std::nullopt},
        {"multi-byte text around the anchor", Lines{"\xc3\xa9X\xe2\x82\xac\n"}, "X\xe2\x82\xac", Placement::after_line,
         Lines{"\xc3\xa9X\xe2\x82\xac", "K\n"}},
    };
    for (const InsertionCase& c : cases) {
        EXPECT_EQ(insert_after_anchor(c.lines, "K\n", c.anchor, c.placement), c.expected) << c.name;
    }
}

struct PlacedCase {
    const char* name;
    Lines original;
    const char* anchor;
    const char* block;
    Placement placement;
};

// Lines as the interpreter's readlines gives them for a text.
Lines split_lines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t at = text.find('\n', start);
        // The line feed stays with its line, and a last piece without one still counts: "A\nX"
        // gives "A\n" and "X". Adding 1 to npos would wrap to 0 and send the loop back to the
        // start.
        const std::size_t end = at == std::string::npos ? text.size() : at + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Nothing is put between the lines, so splitting the result need not give the same list: "X",
// "K\n" comes back as the single line "XK\n".
std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

TEST(AlreadyPlaced, RecognisesExactlyWhatTheInsertionWrote) {
    // Where a break is missing, the anchor or the first copy runs into the block. X, B, C, D with
    // no break after D reads back as X, B, C, DK, B, C, D, and the check has to recognise the
    // block inside DK.
    const PlacedCase cases[] = {
        {"block after the line", five_lines, "X", "\n  K\n", Placement::after_line},
        {"block merging into the anchor line", five_lines, "X", "K\n", Placement::after_line},
        {"two lines", five_lines, "X", "K\n\n", Placement::after_two_lines},
        {"three lines", five_lines, "X", "\nK {\n", Placement::after_three_lines},
        {"three lines, only one follows", Lines{"A\n", "X\n", "B\n"}, "X", "K\n", Placement::after_three_lines},
        {"three lines, two follow, no final break", Lines{"X\n", "B\n", "C"}, "X", "K\n", Placement::after_three_lines},
        {"two lines, anchor last without a break", Lines{"A\n", "X"}, "X", "K\n", Placement::after_two_lines},
        {"three lines, last copy without a break", Lines{"X\n", "B\n", "C\n", "D"}, "X", "K\n",
         Placement::after_three_lines},
    };
    for (const PlacedCase& c : cases) {
        // Without this, a check that says yes to everything would pass.
        EXPECT_FALSE(block_already_placed(c.original, c.block, c.anchor, c.placement)) << c.name;
        const auto patched = insert_after_anchor(c.original, c.block, c.anchor, c.placement);
        // Ends the test on an empty result, because the next step dereferences it.
        ASSERT_TRUE(patched) << c.name;
        // Read back as the next process would see the file.
        const Lines reread = split_lines(joined(*patched));
        EXPECT_TRUE(block_already_placed(reread, c.block, c.anchor, c.placement)) << c.name;
    }
}

TEST(AlreadyPlaced, ABlockElsewhereOrIncompleteDoesNotCount) {
    struct Case {
        const char* name;
        Lines lines;
        Placement placement;
    };
    // These come close to a placed block. In the last one the lines behind the second X look
    // right, but the first X decides, and there B is followed by X instead of K.
    const Case cases[] = {
        {"block only further down", Lines{"X\n", "B\n", "K\n"}, Placement::after_line},
        {"block without the copy behind it", Lines{"X\n", "B\n", "K\n", "C\n"}, Placement::after_two_lines},
        {"copy in front missing", Lines{"X\n", "K\n", "B\n"}, Placement::after_two_lines},
        {"no anchor", Lines{"A\n", "K\n"}, Placement::after_line},
        {"block after the second anchor line", Lines{"X\n", "B\n", "X\n", "K\n", "B\n"}, Placement::after_two_lines},
    };
    for (const Case& c : cases) EXPECT_FALSE(block_already_placed(c.lines, "K\n", "X", c.placement)) << c.name;
}

TEST(TokenCount, CountsNonOverlappingOccurrences) {
    struct Case {
        const char* text;
        const char* token;
        std::size_t expected;
    };
    // Counting goes on behind the end of a match, so "aaa" holds "aa" once. A token also matches
    // at the start of a longer word, as in <divider>.
    const Case cases[] = {{"<div><div></div>", "<div", 2},
                          {"<divider>", "<div", 1},
                          {"<DIV>", "<div", 0},
                          {"}}}}", "}}", 2},
                          {"aaa", "aa", 1},
                          {"", "{", 0}};
    for (const Case& c : cases) EXPECT_EQ(count_occurrences(c.text, c.token), c.expected) << c.text;
}

struct DeletionCase {
    const char* name;
    Lines lines;
    std::vector<std::string> markers;
    BlockTokens tokens;
    // Zero-based indices of the lines that stay, not their text.
    std::vector<std::size_t> kept;
};

TEST(BlockDeletion, RemovesFromTheStartLineUntilTheTokensBalance) {
    const DeletionCase cases[] = {
        {"opened and closed on the start line", Lines{"a\n", "<div id=m></div>\n", "b\n"}, {"m"}, div_tags, {0, 2}},
        {"start line without tokens", Lines{"<option m>\n", "b\n"}, {"m"}, div_tags, {1}},
        {"more closing than opening", Lines{"m }}\n", "b\n"}, {"m"}, braces, {1}},
        {"nested elements", Lines{"<div m>\n", "<div>\n", "</div>\n", "</div>\n", "after\n"}, {"m"}, div_tags, {4}},
        {"a marker inside a block restarts the count",
         Lines{"<div m>\n", "<div m></div>\n", "still open\n", "</div>\n"},
         {"m"},
         div_tags,
         {2, 3}},
        {"tokens in strings count", Lines{"function m() {\n", "  s = '}';\n", "kept\n"}, {"m"}, braces, {2}},
        {"upper-case tags do not count", Lines{"<div m>\n", "</DIV>\n", "</div>\n", "b\n"}, {"m"}, div_tags, {3}},
        {"an open block runs to the end", Lines{"a\n", "{ m\n", "b\n"}, {"m"}, braces, {0}},
        {"no markers", Lines{"a\n", "{\n"}, {}, braces, {0, 1}},
        {"an empty marker is in every line", Lines{"a\n", "b"}, {""}, braces, {}},
        {"any of several markers", Lines{"p\n", "q\n", "r\n"}, {"x", "q", "p"}, braces, {2}},
    };
    for (const DeletionCase& c : cases) EXPECT_EQ(lines_kept(c.lines, c.markers, c.tokens), c.kept) << c.name;
}

}  // namespace
