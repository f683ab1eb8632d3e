// Binding a call's arguments by position and keyword to a function's parameter
// names, with the interpreter's TypeError texts (the plan itself is the core's,
// core/binding/argument_binding.hpp).
#include "pyapi/binding.hpp"

#include "core/binding/argument_binding.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace vantorel::pyapi {

namespace {

// The form of a text signature that inspect.signature() parses, and a
// documentation string after it, checked as the build makes them.
#define VANTOREL_SAMPLE_PARAMETERS(X) X(first) X(second)
// Two parameters are the fewest that show both the separator and the order of the generated text.
struct SampleArguments {
    VANTOREL_SAMPLE_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_SAMPLE_PARAMETERS(VANTOREL_PYAPI_NAME)};
    static constexpr Signature<names.size()> signature{"sample", names};
};
#undef VANTOREL_SAMPLE_PARAMETERS
constexpr char sample_documentation[] = "\n    Text.\n    ";
// Building a string_view from the pointer stops at the first null character, so this compares the
// text alone; the size check further down covers the array's length, terminator included.
static_assert(std::string_view(text_signature<SampleArguments>.data()) == "sample($module, first, second)\n--\n\n");
static_assert(std::string_view(text_signature<SampleArguments, sample_documentation>.data()) ==
              "sample($module, first, second)\n--\n\n\n    Text.\n    ");
static_assert(text_signature<SampleArguments>.size() == sizeof("sample($module, first, second)\n--\n\n"));
// bind_arguments writes its results as one flat run of pointers, so the second member has to lie
// exactly one pointer after the first.
static_assert(offsetof(SampleArguments, second) == sizeof(PyObject*), "members in the list's order");

// Gives the parameter's index, or one of the core's two marks for a keyword that has none. Names
// are compared by their text, so a keyword string need not be the same object.
long keyword_target(PyObject* keyword, const char* const* parameter_names, std::size_t count) {
    if (!PyUnicode_Check(keyword)) return core::keyword_not_a_string;
    for (std::size_t i = 0; i < count; ++i) {
        if (PyUnicode_CompareWithASCIIString(keyword, parameter_names[i]) == 0) return static_cast<long>(i);
    }
    return core::keyword_names_no_parameter;
}

}  // namespace

// `args` holds the positional values first, then the keyword values in the order of `kwnames`.
// `bound` needs room for `count` pointers; they are borrowed, and are written only when the whole
// call fits.
void bind_arguments(const char* function_name, const char* const* parameter_names, std::size_t count,
                    PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** bound) {
    // nargsf can carry a flag in its top bit besides the count, which PyVectorcall_NARGS strips.
    const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    std::vector<long> targets;
    targets.reserve(static_cast<std::size_t>(keyword_count));
    for (Py_ssize_t k = 0; k < keyword_count; ++k)
        targets.push_back(keyword_target(PyTuple_GET_ITEM(kwnames, k), parameter_names, count));

    const core::BindingPlan plan = core::plan_binding(count, positional, targets);
    switch (plan.failure) {
        case core::BindingFailure::none:
            // For sample(second=b, first=a), args is {b, a} and the targets are 1 and 0; the
            // sources are then 1 and 0, which puts a into bound[0] and b into bound[1].
            for (std::size_t i = 0; i < count; ++i) bound[i] = args[plan.sources[i]];
            return;
        case core::BindingFailure::positional_count:
            PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", function_name,
                         "exactly", static_cast<Py_ssize_t>(count), count == 1 ? "" : "s",
                         static_cast<Py_ssize_t>(plan.count));
            break;
        case core::BindingFailure::keyword_not_string:
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function_name);
            break;
        case core::BindingFailure::unexpected_keyword:
            // %U needs a real str object, which holds here because a keyword of another type has
            // its own failure case.
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function_name,
                         PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(plan.keyword_index)));
            break;
        case core::BindingFailure::multiple_values:
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", function_name,
                         PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(plan.keyword_index)));
            break;
    }
    // Each failure case has set its TypeError before it breaks out to here; PythonError only
    // carries the news through the C++ frames.
    throw PythonError{};
}

}  // namespace vantorel::pyapi
