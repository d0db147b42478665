// Other layouts of the same JSON document, for tests that check a reader
// keeps its results: pretty-printed, and with every object's keys in
// reverse order. Built from the parsed document; empty when it is no JSON.
#pragma once

#include <string>
#include <string_view>

namespace testjson {

std::string Pretty(std::string_view json);
std::string KeysReversed(std::string_view json);

}  // namespace testjson
