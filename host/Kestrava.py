"""Stand-in for the host's table-automation module (first version).

Offers every operation the strategy module calls, with the documented
arguments and simple answers. The simulated table replaces these answers.
"""

def max_bets(casino, table):
    return [1000, 200, 500]

def is_light(casino, table):
    return False

def mute(casino, table):
    return None

def speak_message():
    return None

def can_I_bet(casino, table):
    return True

def bet_time_closed(casino, table):
    return True

def result_check(casino, table, i):
    return 0

def save_last_results(casino, table):
    return None

def is_there_a_difference(casino, table):
    return True

def get_base_units(casino, table, currency):
    return [0.1, 0.5, 1, 5]

def find_best_combination(casino, table, currency, amount, version):
    return {amount: 1}

def click_at_base_unit(casino, table, currency, base_unit, balance, initial_balance, version):
    return None

def click_on_cheval(casino, table, n, m):
    return None

def click_on_black(casino, table):
    return None

def click_at_undo(casino, table, balance, initial_balance):
    return None

def click_at_repeat(casino, table, initial_balance, version):
    return None

def click_at_double(casino, table, initial_balance, version):
    return None

def format_time(seconds):
    hours, rest = divmod(int(seconds), 3600)
    minutes, secs = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}"

def save_balance(values):
    return None

def save_data(record):
    return None

def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
               total_time, strategy, *, from_addr):
    return None
