// The split list of a live run: the default list, the user's split text
// parsed as the Python code parses it, and a list's winning numbers.
#include "strategy/split_list.hpp"

#include "pyapi/call.hpp"
#include "pyapi/iteration.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/statements.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

Ref default_split_list() {
    static constexpr long pairs[13][2] = {{1, 4},   {2, 3},   {7, 10},  {8, 11},  {9, 12},  {13, 14}, {17, 18},
                                          {21, 24}, {22, 23}, {25, 26}, {31, 34}, {32, 33}, {35, 36}};
    Ref splits = pyapi::new_list();
    for (const auto& pair : pairs) {
        // Each split is a tuple of two ints: the parentheses in the format make the tuple.
        Ref split = Ref::steal(Py_BuildValue("(ll)", pair[0], pair[1]));
        pyapi::append(splits.get(), split.get());
    }
    return splits;
}

bool is_unset_form_value(PyObject* value) {
    // Equality, not identity: 0 and 0.0 equal False, so they count as unset too. The first match
    // ends the chain.
    return pyapi::condition(value, Py_False, Py_EQ) || pyapi::condition(value, pyapi::make_str(" ").get(), Py_EQ) ||
           pyapi::condition(value, pyapi::make_str("").get(), Py_EQ) || pyapi::condition(value, Py_None, Py_EQ);
}

Ref parse_split_text(PyObject* module, PyObject* value) {
    // Like an f-string: a str is taken as it is, anything else through format(value, "").
    Ref text = Ref::borrow(value);
    // A subclass of str fails this exact check and goes through format as well.
    if (!PyUnicode_CheckExact(value)) {
        Ref format = pyapi::global(module, "format");
        text = pyapi::call(format, value, pyapi::make_str(""));
    }
    // The brackets make a lone split a list of one: "(1, 4)" is read as [(1, 4)], not as the bare
    // tuple.
    Ref opened = pyapi::add(pyapi::make_str("[").get(), text.get());
    Ref literal = pyapi::add(opened.get(), pyapi::make_str("]").get());
    Ref ast = pyapi::global(module, "ast");
    return pyapi::call_method(ast, "literal_eval", literal);
}

Ref winning_numbers_of(PyObject* splits) {
    Ref numbers = pyapi::new_list();
    // Splits are iterated, not indexed, so their length is not fixed at two: [(1, 4), (2, 3)]
    // gives [1, 4, 2, 3].
    pyapi::for_each(splits, [&](const Ref& split) {
        pyapi::for_each(split.get(), [&](const Ref& number) { pyapi::append(numbers.get(), number.get()); });
    });
    return numbers;
}

}  // namespace vantorel::strategy
