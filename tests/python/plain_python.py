"""The strategy module's plain-Python twin: a fresh namespace that holds the
functions of reference_run and reference_simulation under the module's names.

Each function finds its global names (`Kestrava`, `time`, `random`,
`scan_n_numbers`, `Vantorel_Simulator`, ...) in that namespace at the moment of
use, as the module's functions find them in the module's, so a test replaces
an entry of either in the same way (`installed()`, `monkeypatch.setattr`).
"""

import builtins
import random
import types

import reference_run
import reference_simulation

PERCENTAGE_LINE = "Please wait while calculating the probability ..."


def plain_module():
    """A new twin of `Vantorel`, with its own namespace."""
    module = types.ModuleType("Vantorel_plain_Python")
    namespace = vars(module)
    namespace["__builtins__"] = builtins
    for name, value in vars(reference_run).items():
        if name.startswith("__"):
            continue
        if isinstance(value, types.FunctionType):
            # The same code, with this namespace as its globals.
            value = types.FunctionType(value.__code__, namespace, value.__name__, value.__defaults__, value.__closure__)
        namespace[name] = value
    namespace["random"] = random

    def Vantorel_Simulator(base_unit, initial_balance, goal, max_loss):
        return reference_simulation.simulator(base_unit, initial_balance, goal, max_loss, namespace)

    def Vantorel_Percentage(base_unit, initial_balance, goal, max_loss):
        print(PERCENTAGE_LINE)
        return reference_simulation.percentage(base_unit, initial_balance, goal, max_loss, namespace)

    namespace.update(Vantorel_Simulator=Vantorel_Simulator, Vantorel_Percentage=Vantorel_Percentage)
    return module
