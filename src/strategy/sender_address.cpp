#include "sender_address.hpp"

#include <cstdlib>

namespace vantorel::strategy {

pyapi::Ref sender_address() {
    // os.environ writes through putenv, so a value set from Python is seen here.
    const char* configured = std::getenv(sender_address_variable);
    // An empty value would make the host send mail without a sender: treat it as unset.
    if (configured == nullptr || configured[0] == '\0') configured = default_sender_address;
    return pyapi::Ref::steal(PyUnicode_DecodeFSDefault(configured));
}

}  // namespace vantorel::strategy
