// Line editing of the installer's text files, on lines held as UTF-8 bytes.
//
// The installer hands over every str as UTF-8 (surrogates passed through), and
// UTF-8 is self-synchronising: a byte-level substring search or a
// non-overlapping count gives exactly what Python's `in` and `str.count` give on
// code points. Everything here is therefore plain byte work on std::string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::core {

using Lines = std::vector<std::string>;

// How an insertion places its block relative to the first line holding the anchor.
enum class Placement {
    after_line,         // the anchor line loses its line feeds and the block follows it
    after_two_lines,    // the next line is copied in front of the block
    after_three_lines,  // the next three lines are copied in front of the block
};

// The position of the first line that holds `anchor` (an empty anchor is in every line).
std::optional<std::size_t> first_line_containing(const Lines& lines, std::string_view anchor);

// One element of a rewritten file, named by where its text comes from.
struct Piece {
    enum class Source { line, line_without_line_feeds, block };
    Source source;
    std::size_t index;  // the line for `line` and `line_without_line_feeds`; 0 for `block`
    bool operator==(const Piece& other) const { return source == other.source && index == other.index; }
};

// The elements of the rewritten file when the anchor stands in line `anchor_index`
// of `line_count` lines. The copied lines are written twice: in front of the block
// and again in their own place.
//
// When fewer than three lines follow the anchor, `after_three_lines` copies the
// lines that do exist: the lines that would close what the block leaves open
// are then still written in front of it and behind it, which keeps the host's
// own structure closed, and nothing is invented that the file does not hold.
std::vector<Piece> insertion_layout(std::size_t line_count, std::size_t anchor_index, Placement placement);

// `line` with every trailing "\n" removed (Python's line.rstrip("\n")).
std::string_view without_trailing_line_feeds(std::string_view line);

// The whole insertion on plain text: the new lines, or nothing when no line holds the anchor.
std::optional<Lines> insert_after_anchor(const Lines& lines, std::string_view block, std::string_view anchor,
                                         Placement placement);

// Whether the block already stands after the first line holding `anchor` just as
// the insertion would have placed it: the copied lines, the block, and the copied
// lines again in their own place (the copies may be fewer only at the end of the file).
bool block_already_placed(const Lines& lines, std::string_view block, std::string_view anchor, Placement placement);

// Non-overlapping occurrences of a non-empty `token` in `text`, as str.count.
std::size_t count_occurrences(std::string_view text, std::string_view token);

// The two tokens whose balance ends a deleted block.
struct BlockTokens {
    std::string_view opening;
    std::string_view closing;
};
inline constexpr BlockTokens div_tags{"<div", "</div>"};
inline constexpr BlockTokens braces{"{", "}"};

// The deletion state of one pass over a file, fed one line at a time.
class BlockScanner {
public:
    explicit BlockScanner(BlockTokens tokens) : tokens_(tokens) {}

    // Whether `line` stays in the file. A start marker in the line opens a block,
    // also inside an open block, where it restarts the count at that line.
    bool keeps(std::string_view line, bool holds_start_marker);

private:
    BlockTokens tokens_;
    bool in_block_ = false;
    long long open_tokens_ = 0;
};

// Whether any of `markers` occurs in `line`.
bool holds_any_marker(std::string_view line, const std::vector<std::string>& markers);

// The positions of the lines that a deletion pass keeps, in file order.
std::vector<std::size_t> lines_kept(const Lines& lines, const std::vector<std::string>& markers, BlockTokens tokens);

}  // namespace vantorel::core
