"""The simulated run, the success estimate and the base-unit search written as
plain Python: the yardstick that the module's results must equal draw for draw,
and the other side of the benchmark.

`namespace` stands for the module's namespace: `random` and `Vantorel_Simulator`
are taken from it at the moment of use, as the module takes them from its own
(`random` at every spin, `Vantorel_Simulator` at every run of an estimate, so
that one replaced during an estimate plays the runs after it). Where it binds
no `Vantorel_Simulator`, the reference's own simulator plays on the namespace.
"""

import random as _random_module


def simulator(base_unit, initial_balance, goal, max_loss, namespace=None):
    namespace = namespace if namespace is not None else {"random": _random_module}
    initial_balance = round(initial_balance, 2)
    balance = initial_balance
    last_balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    splits = [
        (1, 2),
        (3, 6),
        (4, 5),
        (7, 8),
        (9, 12),
        (10, 11),
        (13, 14),
        (15, 18),
        (16, 17),
        (19, 20),
        (21, 24),
        (22, 23),
        (25, 26),
    ]
    splits_nb = len(splits)
    bet_amount = round(splits_nb * base_unit, 2)
    winning_numbers = [number for split in splits for number in split]
    first_spin = True
    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        if first_spin:
            first_spin = False
            if bet_amount == 0:
                return "no"
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        result = namespace["random"].randint(0, 36)
        if result in winning_numbers:
            counts = winning_numbers.count(result)
            balance = balance + counts * round(18 * bet_amount / splits_nb, 2)
            balance = round(balance, 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                bet_amount = round(splits_nb * base_unit, 2)
        else:
            bet_amount = bet_amount + round(splits_nb * base_unit, 2)
    if balance >= initial_balance + goal:
        return "yes"
    if balance - bet_amount < initial_balance - max_loss:
        return "no"
    return None


def percentage(base_unit, initial_balance, goal, max_loss, namespace=None):
    namespace = namespace if namespace is not None else {"random": _random_module}
    result = 0
    repetition = 10000
    for i in range(repetition):
        simulate = namespace.get("Vantorel_Simulator")
        if simulate is None:
            result += simulator(base_unit, initial_balance, goal, max_loss, namespace) == "yes"
        else:
            result += simulate(base_unit, initial_balance, goal, max_loss) == "yes"
    return result * 100 / repetition


def optimal_base_unit(base_units, initial_balance, goal, max_loss, namespace=None):
    percentages = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(percentage(base_unit, initial_balance, goal, max_loss, namespace))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return base_units[index], max_percentage
