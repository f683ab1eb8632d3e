"""The live run and the table observation written as plain Python, for the
tests that hold the native module to the same calls step for step.

Like the module, it takes `Kestrava`, `time`, `datetime`, `Live_Graph`,
`scan_n_numbers` and `process_data` from its own namespace at the moment of
use, so recording_host.installed() works on it as on the module.
"""

import ast
import json
import os
import time  # noqa: F401
from datetime import datetime  # noqa: F401

import Kestrava  # noqa: F401  (replaced by the tests)
import Live_Graph  # noqa: F401

SENDER_ADDRESS_VARIABLE = "VANTOREL_SENDER_ADDRESS"
DEFAULT_SENDER_ADDRESS = "support@vantorel.example"
DEFAULT_SPLITS = [
    (1, 4),
    (2, 3),
    (7, 10),
    (8, 11),
    (9, 12),
    (13, 14),
    (17, 18),
    (21, 24),
    (22, 23),
    (25, 26),
    (31, 34),
    (32, 33),
    (35, 36),
]


def process_data(data):
    return data.get("Vantorel_input"), data.get("wait_vantorel")


def read_form(path):
    """The form's fields, or None while the form has written nothing yet."""
    if os.stat(path).st_size == 0:
        return None
    with open(path, "r") as form:
        return json.load(form)


def splits_and_wait_from_form():
    """Waits for the strategy form, empties it, and reads the splits and the wait count from it."""
    folder = os.path.join(os.getenv("APPDATA"), "Zephalon_Roulette")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "form_data.txt")
    data = read_form(path)
    with open(path, "w"):
        pass
    while data == None:  # noqa: E711
        time.sleep(0.1)
        data = read_form(path)
    splits = process_data(data)[0]
    if splits == False or splits == " " or splits == "" or splits == None:  # noqa: E711,E712
        splits = list(DEFAULT_SPLITS)
    else:
        splits = ast.literal_eval("[" + format(splits, "") + "]")
    scan_times = process_data(data)[1]
    if scan_times == False or scan_times == " " or scan_times == "" or scan_times == None:  # noqa: E711,E712
        scan_times = 0
    else:
        scan_times = int(process_data(data)[1])
    return [splits, scan_times]


def scan_n_numbers(casino, table, currency, balance, initial_balance, version, scan_times, categories, just_start):
    difference = True
    numbers = []
    Kestrava.save_last_results(casino, table)
    while True:
        Kestrava.can_I_bet(casino, table)
        difference = Kestrava.is_there_a_difference(casino, table)
        if casino == "Stake_us" and difference:
            Kestrava.save_last_results(casino, table)
        if just_start == True and not casino == "Stake_us":  # noqa: E712
            for i in range(1, scan_times + 1):
                result = Kestrava.result_check(casino, table, i)
                if result in categories:
                    break
                numbers.append(result)
            just_start = False
        elif casino == "Stake_us" and just_start == True:  # noqa: E712
            result = Kestrava.result_check(casino, table, 1)
            numbers = [] if result in categories else [result] + numbers
            just_start = False
        elif casino == "Stake_us" and difference:
            result = Kestrava.result_check(casino, table, 1)
            numbers = [] if result in categories else [result] + numbers
        elif casino == "Stake_us":
            pass
        else:
            result = Kestrava.result_check(casino, table, 1)
            numbers = [] if result in categories else [result] + numbers
        if len(numbers) == scan_times:
            return None
        if not casino == "Stake_us":
            base_units_available = Kestrava.get_base_units(casino, table, currency)
            Kestrava.click_at_base_unit(
                casino, table, currency, min(base_units_available), balance, initial_balance, version
            )
            Kestrava.click_on_black(casino, table)
            time.sleep(0.1)
            Kestrava.click_at_undo(casino, table, balance, initial_balance)
        Kestrava.bet_time_closed(casino, table)


def run_outcome(balance, bet_amount, initial_balance, goal, max_loss):
    """The run's outcome from its final balance and the stake it would have placed next."""
    if balance >= initial_balance + goal:
        return "Won"
    if balance - bet_amount < initial_balance - max_loss and balance != initial_balance:
        return "Lost"
    if balance == initial_balance:
        return "Tied"
    return "Table Limit"


