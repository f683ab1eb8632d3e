"""PyInstaller support for the modules of this distribution.

`Vantorel` and `Add_strategy_Vantorel` import their standard modules (and the
strategy module the host's own `Kestrava` and `Live_Graph`) from C, where
PyInstaller's analysis of a frozen host cannot see them. PyInstaller finds the
hooks of this folder through the entry point `hook-dirs` of the group
`pyinstaller40`; each hook names what its module imports, from the table below.
"""

from pathlib import Path

# What each extension module imports at C level, in the order it imports them:
# at start-up, then on first use (`_random`, when a simulation finds the stock
# generator). The test suite imports the built modules with every import traced
# and compares what they ask for with this table.
C_LEVEL_IMPORTS = {
    "Vantorel": ("Kestrava", "time", "random", "os", "json", "datetime", "ast", "Live_Graph", "_random"),
    "Add_strategy_Vantorel": ("os", "sys"),
    "vantorel_odds._solver": (),
}


def hidden_imports(module):
    """The hidden imports of one module's hook."""
    return list(C_LEVEL_IMPORTS[module])


def get_hook_dirs():
    """The `hook-dirs` entry point: the folder of the hooks."""
    return [str(Path(__file__).resolve().parent)]
