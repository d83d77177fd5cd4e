// One fuzz case of each kind: the input decoded into a run of the real code
// on a fresh emulated PC in virtual time, and every check of its oracle.
// Each returns "" when every check holds, otherwise what failed, one line
// per fault. The fuzz targets abort on a failure; the tests replay corpora.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The whole gate. The first four bytes describe the PC as the BBS left it
// (fuzz/gate_case.cpp); the rest is SFDOORS.DAT.
std::string RunGateCase(const uint8_t* data, size_t size);

// The string store from an operation script (fuzz/store_case.cpp).
std::string RunStoreCase(const uint8_t* data, size_t size);

// The serial driver from a bus script (fuzz/bus_case.cpp).
std::string RunBusCase(const uint8_t* data, size_t size);

}  // namespace fuzz
