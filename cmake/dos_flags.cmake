# The flags of the 16-bit real-mode build, defined once. -m16 is .code16gcc:
# 32-bit operands and calls in 16-bit code, for a 386 or later.
set(GATE_DOS_CXX_FLAGS
  -m16 -march=i386 -Os -std=c++20 -ffreestanding -fno-pic -fno-pie -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-stack-protector
  -fcf-protection=none -mno-mmx -mno-sse -fno-builtin -nostdlib
  -Wall -Wextra -Wpedantic -Wshadow -Werror)
