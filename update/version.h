// This build's identity and the comparison of release versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "1.0.0": the project version of this build.
const char* ProgramVersion();
// The seven hex digits of the commit this build was made from; empty when
// it was built outside a git checkout.
const char* ProgramCommit();
// "x86_64" or "aarch64": the machine part of this build's package name.
const char* ProgramArch();

// One leading "v" or "V" skipped, then groups of digits joined by single
// dots; stops at the first group that does not start with a digit and after
// a group not followed by a dot. "1.26.3-beta" gives 1, 26, 3; "v2" gives 2.
// A group too large for 64 bits saturates rather than wrapping.
std::vector<uint64_t> ParseVersion(std::string_view text);
// True when a is a later version than b (the shorter padded with zeros, so
// 1.26 equals 1.26.0 and 1.3 is older than 1.26).
bool IsVersionNewer(std::string_view a, std::string_view b);
