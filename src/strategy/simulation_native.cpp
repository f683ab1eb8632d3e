// Deciding when a simulated run may run natively, and moving the generator's
// state between the interpreter and the native stream.
#include "strategy/simulation_native.hpp"

#include "core/rounding/cent_rounding.hpp"
#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/pending_error.hpp"
#include "pyapi/rounding.hpp"

#include <array>
#include <cmath>
#include <cstring>

namespace vantorel::strategy {

using pyapi::Ref;

namespace {

// Ints up to this size keep every value of a run (stakes up to about 2**49,
// 18 times a stake) exact in a double.
constexpr long long largest_native_int = 1LL << 44;
constexpr double largest_native_float_with_int_stakes = 17592186044416.0;  // 2**44
// About a few milliseconds of spins between two looks at signals.
constexpr std::uint64_t spins_between_signal_checks = 1U << 20;

struct Number {
    double value;
    bool is_int;
};

std::optional<Number> native_number(PyObject* x) {
    if (PyFloat_CheckExact(x)) return Number{PyFloat_AS_DOUBLE(x), false};
    if (PyLong_CheckExact(x) || PyBool_Check(x)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (value == -1 && PyErr_Occurred()) throw pyapi::PythonError{};
        if (overflow != 0 || value > largest_native_int || value < -largest_native_int) return std::nullopt;
        return Number{static_cast<double>(value), true};
    }
    return std::nullopt;
}

// What the run's set-up makes of an argument: round() leaves an int as it is.
double rounded(const Number& n) { return n.is_int ? n.value : core::round_to_cents(n.value); }

// The pieces of the stock generator, taken from the random module the first time
// they are needed; a class or instance that no longer holds these exact objects
// has been changed and goes the generic way.
struct StockGenerator {
    PyObject* random_class = nullptr;  // random.Random
    PyObject* c_class = nullptr;       // _random.Random
    PyObject* randint = nullptr;
    PyObject* randrange = nullptr;
    PyObject* randbelow = nullptr;
    PyObject* getrandbits = nullptr;
    PyObject* getstate = nullptr;  // the C methods: 624 words and the index
    PyObject* setstate = nullptr;
    bool usable = false;
};

PyObject* class_entry(PyObject* type, const char* name) {
    PyObject* dict = reinterpret_cast<PyTypeObject*>(type)->tp_dict;  // borrowed
    if (dict == nullptr) return nullptr;
    PyObject* value = PyDict_GetItemString(dict, name);  // borrowed, no error set
    return value;
}

bool has_attribute_text(PyObject* obj, const char* attribute, const char* expected) {
    PyObject* value = PyObject_GetAttrString(obj, attribute);
    if (value == nullptr) {
        PyErr_Clear();
        return false;
    }
    const char* text = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    if (text == nullptr) PyErr_Clear();
    const bool same = text != nullptr && std::strcmp(text, expected) == 0;
    Py_DECREF(value);
    return same;
}

bool stock_function(PyObject* f, const char* qualified_name) {
    return f != nullptr && PyFunction_Check(f) && has_attribute_text(f, "__module__", "random") &&
           has_attribute_text(f, "__qualname__", qualified_name);
}

StockGenerator find_stock_generator() {
    StockGenerator stock;
    Ref random_module = Ref::steal(PyImport_ImportModule("random"));
    Ref c_module = Ref::steal(PyImport_ImportModule("_random"));
    Ref random_class = pyapi::attribute(random_module, "Random");
    Ref c_class = pyapi::attribute(c_module, "Random");
    if (!PyType_Check(random_class.get()) || !PyType_Check(c_class.get())) return stock;
    stock.random_class = random_class.get();
    stock.c_class = c_class.get();
    stock.randint = class_entry(stock.random_class, "randint");
    stock.randrange = class_entry(stock.random_class, "randrange");
    stock.randbelow = class_entry(stock.random_class, "_randbelow");
    stock.getrandbits = class_entry(stock.c_class, "getrandbits");
    stock.getstate = class_entry(stock.c_class, "getstate");
    stock.setstate = class_entry(stock.c_class, "setstate");
    auto is_c_method = [](PyObject* m) { return m != nullptr && Py_IS_TYPE(m, &PyMethodDescr_Type); };
    stock.usable = stock_function(stock.randint, "Random.randint") &&
                   stock_function(stock.randrange, "Random.randrange") &&
                   stock_function(stock.randbelow, "Random._randbelow_with_getrandbits") &&
                   is_c_method(stock.getrandbits) && is_c_method(stock.getstate) && is_c_method(stock.setstate);
    if (!stock.usable) return stock;
    // Kept for the life of the process, as the module keeps its own namespace.
    for (PyObject* kept :
         {stock.randint, stock.randrange, stock.randbelow, stock.getrandbits, stock.getstate, stock.setstate}) {
        Py_INCREF(kept);
    }
    random_class.release();
    c_class.release();
    return stock;
}

const StockGenerator& stock_generator() {
    static const StockGenerator stock = find_stock_generator();
    return stock;
}

// The generator behind the namespace's random.randint when it is the stock one;
// looks only at dictionaries, so nothing of the user's code runs.
PyObject* stock_generator_instance(PyObject* module) {
    const StockGenerator& stock = stock_generator();
    if (!stock.usable) return nullptr;
    static PyObject* const random_name = pyapi::interned("random");
    PyObject* random = pyapi::find_global(module, random_name);  // borrowed
    if (random == nullptr || !PyModule_CheckExact(random)) return nullptr;
    PyObject* randint = PyDict_GetItemString(PyModule_GetDict(random), "randint");
    if (randint == nullptr || !PyMethod_Check(randint) || PyMethod_GET_FUNCTION(randint) != stock.randint) {
        return nullptr;
    }
    PyObject* instance = PyMethod_GET_SELF(randint);
    PyTypeObject* type = Py_TYPE(instance);
    if (reinterpret_cast<PyObject*>(type) != stock.random_class ||
        reinterpret_cast<PyObject*>(type->tp_base) != stock.c_class) {
        return nullptr;
    }
    if (class_entry(stock.random_class, "randint") != stock.randint ||
        class_entry(stock.random_class, "randrange") != stock.randrange ||
        class_entry(stock.random_class, "_randbelow") != stock.randbelow ||
        class_entry(stock.random_class, "getrandbits") != nullptr ||
        class_entry(stock.random_class, "__getattribute__") != nullptr ||
        class_entry(stock.c_class, "getrandbits") != stock.getrandbits) {
        return nullptr;
    }
    // The instance's own attributes come first in every method lookup the draw makes.
    PyObject* own = PyObject_GenericGetDict(instance, nullptr);
    if (own == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    bool shadowed = false;
    for (const char* name : {"randint", "randrange", "_randbelow", "getrandbits"}) {
        shadowed = shadowed || PyDict_GetItemString(own, name) != nullptr;
    }
    Py_DECREF(own);
    if (shadowed) return nullptr;
    return instance;
}

// The generator's state; `state` keeps the tuple getstate() gave.
core::MersenneStream read_state(PyObject* generator, Ref& state) {
    state = pyapi::call(stock_generator().getstate, generator);
    constexpr Py_ssize_t size = core::MersenneStream::state_size;
    if (!PyTuple_Check(state.get()) || PyTuple_GET_SIZE(state.get()) != size + 1) {
        pyapi::raise(PyExc_SystemError, "unexpected state of the random generator");
    }
    std::array<std::uint32_t, core::MersenneStream::state_size> words{};
    for (Py_ssize_t i = 0; i < size; ++i) {
        const unsigned long word = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.get(), i));
        if (word == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw pyapi::PythonError{};
        words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(word);
    }
    const long index = PyLong_AsLong(PyTuple_GET_ITEM(state.get(), size));
    if (index == -1 && PyErr_Occurred()) throw pyapi::PythonError{};
    if (index < 0 || index > size) pyapi::raise(PyExc_SystemError, "unexpected state of the random generator");
    return core::MersenneStream(words, static_cast<int>(index));
}

// Sets the stream's state on the generator. A word still as it was when the
// state was read (`taken`, the tuple of those `taken_words`) is handed back as
// the same int object: a run shorter than a block renews no word, and making
// 624 ints is most of the cost of the round trip.
void write_state(PyObject* generator, const core::MersenneStream& stream, const Ref& taken,
                 const std::array<std::uint32_t, core::MersenneStream::state_size>& taken_words) {
    constexpr Py_ssize_t size = core::MersenneStream::state_size;
    Ref state = Ref::steal(PyTuple_New(size + 1));
    for (Py_ssize_t i = 0; i < size; ++i) {
        const std::uint32_t value = stream.words()[static_cast<std::size_t>(i)];
        PyObject* word = nullptr;
        if (value == taken_words[static_cast<std::size_t>(i)]) {
            word = PyTuple_GET_ITEM(taken.get(), i);
            Py_INCREF(word);
        } else {
            word = PyLong_FromUnsignedLong(value);
            if (word == nullptr) throw pyapi::PythonError{};
        }
        PyTuple_SET_ITEM(state.get(), i, word);
    }
    PyObject* index = PyLong_FromLong(stream.index());
    if (index == nullptr) throw pyapi::PythonError{};
    PyTuple_SET_ITEM(state.get(), size, index);
    pyapi::call(stock_generator().setstate, generator, state);
}

// A value of the run as the interpreter holds it: an int or a float.
Ref run_value(double value, bool is_int) {
    return is_int ? Ref::steal(PyLong_FromDouble(value)) : pyapi::make_float(value);
}

}  // namespace

std::optional<NativeArguments> native_arguments(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                                                PyObject* max_loss) {
    const auto b = native_number(base_unit);
    const auto start = native_number(initial_balance);
    const auto g = native_number(goal);
    const auto loss = native_number(max_loss);
    if (!b || !start || !g || !loss) return std::nullopt;
    if (b->is_int) {
        // Int stakes stay exact only while the loop conditions bound them: a
        // negative stake grows without bound, and so can one against a goal or
        // loss limit out of the exact range.
        if (b->value < 0) return std::nullopt;
        for (const Number* n : {&*start, &*g, &*loss}) {
            if (!n->is_int && std::fabs(n->value) > largest_native_float_with_int_stakes) return std::nullopt;
        }
    }
    NativeArguments arguments{base_unit, initial_balance, goal, max_loss, {}, g->is_int, loss->is_int};
    arguments.money = {b->value, rounded(*start), rounded(*g), rounded(*loss), b->is_int, start->is_int};
    return arguments;
}

std::optional<core::RunOutcome> outcome_without_spins(PyObject* module, const NativeArguments& arguments) {
    if (!stock_set_up_in_use(module)) return std::nullopt;
    core::StakeLadder ladder = core::SimulatedRun::ladder_for(arguments.money);
    return core::SimulatedRun::outcome_without_spins(arguments.money, ladder);
}

PyObject* outcome_object(core::RunOutcome outcome) {
    switch (outcome) {
        case core::RunOutcome::reached_goal: return simulation_constants().yes;
        case core::RunOutcome::broke_loss_limit: return simulation_constants().no;
        case core::RunOutcome::undecided: break;
    }
    return Py_None;
}

NativeSimulation::NativeSimulation(Ref generator, const core::MersenneStream& stream, Ref taken_state,
                                   const NativeArguments& arguments)
    : generator_(std::move(generator)),
      stream_(stream),
      taken_state_(std::move(taken_state)),
      taken_words_(stream.words()),
      arguments_(arguments),
      ladder_(core::SimulatedRun::ladder_for(arguments.money)),
      spins_until_check_(spins_between_signal_checks) {}

NativeSimulation::NativeSimulation(NativeSimulation&& other) noexcept
    : generator_(std::move(other.generator_)),
      stream_(other.stream_),
      taken_state_(std::move(other.taken_state_)),
      taken_words_(other.taken_words_),
      arguments_(other.arguments_),
      ladder_(std::move(other.ladder_)),
      holding_(std::exchange(other.holding_, false)),
      spins_until_check_(other.spins_until_check_) {}

NativeSimulation::~NativeSimulation() {
    if (!holding_) return;
    // Only reached when an error is already on its way out: keep that error and
    // still leave the generator where the draws left it.
    pyapi::PendingError error;
    try {
        write_state(generator_.get(), stream_, taken_state_, taken_words_);
    } catch (const pyapi::PythonError&) {
        PyErr_Clear();
    } catch (...) {
    }
    error.restore();
}

std::optional<NativeSimulation> NativeSimulation::take(PyObject* module, const NativeArguments& arguments) {
    if (!stock_set_up_in_use(module)) return std::nullopt;
    PyObject* instance = stock_generator_instance(module);
    if (instance == nullptr) return std::nullopt;
    Ref generator = Ref::borrow(instance);
    Ref taken;
    const core::MersenneStream stream = read_state(generator.get(), taken);
    return NativeSimulation(std::move(generator), stream, std::move(taken), arguments);
}

void NativeSimulation::use_arguments(const NativeArguments& arguments) {
    arguments_ = arguments;
    ladder_ = core::SimulatedRun::ladder_for(arguments.money);
}

void NativeSimulation::give_back() {
    if (!holding_) return;
    holding_ = false;
    write_state(generator_.get(), stream_, taken_state_, taken_words_);
}

bool NativeSimulation::retake(PyObject* module) {
    if (!stock_set_up_in_use(module)) return false;
    PyObject* instance = stock_generator_instance(module);
    if (instance == nullptr) return false;
    generator_ = Ref::borrow(instance);
    stream_ = read_state(generator_.get(), taken_state_);
    taken_words_ = stream_.words();
    holding_ = true;
    return true;
}

bool NativeSimulation::pause_for_signals(PyObject* module) {
    give_back();
    pyapi::check(PyErr_CheckSignals());
    spins_until_check_ = spins_between_signal_checks;
    return retake(module);
}

Ref NativeSimulation::play_run(PyObject* module) {
    core::SimulatedRun run(arguments_.money, ladder_);
    return finish_run(module, run);
}

Ref NativeSimulation::finish_run(PyObject* module, core::SimulatedRun& run) {
    for (;;) {
        spins_until_check_ -= run.play(stream_, spins_until_check_);
        if (run.ended()) return Ref::borrow(outcome_object(run.outcome()));
        if (pause_for_signals(module)) continue;
        // A handler changed what the run uses.
        return hand_over(module, run);
    }
}

GenericRun generic_run_from(const NativeArguments& arguments, const core::RunState& s) {
    // The values the run holds, as the interpreter would hold them.
    const core::SimulatedRun::Money& m = arguments.money;
    GenericRun rest;
    rest.base_unit = Ref::borrow(arguments.base_unit);
    rest.initial_balance = run_value(m.initial_balance, m.int_initial_balance);
    rest.goal = run_value(m.goal, arguments.int_goal);
    rest.max_loss = run_value(m.max_loss, arguments.int_max_loss);
    rest.balance = run_value(s.balance, s.balance_is_int);
    rest.last_balance = run_value(s.last_balance, s.last_balance_is_int);
    rest.bet_amount = run_value(s.stake.stake, m.int_base_unit);
    rest.splits_nb = Ref::borrow(simulation_constants().splits_nb);  // set up under the builtin len
    rest.before_first_spin = s.spins == 0;
    rest.at_base_stake = s.losses_since_base == 0;
    return rest;
}

Ref NativeSimulation::hand_over(PyObject* module, const core::SimulatedRun& run) {
    // The run goes on with Python objects.
    GenericRun rest = generic_run_from(arguments_, run.state());
    return finish_generic_run(module, rest);
}

NativeSimulation::Tally NativeSimulation::play_runs(PyObject* module, std::uint64_t runs,
                                                    bool (*still_own_simulator)(PyObject* module)) {
    core::RunBatch batch(arguments_.money, ladder_, runs);
    for (;;) {
        spins_until_check_ -= batch.play(stream_, spins_until_check_);
        if (batch.done()) return {batch.runs_ended(), batch.runs_at_goal()};
        const bool native_open = pause_for_signals(module);
        if (native_open && still_own_simulator(module)) continue;

        Tally tally{batch.runs_ended(), batch.runs_at_goal()};
        if (const core::SimulatedRun* under_way = batch.run_in_progress()) {
            // The run under way was called before anything changed: it goes on
            // natively if it still can, else with Python objects.
            core::SimulatedRun run = *under_way;
            const Ref result = native_open ? finish_run(module, run) : hand_over(module, run);
            ++tally.runs;
            if (result.get() == simulation_constants().yes) ++tally.at_goal;
        }
        return tally;
    }
}

}  // namespace vantorel::strategy
