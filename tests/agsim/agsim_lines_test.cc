// agsim as a process: Telnet/RFC 2217 and raw lines seen through loopback sockets.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agsim_process.h"
#include "net_listener.h"

namespace orvi::agsim::testing {
namespace {

// Starts agsim as a child process for each test with kConfig, whose lines each differ in one
// setting, and talks to them over loopback TCP as a serial-port client would. The fixture's
// helpers keep the order every Telnet test relies on: OpenTelnet takes the 15 bytes of opening
// offers, then AgreeComPort settles COM-PORT-OPTION before any RFC 2217 subnegotiation is sent.
// The echo line returns what it gets, and the pty line carries bytes to a pseudo-terminal that the
// test opens itself. Other tests cover busy lines, login prompts, dropped connections, relays and
// the command line. TearDown requires exit status 0, so a crash during any test fails it.
constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;
// Option number of COM-PORT-OPTION in RFC 2217; the server's reply to each subnegotiation command
// uses the command number plus 100, as 1 becomes 101 below.
constexpr int COMPORT = 44;

// The `user` entry gives the name and password the login tests type; `drop_after = 10` is the byte
// count DropAfterNBytes expects back.
const char kConfig[] = R"(
[server dadi]
type = DADI
user = demo secret

[line dadi echo]
general = echo

[line dadi pty]
backend = pty

[line dadi busy]
state = busy

[line dadi login]
login = yes

[line dadi flaky]
drop_after = 10
)";

class AgsimLines : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(agsim_.Start(kConfig, &error)) << error;
  }
  void TearDown() override {
    int status = agsim_.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // Connects to a line's Telnet port and takes the server's opening offers.
  void OpenTelnet(Client& c, const std::string& line) {
    ASSERT_TRUE(c.Connect(agsim_.Port("dadi", line, "telnet")));
    // Reads exactly five three-byte offers; anything else the server sends stays unread for the
    // test.
    auto offers = c.Read(15);
    ASSERT_EQ(offers, Bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0}));
  }
  // Announces the client side of COM-PORT-OPTION and takes the server's agreement.
  void AgreeComPort(Client& c) {
    ASSERT_TRUE(c.Send(Bytes({IAC, WILL, COMPORT})));
    // Must be done before any COM-PORT subnegotiation, because the tests then compare replies byte
    // for byte.
    ASSERT_EQ(c.Read(3), Bytes({IAC, DO, COMPORT}));
  }

  AgsimProcess agsim_;
};

TEST_F(AgsimLines, PortsFileListsEveryListenerAndThePty) {
  // Every line, the busy and pty ones included, must have both listeners in the ports file; a
  // missing key makes Port return 0.
  for (const char* line : {"echo", "pty", "busy", "login", "flaky"}) {
    EXPECT_NE(agsim_.Port("dadi", line, "telnet"), 0) << line;
    EXPECT_NE(agsim_.Port("dadi", line, "raw"), 0) << line;
  }
  std::string pty = agsim_.PtyPath("dadi", "pty");
  // rfind from position 0 only checks the prefix; on failure the whole ports file is printed to
  // show what agsim wrote.
  EXPECT_EQ(pty.rfind("/dev/pts/", 0), 0u) << agsim_.ports_text();
  EXPECT_EQ(access(pty.c_str(), R_OK | W_OK), 0);
}

TEST_F(AgsimLines, TelnetNegotiationAnswers) {
  Client c;
  OpenTelnet(c, "echo");
  // Acknowledgements of the offers get no answer; DO ECHO was offered, WILL ECHO is refused,
  // TERMINAL-TYPE is accepted and asked for.
  ASSERT_TRUE(c.Send(Bytes({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 1, IAC, WILL, 24})));
  // IAC 254 is DONT, the refusal of WILL ECHO; then come DO TERMINAL-TYPE and a subnegotiation
  // with 1 (SEND) asking for the type. The acknowledgements in the same write add nothing to these
  // 12 bytes.
  EXPECT_EQ(c.Read(12), Bytes({IAC, 254, 1, IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}));
  ASSERT_TRUE(c.Send(Bytes({IAC, DO, COMPORT})));
  EXPECT_EQ(c.Read(3), Bytes({IAC, WILL, COMPORT}));
}

