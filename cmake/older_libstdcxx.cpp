// Linked into each extension module on Linux, so that the modules load with the
// libstdc++ of older distributions (the manylinux_2_28 policy: GLIBCXX_3.4.25 at
// most). GCC 11's headers call std::__throw_bad_array_new_length from
// std::allocator<T>::allocate when a size passes max_size(); the shared runtime
// exports it only from GLIBCXX_3.4.29 (GCC 11) on. A definition of our own, local
// to the module (its export table holds PyInit_ alone), satisfies the call at link
// time, so the module asks no newer version of the runtime. It does what the
// runtime's own does: throw std::bad_array_new_length, whose class the older
// runtimes already have.
#include <new>

#if defined(__GLIBCXX__) && defined(__linux__) && _GLIBCXX_RELEASE >= 11
namespace std {
[[noreturn]] void __throw_bad_array_new_length() { throw bad_array_new_length(); }
}  // namespace std
#endif
