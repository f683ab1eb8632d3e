"""The installer's five text operations against a plain-Python version of the
same rules, for arbitrary files, anchors, blocks and start markers: the file
each leaves behind (byte for byte) and what each prints must be the same."""

import contextlib
import io
import itertools

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from reference_text import OPERATIONS as PLAIN

# --- arbitrary files ----------------------------------------------------------------------------------

# Pieces that matter to the rules (line breaks of every convention, the tokens,
# the host's own anchors) mixed with arbitrary text outside the surrogates,
# which a UTF-8 file cannot hold.
PIECES = [
    "\n",
    "\n",
    "\r\n",
    "\r",
    " ",
    "a",
    "b",
    "<div",
    "</div>",
    "<div><div>",
    "<DIV>",
    "{",
    "}",
    "{{",
    "{}",
    "é",
    "€",
    "\U0001d11e",
    '<option value="Orvanthe">Orvanthe</option> ',
    "toggleQuorrelOptions();",
    'pellowynInput.value = "";',
]
free_text = st.text(st.characters(blacklist_categories=("Cs",)), max_size=6)
piece = st.sampled_from(PIECES)
fragments = st.lists(st.one_of(piece, piece, piece, free_text), max_size=8).map("".join)
# A file: lines of pieces, each ended by one of the conventions, the last maybe by none.
line_end = st.sampled_from(["\n", "\n", "\r\n", "\r", ""])
file_text = st.lists(st.tuples(fragments, line_end).map("".join), max_size=12).map("".join)


@st.composite
def file_and_anchor(draw):
    text = draw(file_text)
    if text and draw(st.booleans()):
        # Mostly an anchor taken from the file itself, so that it is found.
        start = draw(st.integers(0, len(text) - 1))
        anchor = text[start : start + draw(st.integers(0, 12))]
    else:
        anchor = draw(fragments)
    return text, anchor


counter = itertools.count()
SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])


def run_both(folder, text, native, plain, *args):
    """Runs both versions on two copies of one file; returns their (file bytes, output)."""
    outcomes = []
    for name, function in (("native", native), ("plain", plain)):
        path = folder / f"{name}-{next(counter)}.txt"
        path.write_bytes(text.encode("utf-8"))
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            function(str(path), *args)
        outcomes.append((path.read_bytes(), printed.getvalue()))
    return outcomes


@SETTINGS
@given(
    case=file_and_anchor(),
    code_to_add=fragments,
    name=st.sampled_from(["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]),
)
def test_insertion_matches_the_plain_version(installer, tmp_path_factory, case, code_to_add, name):
    text, anchor = case
    folder = tmp_path_factory.getbasetemp()
    native, plain = run_both(folder, text, getattr(installer, name), PLAIN[name], code_to_add, anchor)
    assert native == plain
    if plain[1]:
        # Not found: the file is left exactly as it was, not even rewritten.
        assert native[0] == text.encode("utf-8")


@SETTINGS
@given(
    text=file_text,
    start_markers=st.lists(
        st.one_of(st.sampled_from(["<div", "{", "Orvanthe", "toggle", "é", "\r"]), free_text), max_size=4
    ),
    name=st.sampled_from(["delete_blocks_from_html_file", "delete_blocks_from_js_file"]),
)
def test_block_deletion_matches_the_plain_version(installer, tmp_path_factory, text, start_markers, name):
    folder = tmp_path_factory.getbasetemp()
    native, plain = run_both(folder, text, getattr(installer, name), PLAIN[name], start_markers)
    assert native == plain
