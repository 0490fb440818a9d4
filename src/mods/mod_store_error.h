// The store's one way to fail: the message goes to the optional error text, the result is false.
#pragma once

#include <string>

namespace CorvantixV4 {

inline bool store_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace CorvantixV4