TEST_F(AgsimLines, SetBaudRateAndStopSizeReachThePtySlave) {
  // Opened before connecting, in blocking mode, and without becoming the test's controlling
  // terminal.
  platform::UniqueFd slave(open(agsim_.PtyPath("dadi", "pty").c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(slave);
  Client c;
  OpenTelnet(c, "pty");
  AgreeComPort(c);
  struct Row {
    uint32_t rate;
    speed_t speed;
    int stop;
  };
  for (Row row : {Row{57600, B57600, 2}, Row{9600, B9600, 1}}) {
    // The rate goes big-endian into four bytes: 57600 is 0x0000E100, giving 0, 0, 0xE1, 0; 9600
    // gives 0, 0, 0x25, 0x80. No byte is 0xFF, so none needs doubling inside the subnegotiation.
    const uint8_t r0 = row.rate >> 24, r1 = row.rate >> 16, r2 = row.rate >> 8, r3 = row.rate;
    // SET-BAUDRATE (1) and SET-STOPSIZE (4) go in one write, and both are expected back with the
    // same values as 101 and 104.
    ASSERT_TRUE(c.Send(Bytes({IAC, SB, COMPORT, 1, r0, r1, r2, r3, IAC, SE, IAC, SB, COMPORT, 4, row.stop, IAC, SE})));
    // The replies come after the settings are applied.
    EXPECT_EQ(c.Read(17), Bytes({IAC, SB, COMPORT, 101, r0, r1, r2, r3, IAC, SE, IAC, SB, COMPORT, 104, row.stop, IAC, SE}));
    termios t{};
    ASSERT_EQ(tcgetattr(slave.Get(), &t), 0);
    // Only the output speed is checked; CSTOPB set means two stop bits.
    EXPECT_EQ(cfgetospeed(&t), row.speed) << row.rate;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, row.stop == 2) << row.rate;
  }
  // Hardware flow control reaches the pty; a pty keeps no data size or parity, but the line
  // reports what was asked.
  ASSERT_TRUE(c.Send(Bytes({IAC, SB, COMPORT, 5, 3, IAC, SE, IAC, SB, COMPORT, 2, 7, IAC, SE})));
  EXPECT_EQ(c.Read(14), Bytes({IAC, SB, COMPORT, 105, 3, IAC, SE, IAC, SB, COMPORT, 102, 7, IAC, SE}));
  termios t{};
  ASSERT_EQ(tcgetattr(slave.Get(), &t), 0);
  // CRTSCTS follows SET-CONTROL 3; SET-CONTROL 1 below asks for no flow control and must clear it
  // again.
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  ASSERT_TRUE(c.Send(Bytes({IAC, SB, COMPORT, 5, 1, IAC, SE})));
  EXPECT_EQ(c.Read(7), Bytes({IAC, SB, COMPORT, 105, 1, IAC, SE}));
  ASSERT_EQ(tcgetattr(slave.Get(), &t), 0);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  // Data goes both ways through the pty.
  ASSERT_TRUE(c.Send(std::string("to-slave")));
  char buf[16] = {};
  size_t got = 0;
  // read may return fewer than the 8 bytes, so the loop gathers them; 500 tries bound it.
  for (int i = 0; i < 500 && got < 8; ++i) {
    ssize_t n = read(slave.Get(), buf + got, 8 - got);
    if (n > 0) got += static_cast<size_t>(n);
  }
  EXPECT_EQ(std::string(buf, got), "to-slave");
  // A 0xFF from the device side is the Telnet IAC byte, so the Telnet client must get it doubled:
  // 5 bytes written, 6 read.
  ASSERT_EQ(write(slave.Get(), "\xff" "back", 5), 5);
  EXPECT_EQ(c.Read(6), Bytes({IAC, IAC, 'b', 'a', 'c', 'k'}));
}

TEST_F(AgsimLines, EchoLineReportsModemLinesItsControlsDrive) {
  Client c;
  OpenTelnet(c, "echo");
  AgreeComPort(c);
  struct Row {
    int control;
    int notify;  // NOTIFY-MODEMSTATE value: lines and deltas
  };
  // Starts with DTR and RTS on: CTS, DSR, DCD on.
  for (Row row : {Row{12, 0xA1}, Row{11, 0xB1}, Row{9, 0x1A}, Row{8, 0xBA}}) {
    ASSERT_TRUE(c.Send(Bytes({IAC, SB, COMPORT, 5, row.control, IAC, SE})));
    // The SET-CONTROL reply (105) comes before the NOTIFY-MODEMSTATE (107) that it causes.
    EXPECT_EQ(c.Read(14), Bytes({IAC, SB, COMPORT, 105, row.control, IAC, SE, IAC, SB, COMPORT, 107, row.notify, IAC, SE}))
        << "SET-CONTROL " << row.control;
  }
  // Setting what is already set changes nothing and reports nothing.
  ASSERT_TRUE(c.Send(Bytes({IAC, SB, COMPORT, 5, 11, IAC, SE, 'x'})));
  // After the last row RTS is already on; the echoed 'x' right after the 105 reply shows that no
  // 107 came between them.
  EXPECT_EQ(c.Read(8), Bytes({IAC, SB, COMPORT, 105, 11, IAC, SE, 'x'}));
}

TEST_F(AgsimLines, RawEchoCarriesEveryByteValue) {
  Client c;
  ASSERT_TRUE(c.Connect(agsim_.Port("dadi", "echo", "raw")));
  std::vector<uint8_t> all;
  // Four rounds of every value from 0 to 255 make 1024 bytes, 0xFF included, which the raw port
  // must not treat as IAC.
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  }
  ASSERT_TRUE(c.Send(all));
  EXPECT_EQ(c.Read(all.size()), all);
}