def Vantorel_Strategy(
    casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version, liveStats
):
    if number == 0:
        number = splits_and_wait_from_form()
    splits = number[0]
    scan_times = number[1]
    start_time = time.time()
    balance = initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    spin = 1
    spins = []
    balances = []
    max_bets = Kestrava.max_bets(casino, table)
    max_split = max_bets[1]
    scan = True
    just_start = True
    counter = 0
    splits_nb = len(splits)
    bet_amount = round(splits_nb * base_unit, 2)
    winning_numbers = [n for pair in splits for n in pair]
    mute_called = message_told = False
    while Kestrava.is_light(casino, table):
        if not mute_called:
            Kestrava.mute(casino, table)
            mute_called = True
        if not message_told:
            Kestrava.speak_message()
            time.sleep(7)
            Kestrava.speak_message()
            message_told = True
    if liveStats:
        live_graph = Live_Graph.LiveGraph("Live Stats", "Vantorel", "assets/Kestrava_logo.ico", initial_balance)
        live_graph.update_graph("Vantorel", [0], [initial_balance], 0)
        live_graph.keep_alive()

    while (
        balance - bet_amount >= initial_balance - max_loss
        and balance < initial_balance + goal
        and round(bet_amount / splits_nb, 2) <= max_split
    ):
        if Kestrava.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats:
                live_graph.update_graph("Vantorel", spins, balances, round(bet_amount, 2))
                live_graph.keep_alive()
            if scan_times > 0 and scan:
                scan_n_numbers(
                    casino, table, currency, balance, initial_balance, version, scan_times, winning_numbers, just_start
                )
            if counter == 0:
                for n, m in splits:
                    unit_counts_dict = Kestrava.find_best_combination(
                        casino, table, currency, round(bet_amount / splits_nb, 2), version
                    )
                    for base_unit_0, count in unit_counts_dict.items():
                        Kestrava.click_at_base_unit(
                            casino, table, currency, base_unit_0, balance, initial_balance, version
                        )
                        for click in range(count):
                            Kestrava.click_on_cheval(casino, table, n, m)
                            time.sleep(0.05)
            else:
                Kestrava.click_at_repeat(casino, table, initial_balance, version)
                time.sleep(0.5)
                Kestrava.click_at_double(casino, table, initial_balance, version)
                time.sleep(0.3)
        balance = balance - round(bet_amount, 2)
        balance = round(balance, 2)
        just_start = 0
        if Kestrava.bet_time_closed(casino, table):
            time.sleep(0.2)
            if Kestrava.can_I_bet(casino, table):
                spin = spin + 1
                result = Kestrava.result_check(casino, table, 1)
                if result in winning_numbers:
                    counter = 0
                    scan = True
                    counts = winning_numbers.count(result)
                    balance = balance + counts * round(18 * bet_amount / splits_nb, 2)
                    balance = round(balance, 2)
                else:
                    counter = counter + 1
                    scan = False
                bet_amount = round(2**counter * splits_nb * base_unit, 2)

    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        live_graph.update_graph("Vantorel", spins, balances, 0)
        live_graph.keep_alive()
    result = run_outcome(balance, bet_amount, initial_balance, goal, max_loss)
    end_time = time.time()
    total_time = Kestrava.format_time(int(end_time - start_time))
    current_date = datetime.now().date()
    formatted_date = current_date.strftime("%d/%m/%Y")
    Kestrava.save_balance(spins)
    Kestrava.save_balance(balances)
    Kestrava.save_data(
        [formatted_date, casino, "Vantorel", base_unit, initial_balance, goal, balance, result, total_time]
    )
    Kestrava.send_email(
        casino,
        table,
        to_addr,
        result,
        currency,
        base_unit,
        initial_balance,
        balance,
        goal,
        total_time,
        "Vantorel",
        from_addr=os.environ.get(SENDER_ADDRESS_VARIABLE) or DEFAULT_SENDER_ADDRESS,
    )
    if liveStats:
        live_graph.run()
