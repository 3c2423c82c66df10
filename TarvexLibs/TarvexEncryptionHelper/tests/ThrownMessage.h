#pragma once

#include <stdexcept>
#include <string>

namespace tarvex::test {

// The text of the std::invalid_argument that `f` throws; a marker when it throws none.
template <typename F>
std::string thrownMessage(F &&f)
{
    try {
        f();
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace tarvex::test