TEST_F(AgsimLines, TelnetEchoDoublesIacBothWays) {
  Client c;
  OpenTelnet(c, "echo");
  ASSERT_TRUE(c.Send(Bytes({IAC, WILL, 0})));  // binary from the client: CR NUL stays
  std::vector<uint8_t> sent, expected;
  for (int b = 0; b < 256; ++b) {
    sent.push_back(static_cast<uint8_t>(b));
    expected.push_back(static_cast<uint8_t>(b));
    // On a Telnet connection a data byte 0xFF is sent as IAC IAC, and the echo must come back
    // doubled too: 257 bytes each way.
    if (b == IAC) {
      sent.push_back(IAC);
      expected.push_back(IAC);
    }
  }
  ASSERT_TRUE(c.Send(sent));
  EXPECT_EQ(c.Read(expected.size()), expected);
}

TEST_F(AgsimLines, LoginPromptSuccessThenData) {
  // The second kind connects only once the first client's line is free again, hence
  // ConnectWhenFree.
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    Client c;
    ASSERT_TRUE(ConnectWhenFree(c, agsim_.Port("dadi", "login", kind)));
    // On the Telnet port the opening offers come before the prompt, so the prompt is looked for
    // inside the text rather than compared with it.
    EXPECT_NE(c.ReadUntil("Login: ").find("Login: "), std::string::npos);
    ASSERT_TRUE(c.Send(std::string("demo\r")));
    EXPECT_EQ(c.ReadUntil("Password: "), "Password: ");
    ASSERT_TRUE(c.Send(std::string("secret\r")));
    // The reply starts with CR LF before the success message.
    EXPECT_EQ(c.ReadUntil("Login successful\r\n"), "\r\nLogin successful\r\n");
    ASSERT_TRUE(c.Send(std::string("ping")));
    // After the login the line behaves as the echo line and carries data.
    EXPECT_EQ(c.Read(4), Bytes({'p', 'i', 'n', 'g'}));
  }
}

TEST_F(AgsimLines, LoginPromptIncorrectCarriesNoData) {
  Client c;
  ASSERT_TRUE(c.Connect(agsim_.Port("dadi", "login", "raw")));
  EXPECT_EQ(c.ReadUntil("Login: "), "Login: ");
  // The name and a wrong password in one write are the first failed attempt.
  ASSERT_TRUE(c.Send(std::string("demo\rwrong\r")));
  EXPECT_EQ(c.ReadUntil("Login: "), "Password: \r\nLogin incorrect\r\nLogin: ");
  // Two more name and password pairs, a/b and c/d, are the second and third failures.
  ASSERT_TRUE(c.Send(std::string("a\rb\rc\rd\r")));
  bool closed = false;
  std::vector<uint8_t> rest = c.ReadToEnd(&closed);
  std::string text(rest.begin(), rest.end());
  EXPECT_TRUE(closed) << "three failures end the connection";
  EXPECT_EQ(text.find("successful"), std::string::npos);
  // Had any attempt text reached the line, the echo would have sent it back.
  EXPECT_EQ(text.find("a\r"), std::string::npos) << "nothing reached the echo line";
}

TEST_F(AgsimLines, BusyLineRefusesConnections) {
  for (const char* kind : {"raw", "telnet"}) {
    Client c;
    int err = 0;
    // A busy line refuses at the TCP level, on both its ports.
    EXPECT_FALSE(c.Connect(agsim_.Port("dadi", "busy", kind), &err)) << kind;
    EXPECT_EQ(err, ECONNREFUSED) << kind;
  }
}

TEST_F(AgsimLines, LineInUseRefusesASecondClientUntilFree) {
  Client first;
  ASSERT_TRUE(first.Connect(agsim_.Port("dadi", "echo", "raw")));
  ASSERT_TRUE(first.Send(std::string("1")));
  ASSERT_EQ(first.Read(1), Bytes({'1'}));  // the line is taken by now
  for (const char* kind : {"raw", "telnet"}) {
    Client second;
    int err = 0;
    EXPECT_FALSE(second.Connect(agsim_.Port("dadi", "echo", kind), &err)) << kind;
    EXPECT_EQ(err, ECONNREFUSED) << kind;
  }
  first.Close();
  Client again;
  ASSERT_TRUE(ConnectWhenFree(again, agsim_.Port("dadi", "echo", "telnet")));
  // IAC WILL 1 is the first of the Telnet opening offers, so the new client has the line.
  EXPECT_EQ(again.Read(3), Bytes({IAC, WILL, 1}));
}

