"""A quiet stand-in for the host module `Kestrava`: every operation answers at
once, the table is never light and always takes bets, and nothing is clicked,
saved or sent. Tests replace the operations they are about."""

import types


def host(**operations):
    """A stand-in `Kestrava` with a quiet table and the given operations replaced."""
    answers = dict(
        max_bets=lambda c, t: [1000, 200, 500],
        is_light=lambda c, t: False,
        mute=lambda c, t: None,
        speak_message=lambda: None,
        can_I_bet=lambda c, t: True,
        bet_time_closed=lambda c, t: True,
        result_check=lambda c, t, i: 0,
        save_last_results=lambda c, t: None,
        is_there_a_difference=lambda c, t: True,
        get_base_units=lambda c, t, cur: [0.1, 0.5, 1, 5],
        find_best_combination=lambda c, t, cur, amount, v: {amount: 1},
        click_at_base_unit=lambda *a: None,
        click_on_cheval=lambda *a: None,
        click_on_black=lambda *a: None,
        click_at_undo=lambda *a: None,
        click_at_repeat=lambda *a: None,
        click_at_double=lambda *a: None,
        format_time=lambda s: str(s),
        save_balance=lambda values: None,
        save_data=lambda record: None,
        send_email=lambda *a, from_addr: None,
    )
    answers.update(operations)
    return types.SimpleNamespace(**answers)
