/*
 * Places a block of text behind the first line that holds an anchor, recognises a block placed
 * that way earlier, and deletes blocks by balancing opening and closing tokens. An insertion is
 * first planned as pieces that name line positions, so a caller that keeps its lines in another
 * type can carry out the same plan. Deletion feeds the lines in file order to a scanner that
 * remembers whether a block is open.
 */
#include "core/text/line_editing.hpp"

namespace vantorel::core {

namespace {

std::size_t lines_copied(Placement placement) {
    switch (placement) {
        case Placement::after_line: return 0;
        case Placement::after_two_lines: return 1;
        case Placement::after_three_lines: return 3;
    }
    return 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string joined(const Lines& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to && i < lines.size(); ++i) text += lines[i];
    return text;
}

}  // namespace

std::optional<std::size_t> first_line_containing(const Lines& lines, std::string_view anchor) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(anchor) != std::string::npos) return i;
    }
    return std::nullopt;
}

std::vector<Piece> insertion_layout(std::size_t line_count, std::size_t anchor_index, Placement placement) {
    std::vector<Piece> pieces;
    // Room for every line once, at most three copies and the block.
    pieces.reserve(line_count + 4);
    for (std::size_t i = 0; i < anchor_index; ++i) pieces.push_back({Piece::Source::line, i});
    if (placement == Placement::after_line) {
        pieces.push_back({Piece::Source::line_without_line_feeds, anchor_index});
    } else {
        pieces.push_back({Piece::Source::line, anchor_index});
        const std::size_t wanted = lines_copied(placement);
        // The bound on line_count cuts the copies short near the end of the file; an anchor in the
        // last line gets none.
        for (std::size_t k = 1; k <= wanted && anchor_index + k < line_count; ++k) {
            pieces.push_back({Piece::Source::line, anchor_index + k});
        }
    }
    pieces.push_back({Piece::Source::block, 0});
    for (std::size_t i = anchor_index + 1; i < line_count; ++i) pieces.push_back({Piece::Source::line, i});
    return pieces;
}

std::string_view without_trailing_line_feeds(std::string_view line) {
    // For "a\n\n" last is 0 and one character stays; a line of line feeds alone gives an empty
    // view.
    const std::size_t last = line.find_last_not_of('\n');
    return last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
}

std::optional<Lines> insert_after_anchor(const Lines& lines, std::string_view block, std::string_view anchor,
                                         Placement placement) {
    const auto anchor_index = first_line_containing(lines, anchor);
    if (!anchor_index) return std::nullopt;
    Lines result;
    for (const Piece& piece : insertion_layout(lines.size(), *anchor_index, placement)) {
        switch (piece.source) {
            case Piece::Source::line: result.push_back(lines[piece.index]); break;
            case Piece::Source::line_without_line_feeds:
                result.emplace_back(without_trailing_line_feeds(lines[piece.index]));
                break;
            case Piece::Source::block: result.emplace_back(block); break;
        }
    }
    return result;
}

bool block_already_placed(const Lines& lines, std::string_view block, std::string_view anchor, Placement placement) {
    const auto anchor_index = first_line_containing(lines, anchor);
    if (!anchor_index) return false;
    // Compared as text from the anchor line on, not line by line: a block or a
    // copy that followed a line without a break has merged into that line.
    const std::string text = joined(lines, *anchor_index, lines.size());
    const std::string_view view(text);
    const std::size_t anchor_end = lines[*anchor_index].find(anchor) + anchor.size();
    const std::size_t first_break = view.find('\n');
    const std::size_t line_end = first_break == std::string_view::npos ? view.size() : first_break;
    // Where the original anchor line may have ended, its line feeds not counted.
    for (std::size_t end = anchor_end; end <= line_end; ++end) {
        // For after_line a prefix is enough, as the rest of the file follows the block. The other
        // placements take this form only when the anchor line was the last one and had no break,
        // so nothing may follow the block.
        const std::string_view after = view.substr(end);
        if (placement == Placement::after_line ? starts_with(after, block) : after == block) return true;
    }
    if (placement == Placement::after_line || first_break == std::string_view::npos) return false;

    // The anchor line kept its break: then come the copies, the block and the copies again.
    const std::string_view rest = view.substr(first_break + 1);
    const std::size_t wanted = lines_copied(placement);
    std::size_t copies_end = 0;
    std::size_t found_breaks = 0;
    while (found_breaks < wanted) {
        const std::size_t at = rest.find('\n', copies_end);
        if (at == std::string_view::npos) break;
        copies_end = at + 1;
        ++found_breaks;
    }
    if (found_breaks == wanted) {
        const std::string_view copies = rest.substr(0, copies_end);
        // The order of the two tests matters: once the block has matched, copies_end +
        // block.size() lies within rest, so the second substr cannot throw.
        if (starts_with(rest.substr(copies_end), block) &&
            starts_with(rest.substr(copies_end + block.size()), copies)) {
            return true;
        }
    }
    // Fewer copies than wanted: they were the rest of the file, so they end it again.
    if (rest.size() < block.size() || (rest.size() - block.size()) % 2 != 0) return false;
    // What the block does not fill is split evenly between the two sets of copies: 25 bytes with a
    // block of 15 leave 5 in front and 5 behind.
    const std::size_t half = (rest.size() - block.size()) / 2;
    const std::string_view copies = rest.substr(0, half);
    const std::size_t copied_lines =
        count_occurrences(copies, "\n") + (!copies.empty() && copies.back() != '\n' ? 1 : 0);
    return copied_lines <= wanted && rest.substr(half, block.size()) == block &&
           rest.substr(half + block.size()) == copies;
}

std::size_t count_occurrences(std::string_view text, std::string_view token) {
    std::size_t count = 0;
    // Resuming behind the whole token keeps matches from overlapping: "aaa" holds "aa" once.
    for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + token.size())) {
        ++count;
    }
    return count;
}

// The line that balances the tokens is dropped with its block. With div tags, a marker line
// "<div><div>" sets the count to 2, a following "</div>" leaves 1, and the next one ends the
// block. When a marker line opens nothing on balance, the block ends on that same line.
bool BlockScanner::keeps(std::string_view line, bool holds_start_marker) {
    if (holds_start_marker) {
        in_block_ = true;
        open_tokens_ = 0;
    }
    if (!in_block_) return true;
    open_tokens_ += static_cast<long long>(count_occurrences(line, tokens_.opening)) -
                    static_cast<long long>(count_occurrences(line, tokens_.closing));
    if (open_tokens_ <= 0) in_block_ = false;
    return false;
}

bool holds_any_marker(std::string_view line, const std::vector<std::string>& markers) {
    for (const std::string& marker : markers) {
        if (line.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

// The scanner has to see each line once and in order, dropped lines included, because its count
// carries over from one line to the next.
std::vector<std::size_t> lines_kept(const Lines& lines, const std::vector<std::string>& markers, BlockTokens tokens) {
    BlockScanner scanner(tokens);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (scanner.keeps(lines[i], holds_any_marker(lines[i], markers))) kept.push_back(i);
    }
    return kept;
}

}  // namespace vantorel::core
