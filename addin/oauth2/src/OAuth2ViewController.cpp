#include "tavit/addin/oauth2/OAuth2ViewController.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace tavit::addin::oauth2 {

std::string OAuth2UIObject::typeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    std::free(demangled);  // NOLINT: the C++ ABI hands out C-heap memory
    return name;
}

}  // namespace tavit::addin::oauth2
