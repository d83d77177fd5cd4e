// The ways a BBS hands the Linux gate its caller, each as a peer that sets
// up the line before the gate starts and is the caller's end while it runs:
// a pty of the test's own, a pty pair made by socat, the caller's own pty as
// the gate's terminal, a TCP listener, pipes or a socket on standard input
// and output, and an inherited socket. RunLive runs the gate through one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/drop_directory.h"
#include "tests/support/live_gate.h"

// Bytes that a terminal program would take for flow control or telnet's IAC,
// and code page 437 graphics: on the wire they stay bytes.
inline const std::string kLiveUserName = "J\x11\x13\xFF\xB0 SMITH";

// A node ready for a live run: the drop file for kLiveUserName with
// `minutesLeft`, and a LOOP that leaves loop-ran.txt.
void PrepareLiveNode(const DropDirectory& node, const std::string& minutesLeft);
// What the caller of such a node gets.
std::string LiveReport(const std::string& minutesLeft, bool admitted);

// The caller of a live node: admitted (45 minutes, then the 1 s pause) or
// refused (4 minutes, then the 3 s pause and LOOP).
enum class LiveCaller { kAdmitted, kRefused };
const char* NameOf(LiveCaller caller);
inline const char* MinutesOf(LiveCaller caller) { return caller == LiveCaller::kAdmitted ? "45" : "4"; }
inline double PauseSecondsOf(LiveCaller caller) { return caller == LiveCaller::kAdmitted ? 1.0 : 3.0; }

// 1 start, 8 data and 1 stop bit.
inline double ByteTimeSeconds(uint32_t baud) { return 10.0 / baud; }

// One way of carrying the caller: the setting it needs, what the gate
// inherits, and the caller's end once the gate runs.
class Peer {
 public:
  virtual ~Peer() = default;
  // Before the gate starts; the line at `baud`.
  virtual void Prepare(GateLaunch& launch, uint32_t baud) = 0;
  // After the gate has started: the descriptor the caller reads.
  virtual int CallerEnd(SteadyClock::time_point deadline) = 0;
  // The caller hangs up.
  virtual void HangUp() = 0;
  // The caller shuts down its sending side and goes on reading (a socket's peer).
  virtual void ShutDownSending() {}
};

// A pty that the gate opens by its name; the caller on the master.
class PtyPeer : public Peer {
 public:
  void Prepare(GateLaunch& launch, uint32_t baud) override;
  int CallerEnd(SteadyClock::time_point) override { return pty_.master; }
  void HangUp() override { pty_.Close(); }
  int master() const { return pty_.master; }

 private:
  Pty pty_;
};

// Two ptys joined by socat, raw and without echo: the gate opens one link,
// the caller reads the other.
class SocatPeer : public Peer {
 public:
  explicit SocatPeer(const std::filesystem::path& directory);
  ~SocatPeer() override;
  void Prepare(GateLaunch& launch, uint32_t baud) override;
  int CallerEnd(SteadyClock::time_point) override { return callerFd_; }
  void HangUp() override {}
  // The gate's side, held open by the test too, so that the link outlives
  // the gate's run and the test can look at its settings.
  int gateSideFd() const { return gateSideFd_; }

 private:
  std::filesystem::path gateSide_;
  std::filesystem::path callerSide_;
  pid_t socat_ = -1;
  int gateSideFd_ = -1;
  int callerFd_ = -1;
};

// A door on the caller's own pty, as many Linux BBSes run one: the pty's
// slave is the gate's standard input and output and its controlling
// terminal (setsid and TIOCSCTTY); the caller is on the master.
class OwnPtyPeer : public Peer {
 public:
  ~OwnPtyPeer() override;
  void Prepare(GateLaunch& launch, uint32_t baud) override;
  int CallerEnd(SteadyClock::time_point) override;
  void HangUp() override { pty_.Close(); }
  int master() const { return pty_.master; }

 private:
  Pty pty_;
  int slave_ = -1;
};

class TcpPeer : public Peer {
 public:
  ~TcpPeer() override { HangUp(); }
  void Prepare(GateLaunch& launch, uint32_t baud) override;
  int CallerEnd(SteadyClock::time_point deadline) override;
  void HangUp() override;
  void ShutDownSending() override;

 private:
  LoopbackListener listener_;
  int connection_ = -1;
};

// The caller on the gate's standard streams: a pipe in, which the caller
// keeps open and never writes, and a pipe out.
class StdioPeer : public Peer {
 public:
  ~StdioPeer() override;
  void Prepare(GateLaunch& launch, uint32_t baud) override;
  int CallerEnd(SteadyClock::time_point) override;
  void HangUp() override;

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

// A socket pair whose one end the gate inherits: as descriptor 3 (a telnet
// BBS's way, fd:3) or as standard input and output (inetd's way, stdio).
class SocketPairPeer : public Peer {
 public:
  enum class Where { kDescriptor3, kStandardStreams };
  explicit SocketPairPeer(Where where) : where_(where) {}
  ~SocketPairPeer() override;
  void Prepare(GateLaunch& launch, uint32_t baud) override;
  int CallerEnd(SteadyClock::time_point) override;
  void HangUp() override;
  void ShutDownSending() override;

 private:
  Where where_;
  int pair_[2] = {-1, -1};
};

enum class PeerKind { kPty, kSocat, kOwnPty, kTcp, kStdio, kStdioSocket, kInheritedSocket };
const char* NameOf(PeerKind kind);
using case_name::PrintTo;

// `node` holds what a peer needs on disk (socat's links).
std::unique_ptr<Peer> MakePeer(PeerKind kind, const DropDirectory& node);

struct LiveOptions {
  size_t hangUpAfter = std::string::npos;          // the caller hangs up after that many bytes
  bool halfClose = false;                          // the caller shuts down its sending side at once
  std::map<std::string, std::string> environment;  // settings beside the peer's own
};

struct LiveRun {
  int status = kKilledAtTheDeadline;
  Received received;
  double seconds = 0;  // from start to exit
  std::string standardError;
};

// One live run of the gate in `node` with `peer` carrying the caller at
// `baud`, within 20 seconds.
LiveRun RunLive(const DropDirectory& node, Peer& peer, uint32_t baud, const LiveOptions& options = {});
