// The start-up of a program whose transient part the build packs
// (gate_dos_program's PACKED, cmake/dos.cmake): start.S, with the unpacker's
// call in place of the move.
#define GATE_PACKED_IMAGE 1
#include "start.S"
