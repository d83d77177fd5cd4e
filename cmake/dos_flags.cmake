# The flags of the 16-bit real-mode build, defined once. -m16 is .code16gcc:
# 32-bit operands and calls in 16-bit code, for a 386 or later.
set(GATE_DOS_CXX_FLAGS
  -m16 -march=i386 -Oz -std=c++20 -ffreestanding -fno-pic -fno-pie -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-stack-protector
  -fcf-protection=none -mno-mmx -mno-sse -fno-builtin -nostdlib
  -Wall -Wextra -Wpedantic -Wshadow -Werror)
# A section per function and per object lets the DOS link drop what nothing
# references (ld --gc-sections in cmake/dos.cmake); 4-byte stack alignment is
# all a 386 without SSE needs, and saves the realignment code.
list(APPEND GATE_DOS_CXX_FLAGS -ffunction-sections -fdata-sections -mpreferred-stack-boundary=2)
# Smaller calls: no frame pointer, the first three arguments in EAX, EDX and
# ECX, and the callee popping the rest (RET n). Every C++ function of a DOS
# program is compiled so, the compiler's own helpers (memcpy, __udivdi3)
# included; the assembly entries say so where C++ calls them. Data aligned as
# the ABI asks and no more.
list(APPEND GATE_DOS_CXX_FLAGS -fomit-frame-pointer -mregparm=3 -mrtd -malign-data=abi)
# Small structures (a counted string, a timer reading, the video state) come
# back in EAX and EDX rather than through memory the caller passes. Every
# function of a DOS program is compiled so; no assembly entry returns one.
list(APPEND GATE_DOS_CXX_FLAGS -freg-struct-return)
# Choices the compiler makes for a 32-bit CPU that cost bytes in 16-bit code,
# where every 32-bit operand and address takes a prefix: no loop header
# copies, no byte writes into a register that is then read whole, and zero
# extension by AND where it is shorter than MOVZX.
list(APPEND GATE_DOS_CXX_FLAGS -fno-tree-ch -mtune-ctrl=partial_reg_stall,zero_extend_with_and)
# No loop-invariant motion on the tree level, which keeps values in registers
# across whole loops (each then saved and restored with a prefix); and EDI
# free for any function to use without saving it. The assembly entries that
# call C++ code keep what they need themselves (start.S uses SI, the
# interrupt entry saves every register).
list(APPEND GATE_DOS_CXX_FLAGS -fno-tree-loop-im -fcall-used-edi)
# Link-time optimization over the whole program in one partition: the CPU
# primitives (far memory, port I/O) inline where they are used, and what one
# caller calls once joins it. The helpers that the compiler itself may call
# late in code generation (memory_functions.cpp, integer_division.cpp) stay
# ordinary objects, so that the link cannot drop them before that.
set(GATE_DOS_LTO_FLAGS -flto -flto-partition=one)
# The start-up code and the interrupt entries (.S, run through the preprocessor).
set(GATE_DOS_ASM_FLAGS -m16 -march=i386 -c -x assembler-with-cpp -Wa,--fatal-warnings)
# Passes that cost bytes here, each measured on GATE.COM: shrink-wrapping
# (which copies the saves and restores into paths), the extra combining and
# register-pressure work of -fexpensive-optimizations, the inlining of small
# functions (a call is shorter than most bodies in 16-bit code), the saving
# of call-clobbered registers around calls, and tail merging on the tree
# level (it adds jumps that the later cross-jumping does better).
list(APPEND GATE_DOS_CXX_FLAGS -fno-shrink-wrap -fno-expensive-optimizations -fno-inline-small-functions
  -fno-caller-saves -fno-tree-tail-merge)
