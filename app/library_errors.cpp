// The C++ library's error raisers and its terminate handler, linked into the stub only. libstdc++
// keeps all of std::__throw_* in one object that needs every standard exception class and with them
// a second, reference-counted std::string, random_device and more: some 80 KB of the stub for calls
// that never happen in a correct program. The containers and strings the stub uses call only the
// ones below; the build stops before linking when the stub needs another
// (check_replaced_symbols.sh). Each still throws, so nothing fails silently: an impossible size is
// an allocation failure, and a broken precondition reaches the error dialog.
#include <cstdlib>
#include <new>

#include "runtime/exceptions.h"

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { throw runtime::Exception("Internal error"); }
void __throw_out_of_range_fmt(const char*, ...) { throw runtime::Exception("Internal error"); }
void __throw_bad_function_call() { throw runtime::Exception("Internal error"); }

}  // namespace std

// The default terminate handler prints a demangled type name, which pulls the demangler into the
// stub; nothing is printed by a GUI program anyway.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
