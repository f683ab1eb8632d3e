"""The installer's five text operations in plain Python: the three insertions
after an anchor line and the two block deletions, on lists of lines and on
files, for the tests that hold the native module to the same rules."""

# Lines copied after the anchor line before the block; none means the block
# goes onto the anchor line itself, whose line break is dropped.
COPIES = {"add_code_after_line": 0, "add_code_after_two_lines": 1, "add_code_after_three_lines": 3}
TOKENS = {"delete_blocks_from_html_file": ("<div", "</div>"), "delete_blocks_from_js_file": ("{", "}")}


def insert_lines(lines, block, anchor, copies):
    """The lines with `block` after the first line holding `anchor`, or None
    when no line holds it; with fewer lines after the anchor than wanted, the
    ones that exist are copied."""
    new_lines, found = [], False
    for i, line in enumerate(lines):
        new_lines.append(line)
        if anchor in line and not found:
            if copies == 0:
                if line.endswith("\n"):
                    new_lines[-1] = line.rstrip("\n")
            else:
                new_lines.extend(lines[i + 1 : i + 1 + copies])
            new_lines.append(block)
            found = True
    return new_lines if found else None


def delete_lines(lines, markers, opening, closing):
    """The lines without the blocks that start at a line holding a marker and
    run until as many `closing` tokens as `opening` ones have been seen."""
    new_lines, inside, count = [], False, 0
    for line in lines:
        if any(marker in line for marker in markers):
            inside, count = True, 0
        if inside:
            count += line.count(opening) - line.count(closing)
            if count <= 0:
                inside = False
        else:
            new_lines.append(line)
    return new_lines


def _read(file_path):
    with open(file_path, "r") as file:
        return file.readlines()


def _write(file_path, lines):
    with open(file_path, "w") as file:
        file.writelines(lines)


def insert_into_file(file_path, code_to_add, target_line, copies):
    """An insertion on a file: a file without the anchor is left unwritten and
    said so; any error is printed, not raised."""
    try:
        new_lines = insert_lines(_read(file_path), code_to_add, target_line, copies)
        if new_lines is None:
            print(f"Target line '{target_line}' not found in file. Code not added.")
            return
        _write(file_path, new_lines)
    except Exception as e:
        print(f"An error occurred: {e}")


def delete_from_file(file_path, start_markers, opening, closing):
    _write(file_path, delete_lines(_read(file_path), start_markers, opening, closing))


def _insertion(name):
    return lambda file_path, code_to_add, target_line: insert_into_file(
        file_path, code_to_add, target_line, COPIES[name]
    )


def _deletion(name):
    return lambda file_path, start_markers: delete_from_file(file_path, start_markers, *TOKENS[name])


# The five operations by the installer's names, called as the installer's are.
OPERATIONS = {**{name: _insertion(name) for name in COPIES}, **{name: _deletion(name) for name in TOKENS}}
