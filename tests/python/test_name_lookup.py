"""Names the modules use are found as Python code finds a global name: in the
module's namespace first, then among the builtins, at the moment of use."""

import pytest
from recording_host import RecordingHost, installed

import Vantorel

PERCENTAGE_LINE = "Please wait while calculating the probability ..."
SEARCH_LINE = "Please wait while calculating the optimal base unit ..."


class Table:
    def get_base_units(self, casino, table, currency):
        return [1]


def estimate(module, monkeypatch, tmp_path):
    module.Vantorel_Percentage(1, 100, 0, 50)


def search(module, monkeypatch, tmp_path):
    monkeypatch.setattr(module, "Kestrava", Table())
    module.Vantorel_Optimal_Base_Unit("casino", "table", "EUR", 100, 0, 50)


def insert_without_anchor(module, monkeypatch, tmp_path):
    page = tmp_path / "index.html"
    page.write_text("<body>\n")
    module.add_code_after_line(str(page), "<p>\n", "<nowhere>")


@pytest.mark.parametrize(
    "which, action, line",
    [
        ("strategy", estimate, PERCENTAGE_LINE),
        ("strategy", search, SEARCH_LINE),
        ("installer", insert_without_anchor, "Target line '<nowhere>' not found in file. Code not added."),
    ],
)
def test_a_print_in_the_namespace_takes_the_printed_lines(
    monkeypatch, capsys, tmp_path, installer, which, action, line
):
    module = Vantorel if which == "strategy" else installer
    printed = []
    monkeypatch.setattr(module, "print", printed.append, raising=False)
    action(module, monkeypatch, tmp_path)
    assert printed == [line]
    assert capsys.readouterr() == ("", "")


def test_a_round_in_the_namespace_rounds_the_live_run(twin):
    rounded = []

    def recording_round(x, n=None):
        rounded.append(x)
        return round(x, n)

    host = RecordingHost()
    host.answer("result_check", 1)  # the first spin wins: 1017 reaches the goal line 1010
    with installed(twin, host, round=recording_round):
        twin.Vantorel_Strategy("Zinara", "Table 7", "EUR", 1, 1000, 10, 100, [[(1, 2)], 0], "a@example.org", "v", False)
    assert rounded[:3] == [1000, 100, 10]  # initial_balance, max_loss, goal, as the set-up rounds them
    assert host.arguments_of("save_data")[0][0][7] == "Won"
