// The split list of a live run: the default list, the user's split text turned
// into a list, and the winning numbers of a list.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::strategy {

// A fresh list of the 13 default splits, as pairs in play order.
pyapi::Ref default_split_list();

// The form leaves a setting unset when its value is False, " ", "" or None
// (tested in that order, with the interpreter's equality).
bool is_unset_form_value(PyObject* value);

// ast.literal_eval("[" + text + "]"), with a value that is not a str first
// turned into text by format(value, "").
pyapi::Ref parse_split_text(PyObject* module, PyObject* value);

// Every number of every split, split by split, first number then second;
// duplicates are kept so that a number held by two splits pays twice.
pyapi::Ref winning_numbers_of(PyObject* splits);

}  // namespace vantorel::strategy
