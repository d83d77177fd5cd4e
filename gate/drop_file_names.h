// The drop files the gate may read, as DOS names them: the one list that the
// gate and everything that must keep away from a drop file (the Linux
// wiring's capture files) go by. On Linux each is found in any case.
#pragma once

namespace gate {

inline constexpr const char* kDropFileNames[] = {"SFDOORS.DAT"};

}  // namespace gate
