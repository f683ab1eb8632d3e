// Fuzzes the installer's line editing against a simple model written line by
// line as the installer's rules read: the insertion after the first line that
// holds the anchor, in its three placements, and the deletion of blocks whose
// tokens balance again. Also checks that an inserted block is recognised as
// already placed in the file the insertion wrote.
#include "core/text/line_editing.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using vantorel::core::BlockTokens;
using vantorel::core::Lines;
using vantorel::core::Placement;

// The case being checked, printed when a check fails.
std::string shown_case;

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

#define REQUIRE(condition)                                                                  \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "check failed: %s\n%s\n", #condition, shown_case.c_str()); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// readlines() of a text: every element keeps its "\n", the last one only if the text ends with one.
Lines read_lines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

std::string join(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += line;
    return text;
}

std::optional<Lines> model_insert(const Lines& lines, const std::string& block, const std::string& anchor,
                                  Placement placement) {
    Lines out;
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.push_back(lines[i]);
        if (found || lines[i].find(anchor) == std::string::npos) continue;
        if (placement == Placement::after_line) {
            std::string& line = out.back();
            while (!line.empty() && line.back() == '\n') line.pop_back();
        } else {
            // Copies of the lines that follow, as many as exist up to the wanted number.
            const std::size_t wanted = placement == Placement::after_two_lines ? 1 : 3;
            for (std::size_t k = 1; k <= wanted && i + k < lines.size(); ++k) out.push_back(lines[i + k]);
        }
        out.push_back(block);
        found = true;
    }
    if (!found) return std::nullopt;
    return out;
}

std::size_t model_count(const std::string& text, const std::string& token) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += token.size()) ++n;
    return n;
}

std::vector<std::size_t> model_kept(const Lines& lines, const std::vector<std::string>& markers,
                                    const std::string& opening, const std::string& closing) {
    std::vector<std::size_t> kept;
    bool in_block = false;
    long long counter = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const auto& marker : markers) {
            if (lines[i].find(marker) != std::string::npos) {
                in_block = true;
                counter = 0;
                break;
            }
        }
        if (in_block) {
            counter += static_cast<long long>(model_count(lines[i], opening)) -
                       static_cast<long long>(model_count(lines[i], closing));
            if (counter <= 0) in_block = false;
        } else {
            kept.push_back(i);
        }
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto placement = static_cast<Placement>(input.ConsumeIntegralInRange<int>(0, 2));
    const bool html = input.ConsumeBool();
    const std::string anchor = input.ConsumeRandomLengthString(16);
    const std::string block = input.ConsumeRandomLengthString(64);
    std::vector<std::string> markers(input.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (auto& marker : markers) marker = input.ConsumeRandomLengthString(8);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const Lines lines = read_lines(text);
    shown_case = "placement " + std::to_string(static_cast<int>(placement)) + (html ? ", div tags" : ", braces") +
                 "\nanchor " + quoted(anchor) + "\nblock " + quoted(block) + "\ntext " + quoted(text) + "\nmarkers";
    for (const auto& marker : markers) shown_case += " " + quoted(marker);

    const auto inserted = vantorel::core::insert_after_anchor(lines, block, anchor, placement);
    const auto expected = model_insert(lines, block, anchor, placement);
    REQUIRE(inserted == expected);
    if (inserted) {
        // The file as the insertion writes it and as the next run reads it back
        // is recognised, as long as the anchor still stands in the same line
        // (an anchor that spans the removed line break, or a file that became
        // empty, leaves nothing to recognise it by).
        const Lines written = read_lines(join(*inserted));
        if (anchor.find('\n') == std::string::npos && vantorel::core::first_line_containing(written, anchor) ==
                                                          vantorel::core::first_line_containing(lines, anchor)) {
            REQUIRE(vantorel::core::block_already_placed(written, block, anchor, placement));
        }
    }

    const BlockTokens tokens = html ? vantorel::core::div_tags : vantorel::core::braces;
    const std::string opening(tokens.opening), closing(tokens.closing);
    REQUIRE(vantorel::core::lines_kept(lines, markers, tokens) == model_kept(lines, markers, opening, closing));
    for (const auto& line : lines) {
        REQUIRE(vantorel::core::count_occurrences(line, opening) == model_count(line, opening));
    }
    return 0;
}
