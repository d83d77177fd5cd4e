// A tty's settings as the kernel keeps them, through termios2 from the
// kernel's own header, to see any speed a divisor gives. <termios.h> cannot
// be in the same file.
#pragma once

#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <ostream>

inline termios2 TtySettings(int fd) {
  termios2 t{};
  EXPECT_EQ(::ioctl(fd, TCGETS2, &t), 0);
  return t;
}

// Speed and framing, as a BBS leaves its line.
inline void SetTty(int fd, uint32_t baud, tcflag_t framing) {
  termios2 t = TtySettings(fd);
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= BOTHER | framing;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  ASSERT_EQ(::ioctl(fd, TCSETS2, &t), 0);
}

// A tty's line discipline, as the gate must leave it.
struct LineDiscipline {
  tcflag_t iflag = 0;
  tcflag_t oflag = 0;
  tcflag_t lflag = 0;
  bool local = false;
  bool operator==(const LineDiscipline&) const = default;
};

inline LineDiscipline DisciplineOf(int fd) {
  const termios2 t = TtySettings(fd);
  return {t.c_iflag, t.c_oflag, t.c_lflag, (t.c_cflag & CLOCAL) != 0};
}

inline void PrintTo(const LineDiscipline& d, std::ostream* out) {
  *out << std::hex << "iflag " << d.iflag << " oflag " << d.oflag << " lflag " << d.lflag << " clocal "
       << d.local;
}