TEST_F(AgsimLines, DropAfterNBytes) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    Client c;
    ASSERT_TRUE(ConnectWhenFree(c, agsim_.Port("dadi", "flaky", kind)));
    std::vector<uint8_t> data(100);
    // 100 bytes of 'a' to 'z' repeated; with drop_after = 10, only 'a' to 'j' come back before the
    // close.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>('a' + i % 26);
    ASSERT_TRUE(c.Send(data));
    bool closed = false;
    std::vector<uint8_t> got = c.ReadToEnd(&closed);
    EXPECT_TRUE(closed);
    // The Telnet connection starts with the 15 bytes of opening offers, which are not echoed data.
    if (std::string(kind) == "telnet") got.erase(got.begin(), got.begin() + std::min<size_t>(15, got.size()));
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin(), data.begin() + 10));
  }
}

TEST(AgsimRelay, RelaysBothWays) {
  NetListener target;
  ASSERT_TRUE(target.Listen());
  AgsimProcess agsim;
  std::string error;
  // The relay target is the listener just opened; telnet = off leaves the Telnet listener out of
  // the ports file.
  ASSERT_TRUE(agsim.Start("[server s]\ntype = VORI\n[line s r]\nbackend = relay 127.0.0.1:" +
                              std::to_string(target.port()) + "\ntelnet = off\n",
                          &error))
      << error;
  EXPECT_EQ(agsim.Port("s", "r", "telnet"), 0) << "telnet = off";
  Client c;
  ASSERT_TRUE(c.Connect(agsim.Port("s", "r", "raw")));
  ASSERT_TRUE(c.Send(std::string("hello")));
  platform::UniqueFd far = target.Accept();
  ASSERT_TRUE(far);
  char buf[5];
  // MSG_WAITALL waits until all five bytes have come.
  ASSERT_EQ(recv(far.Get(), buf, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  ASSERT_EQ(send(far.Get(), "world", 5, 0), 5);
  EXPECT_EQ(c.Read(5), Bytes({'w', 'o', 'r', 'l', 'd'}));
  // The far side ending ends the client's connection.
  far.Reset();
  bool closed = false;
  c.ReadToEnd(&closed);
  EXPECT_TRUE(closed);
}

TEST(AgsimRelay, UnreachableTargetClosesTheClient) {
  NetListener gone;
  ASSERT_TRUE(gone.Listen());
  uint16_t port = gone.port();
  // The port was free a moment ago and nothing listens on it now, so the relay cannot connect to
  // it.
  gone.Close();
  AgsimProcess agsim;
  std::string error;
  ASSERT_TRUE(agsim.Start("[server s]\ntype = VORI\n[line s r]\nbackend = relay 127.0.0.1:" + std::to_string(port) + "\n",
                          &error))
      << error;
  Client c;
  ASSERT_TRUE(c.Connect(agsim.Port("s", "r", "raw")));
  bool closed = false;
  c.ReadToEnd(&closed);
  EXPECT_TRUE(closed);
}

TEST(AgsimCommandLine, HelpDocumentsTheConfiguration) {
  // AGSIM_BINARY is a string literal, joined with " --help" at compile time.
  FILE* p = popen(AGSIM_BINARY " --help", "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // pclose gives the wait status; 0 means --help exited with status 0.
  EXPECT_EQ(pclose(p), 0);
  for (const char* word : {"[server NAME]", "[line SERVER SPECIFIC]", "type = DADI|VORI", "backend = pty",
                           "drop_after", "delay_ms", "state = free|busy", "in_use = refuse|accept",
                           "--ports-file", "--listen"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

TEST(AgsimCommandLine, EndsCleanlyOnSigint) {
  AgsimProcess agsim;
  std::string error;
  ASSERT_TRUE(agsim.Start("[server s]\ntype = DADI\n[line s l]\n", &error)) << error;
  Client c;
  ASSERT_TRUE(c.Connect(agsim.Port("s", "l", "raw")));
  // SIGINT instead of the default SIGTERM, and the exit status must still be 0.
  int status = agsim.Stop(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  bool closed = false;
  c.ReadToEnd(&closed);
  EXPECT_TRUE(closed);
}

TEST(AgsimCommandLine, RefusesBadConfigurationAndRemoteAddresses) {
  AgsimProcess agsim;
  std::string error;
  // An unknown server type makes Start fail.
  EXPECT_FALSE(agsim.Start("[server s]\ntype = XYZ\n", &error));
  AgsimProcess remote;
  EXPECT_FALSE(remote.Start("[server s]\ntype = DADI\naddress = 192.0.2.1\n", &error));
}

}  // namespace
}  // namespace orvi::agsim::testing
