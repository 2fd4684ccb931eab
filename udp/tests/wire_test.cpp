// Datagram format, the package, fragmentation and reassembly, SOCKS5
// messages, the shared proxy record and the request tracker, over the pure
// code.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "datagram.h"
#include "package.h"
#include "proxy_settings.h"
#include "request_tracker.h"
#include "socks4.h"
#include "socks5.h"
#include "utility_link.h"

namespace udp {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the raw bytes of one datagram as they would arrive: the header through WriteHeader, with
// the crc left at whatever UdpDatagramHeader gives it by default, then the payload. The reassembly
// and join tests use it as wire input, so the parse and join code is exercised over real bytes
// rather than over header structs.
Bytes Datagram(uint32_t id, uint8_t count, uint8_t index, const std::string& payload, uint8_t flags = 0) {
  Bytes out(kHeaderSize);
  UdpDatagramHeader h;
  h.flags = flags;
  h.requestId = id;
  h.fragmentCount = count;
  h.fragmentIndex = index;
  WriteHeader(h, out.data());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The expected bytes trace the layout: the flags byte first, then the request id low byte first
// (0x11223344 becomes 44 33 22 11), the count, the index, and the crc, also low byte first. That
// gives 1+4+1+1+4 = 11 bytes, so a datagram of exactly kHeaderSize parses with a payload length of
// 0.
TEST(DatagramTest, HeaderIsElevenLittleEndianBytes) {
  UdpDatagramHeader h;
  h.flags = 0x04;
  h.requestId = 0x11223344;
  h.fragmentCount = 8;
  h.fragmentIndex = 7;
  h.crc = 0xA1B2C3D4;
  uint8_t out[kHeaderSize];
  WriteHeader(h, out);
  const uint8_t expected[] = {0x04, 0x44, 0x33, 0x22, 0x11, 8, 7, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof expected));
  ParsedDatagram parsed = ParseDatagram(out, sizeof out);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(0x11223344u, parsed.header.requestId);
  EXPECT_EQ(0xA1B2C3D4u, parsed.header.crc);
  EXPECT_EQ(0u, parsed.payloadLength);
}

// The bounds are inclusive at the top and exclusive below the header. kHeaderSize-1 bytes is
// refused, exactly kMaxDatagram is taken, and one byte more is refused. A null pointer is refused
// even with a plausible length of 20.
TEST(DatagramTest, ParseRefusesShortAndOversizedDatagrams) {
  Bytes bytes(kMaxDatagram + 1, 0);
  EXPECT_FALSE(ParseDatagram(bytes.data(), kHeaderSize - 1).ok);
  EXPECT_FALSE(ParseDatagram(bytes.data(), kMaxDatagram + 1).ok);
  EXPECT_TRUE(ParseDatagram(bytes.data(), kMaxDatagram).ok);
  EXPECT_FALSE(ParseDatagram(nullptr, 20).ok);
}

// Each piece carries at most 1289 payload bytes, in at most eight pieces: 8 × 1289 = 10312 is the
// largest plan, and 10313 fails. That matches the send limit the channel test checks. 1290 bytes
// needs two pieces, the last holding 1. Zero bytes is a valid plan with no pieces.
TEST(DatagramTest, FragmentPlans) {
  struct Case {
    size_t length;
    bool ok;
    size_t fragments;
    size_t lastPiece;
  } cases[] = {
      {0, true, 0, 0},       {1, true, 1, 1},       {1289, true, 1, 1289}, {1290, true, 2, 1},
      {10312, true, 8, 1289}, {10313, false, 0, 0},
  };
  // The pieces' second member is a piece's length. It is only checked when a plan has pieces,
  // since the zero-length and refused cases have none.
  for (const Case& c : cases) {
    FragmentPlan plan = PlanFragments(c.length);
    EXPECT_EQ(c.ok, plan.ok) << c.length;
    EXPECT_EQ(c.fragments, plan.pieces.size()) << c.length;
    if (!plan.pieces.empty()) {
      EXPECT_EQ(c.lastPiece, plan.pieces.back().second) << c.length;
    }
  }
}

// Arrivals of a reply's fragments and what the waiting request makes of them.
TEST(DatagramTest, ReassemblyTable) {
  // The joined text comes from the fragments the set took, even when the set is incomplete. For
  // example, "lost" still joins to "abef" while Complete() stays false.
  struct Case {
    const char* name;
    std::vector<Bytes> arrivals;
    bool complete;
    std::string joined;
  } cases[] = {
      {"one fragment", {Datagram(1, 1, 0, "abc")}, true, "abc"},
      {"eight fragments",
       {Datagram(1, 8, 0, "0"), Datagram(1, 8, 1, "1"), Datagram(1, 8, 2, "2"), Datagram(1, 8, 3, "3"),
        Datagram(1, 8, 4, "4"), Datagram(1, 8, 5, "5"), Datagram(1, 8, 6, "6"), Datagram(1, 8, 7, "7")},
       true,
       "01234567"},
      {"reordered", {Datagram(1, 2, 1, "world"), Datagram(1, 2, 0, "hello ")}, true, "hello world"},
      {"duplicated", {Datagram(1, 2, 0, "ab"), Datagram(1, 2, 0, "ab"), Datagram(1, 2, 1, "cd")}, true, "abcd"},
      {"lost", {Datagram(1, 3, 0, "ab"), Datagram(1, 3, 2, "ef")}, false, "abef"},
      {"empty payload", {Datagram(1, 1, 0, "")}, true, ""},
  };
  // Each case starts a fresh FragmentSet. Only datagrams whose Add returns kTaken are kept, so the
  // repeated index 0 of "duplicated" joins once. "reordered" keeps "world" before "hello " yet
  // joins to "hello world", so JoinFragments orders the fragments by their header index, not by
  // arrival.
  for (const Case& c : cases) {
    FragmentSet set;
    std::vector<std::pair<const uint8_t*, size_t>> kept;
    for (const Bytes& d : c.arrivals) {
      ParsedDatagram p = ParseDatagram(d.data(), d.size());
      if (set.Add(p.header) == FragmentSet::AddResult::kTaken) kept.emplace_back(d.data(), d.size());
    }
    EXPECT_EQ(c.complete, set.Complete()) << c.name;
    // 64 bytes is more than any case joins (the longest is 11), so nothing here is skipped for
    // lack of room.
    uint8_t out[64];
    JoinResult joined = JoinFragments(kept, out, sizeof out);
    EXPECT_EQ(c.joined, std::string(reinterpret_cast<char*>(out), joined.bytes)) << c.name;
  }
}

// The whole reply is 4+6+2 = 12 bytes, which fills a 12-byte buffer exactly. With room for only 8,
// "abcd" fits, "efghij" would pass the end and is skipped whole rather than cut, and "kl" still
// fits after it. The result is 6 bytes and one skip.
TEST(DatagramTest, JoinFillsTheBufferExactlyAndSkipsWhatDoesNotFit) {
  Bytes a = Datagram(1, 3, 0, "abcd"), b = Datagram(1, 3, 1, "efghij"), c = Datagram(1, 3, 2, "kl");
  std::vector<std::pair<const uint8_t*, size_t>> all = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
  uint8_t out[12];
  EXPECT_EQ(12u, JoinFragments(all, out, 12).bytes);
  JoinResult cut = JoinFragments(all, out, 8);
  EXPECT_EQ("abcdkl", std::string(reinterpret_cast<char*>(out), cut.bytes));
  EXPECT_EQ(1u, cut.skipped);
}

// A predicate that calls every first byte a request. It shows that an empty payload is a reply
// even when the predicate would accept anything.
bool AlwaysRequest(unsigned char) { return true; }
bool IsR(unsigned char b) { return b == 'R'; }

// IsRemoteRequest hands the predicate the payload's first byte. An empty payload has none and
// counts as a reply, and so does any datagram when no predicate is set.
TEST(DatagramTest, AnEmptyPayloadIsAlwaysAReply) {
  Bytes empty = Datagram(5, 1, 0, ""), request = Datagram(5, 1, 0, "R1"), reply = Datagram(5, 1, 0, "x");
  EXPECT_FALSE(IsRemoteRequest(ParseDatagram(empty.data(), empty.size()), &AlwaysRequest));
  EXPECT_TRUE(IsRemoteRequest(ParseDatagram(request.data(), request.size()), &IsR));
  EXPECT_FALSE(IsRemoteRequest(ParseDatagram(reply.data(), reply.size()), &IsR));
  EXPECT_FALSE(IsRemoteRequest(ParseDatagram(request.data(), request.size()), nullptr));
}

// The package's header fields land where the wire format puts them, also
// over what an earlier datagram left in a recycled package.
TEST(PackageTest, HeaderFieldsAreReadAndWrittenInPlace) {
  // Each initializer gives flags, request id, count, index and crc in that order, as the second
  // row mirrors the header test's values. The third row sets every bit of the id and nearly all of
  // the count and index.
  const UdpDatagramHeader cases[] = {
      {0x00, 0, 1, 0, 0},
      {0x04, 0x11223344, 8, 7, 0xA1B2C3D4},
      {0xFB, 0xFFFFFFFF, 255, 254, 1},
  };
  CBasePackage package;
  package.Skip(kMaxDatagram, false);
  // Skip(kMaxDatagram, false) first stretches the length over the whole buffer without clearing
  // it, so this fill reaches every byte. BuildHeader then has to overwrite all eleven header
  // bytes, the crc included, and set the length back to kHeaderSize.
  std::memset(package.Data(), 0xEE, kMaxDatagram);  // a recycled package's leftovers
  for (const UdpDatagramHeader& h : cases) {
    SCOPED_TRACE(h.requestId);
    package.BuildHeader(h.requestId, h.fragmentCount, h.fragmentIndex, h.flags);
    EXPECT_EQ(0u, package.GetCrc());
    package.SetCrc(h.crc);
    uint8_t expected[kHeaderSize];
    WriteHeader(h, expected);
    ASSERT_EQ(kHeaderSize, package.Length());
    EXPECT_EQ(0, std::memcmp(expected, package.Data(), kHeaderSize));
    EXPECT_EQ(h.flags, package.GetFlags());
    EXPECT_EQ(h.requestId, package.GetRequestId());
    EXPECT_EQ(h.fragmentCount, package.GetFragmentCount());
    EXPECT_EQ(h.fragmentIndex, package.GetFragmentIndex());
    EXPECT_EQ(h.crc, package.GetCrc());
  }
  // Without a whole header the fields read as their defaults.
  package.SetLength(kHeaderSize - 1);
  // With fewer bytes than a header, the getters return fixed defaults (id 0, count 1) and ignore
  // the header bytes still sitting in the buffer.
  EXPECT_EQ(0u, package.GetRequestId());
  EXPECT_EQ(1, package.GetFragmentCount());
}

// Room(len) is the capacity left after len bytes and is 0 for any len at or beyond kMaxDatagram.
// ReserveHeader(true) returns the header size and leaves the length there, so the payload begins
// right after it.
TEST(PackageTest, TheLengthNeverPassesTheBuffer) {
  CBasePackage package;
  EXPECT_EQ(kMaxDatagram, package.Capacity());
  EXPECT_EQ(kHeaderSize, package.ReserveHeader(true));
  EXPECT_EQ(kMaxDatagram - kHeaderSize, package.Room(package.Length()));
  EXPECT_EQ(2u, package.Append("Rq", 2));
  EXPECT_EQ('R', package.PayloadByte0());
  EXPECT_EQ('q', package.PayloadByte1());
  // Skipping with zero clears the bytes passed over, not what came before.
  std::memset(package.Data() + package.Length(), 0xEE, 4);
  EXPECT_EQ(4u, package.Skip(4, true));
  EXPECT_EQ(0, std::memcmp(package.Data() + kHeaderSize, "Rq\0\0\0\0", 6));
  // The length is now 11+2+4 = 17, so a skip of 5000 is cut to the kMaxDatagram-17 bytes left. The
  // returned count is the amount actually skipped.
  EXPECT_EQ(kMaxDatagram - 17, package.Skip(5000, false));
  EXPECT_EQ(kMaxDatagram, package.Length());
  EXPECT_EQ(0u, package.Room(package.Length()));
  EXPECT_EQ(0u, package.Room(kMaxDatagram + 10));
  // On a full buffer, Append and Skip move nothing and return 0. SetLength past the capacity is
  // clamped to kMaxDatagram.
  EXPECT_EQ(0u, package.Append("x", 1));
  EXPECT_EQ(0u, package.Skip(1, true));
  package.SetLength(kMaxDatagram + 1);
  EXPECT_EQ(kMaxDatagram, package.Length());
}

// SetChecksum(true) computes the crc over the payload, stores it and sets flag bit 0x04 (0x81|0x04
// = 0x85). SetChecksum(false) zeroes the crc and clears that bit only. The request id is untouched
// either way.
TEST(PackageTest, ChecksumSetsAndClearsTheCrcWithTheCipherFlag) {
  CBasePackage package;
  package.BuildHeader(9, 1, 0, 0x81);
  package.Append("abc", 3);
  package.SetChecksum(true);
  EXPECT_EQ(0x74FDAC3Du, package.GetCrc());  // the CRC-32 of "abc"
  EXPECT_EQ(0x85, package.GetFlags());        // the other flag bits are kept
  package.SetChecksum(false);
  EXPECT_EQ(0u, package.GetCrc());
  EXPECT_EQ(0x81, package.GetFlags());
  EXPECT_EQ(9u, package.GetRequestId());
}

TEST(ChecksumTest, CrcAndCipher) {
  EXPECT_EQ(0x74FDAC3Du, Crc32(reinterpret_cast<const uint8_t*>("abc"), 3));
  EXPECT_EQ(0x64B221C3u, Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9));
  EXPECT_EQ(0xFFu, Crc32(nullptr, 0));
  // i*7 wraps modulo 256, so the data is not constant and ciphering it visibly changes it.
  Bytes data(2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  Bytes copy = data;
  CipherInPlace(copy.data(), copy.size());
  EXPECT_NE(data, copy);
  // The difference the cipher makes at byte i equals the one at i+1024, so the pattern it applies
  // repeats every 1024 bytes. Ciphering twice restores the data, so the one function both ciphers
  // and deciphers.
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(uint8_t(copy[i] ^ data[i]), uint8_t(copy[i + 1024] ^ data[i + 1024]));
  CipherInPlace(copy.data(), copy.size());
  EXPECT_EQ(data, copy);
}

TEST(Socks5Test, HandshakeMessages) {
  // The greeting is version 5 offering two methods: no authentication (0x00) and user/password
  // (0x02).
  EXPECT_EQ((Bytes{0x05, 0x02, 0x00, 0x02}), socks5::Greeting());
  EXPECT_EQ((Bytes{0x01, 0x01, 'u', 0x01, 'p'}), socks5::UserPasswordRequest("u", "p"));
  // Each field's length goes in one byte, so user and password are cut to 255 each: 1 version
  // byte, then 1+255 and 1+255.
  EXPECT_EQ(1u + 1 + 255 + 1 + 255, socks5::UserPasswordRequest(std::string(300, 'a'), std::string(400, 'b')).size());
  // The ASSOCIATE asks for command 3 with an IPv4 address of all zeros, and the port big-endian:
  // 6011 = 0x17×256 + 0x7B.
  EXPECT_EQ((Bytes{0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0x17, 0x7B}), socks5::AssociateRequest(6011));

  // A method reply needs both bytes and version 5. The 0x04 version and the one-byte reply both
  // fail to parse.
  const uint8_t none[] = {0x05, 0x00}, auth[] = {0x05, 0x02}, refused[] = {0x05, 0xFF}, wrong[] = {0x04, 0x00};
  EXPECT_EQ(socks5::Method::kNone, socks5::ParseMethodReply(none, 2).method);
  EXPECT_EQ(socks5::Method::kUserPassword, socks5::ParseMethodReply(auth, 2).method);
  EXPECT_EQ(socks5::Method::kRefused, socks5::ParseMethodReply(refused, 2).method);
  EXPECT_FALSE(socks5::ParseMethodReply(wrong, 2).ok);
  EXPECT_FALSE(socks5::ParseMethodReply(none, 1).ok);
  const uint8_t accepted[] = {0x01, 0x00}, denied[] = {0x01, 0x01};
  EXPECT_TRUE(socks5::ParseUserPasswordReply(accepted, 2));
  EXPECT_FALSE(socks5::ParseUserPasswordReply(denied, 2));
}

// A grant needs all eight bytes, a first byte of 0 and a second of 0x5A. Any other status, a
// non-zero first byte or a short reply counts as refused.
TEST(Socks4Test, ConnectRepliesGrantOnlyWithEightBytesAnd5A) {
  struct Case {
    const char* name;
    Bytes reply;
    bool granted;
  } cases[] = {
      {"granted", {0x00, 0x5A, 0, 0, 0, 0, 0, 0}, true},
      {"rejected", {0x00, 0x5B, 0, 0, 0, 0, 0, 0}, false},
      {"no identd", {0x00, 0x5C, 0, 0, 0, 0, 0, 0}, false},
      {"version byte not 0", {0x04, 0x5A, 0, 0, 0, 0, 0, 0}, false},
      {"cut short", {0x00, 0x5A, 0, 0, 0, 0, 0}, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.granted, socks4::ParseConnectReply(c.reply.data(), c.reply.size())) << c.name;
  }
}

// Only IPv4 and name replies are taken: ports 0x1F90 = 8080 and 0x0438 = 1080. A well-formed IPv6
// reply is still refused, as is a non-zero status, a reply one byte short, or a name whose length
// byte (9) runs past the data.
TEST(Socks5Test, AssociateReplies) {
  struct Case {
    const char* name;
    Bytes reply;
    bool ok;
    std::string host;
    uint16_t port;
  } cases[] = {
      {"ipv4", {5, 0, 0, 1, 10, 0, 0, 1, 0x1F, 0x90}, true, "10.0.0.1", 8080},
      {"name", {5, 0, 0, 3, 5, 'r', 'e', 'l', 'a', 'y', 0x04, 0x38}, true, "relay", 1080},
      {"ipv6", Bytes{5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}, false, "", 0},
      {"unknown address type", {5, 0, 0, 9, 1, 2, 3, 4, 0, 80}, false, "", 0},
      {"refused", {5, 1, 0, 1, 10, 0, 0, 1, 0, 80}, false, "", 0},
      {"short", {5, 0, 0, 1, 10, 0, 0, 1, 0}, false, "", 0},
      {"name cut", {5, 0, 0, 3, 9, 'r', 'e', 'l', 'a', 'y'}, false, "", 0},
  };
  for (const Case& c : cases) {
    socks5::AssociateReply r = socks5::ParseAssociateReply(c.reply.data(), c.reply.size());
    EXPECT_EQ(c.ok, r.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.host, r.relayHost) << c.name;
      EXPECT_EQ(c.port, r.relayPort) << c.name;
    }
  }
  // From the first five bytes the full length is known: 4 fixed bytes, the length byte, 5 name
  // bytes and a 2-byte port make 12. This tells the reader how much more to read before parsing.
  const uint8_t head[] = {5, 0, 0, 3, 5};
  EXPECT_EQ(12u, socks5::AssociateReplyLength(head, 5));
}

// A name gets address type 3 with a length byte, a dotted IPv4 text gets type 1 with four bytes,
// and the port is big-endian. An empty host yields an empty header.
TEST(Socks5Test, RelayHeaders) {
  EXPECT_EQ((Bytes{0, 0, 0, 3, 7, 's', 'e', 'r', 'v', 'e', 'r', 's', 0x1F, 0x90}),
            socks5::Socks5UdpHeader("servers", 8080));
  EXPECT_EQ((Bytes{0, 0, 0, 1, 192, 168, 1, 2, 0, 53}), socks5::Socks5UdpHeader("192.168.1.2", 53));
  EXPECT_TRUE(socks5::Socks5UdpHeader("", 53).empty());

  // headerLength is where the payload starts: 4+4+2 = 10 for IPv4 and 4+1+2+2 = 9 for a two-byte
  // name. senderIp is filled only for IPv4.
  struct Case {
    const char* name;
    Bytes datagram;
    bool ok;
    size_t headerLength;
    std::string ip;
  } cases[] = {
      {"ipv4", {0, 0, 0, 1, 127, 0, 0, 1, 0x17, 0x7B, 'x'}, true, 10, "127.0.0.1"},
      {"name", {0, 0, 0, 3, 2, 'a', 'b', 0, 1, 'x'}, true, 9, ""},
      {"header longer than datagram", {0, 0, 0, 3, 200, 'a', 'b', 0, 1}, false, 0, ""},
      {"ipv6 cut", {0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, false, 0, ""},
      {"seven bytes", {0, 0, 0, 1, 127, 0, 0}, false, 0, ""},
      {"unknown type", {0, 0, 0, 7, 127, 0, 0, 1, 0, 1}, false, 0, ""},
  };
  for (const Case& c : cases) {
    socks5::UdpDatagram d = socks5::ParseUdpDatagram(c.datagram.data(), c.datagram.size());
    EXPECT_EQ(c.ok, d.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.headerLength, d.headerLength) << c.name;
      EXPECT_EQ(c.ip, d.senderIp) << c.name;
    }
  }
}

TEST(ProxyRecordTest, TextsAreCutAndTerminatedInsideTheirFields) {
  SharedProxySettings record{};
  // Every byte after the first four starts as 'Z'. A field that FillProxyRecord did not terminate
  // would read on into the next field.
  std::memset(reinterpret_cast<char*>(&record) + 4, 'Z', sizeof record - 4);
  ProxySettings settings;
  settings.ip = std::string(40, '1');
  settings.port = 1080;
  settings.type = 5;
  settings.user = std::string(300, 'u');
  settings.password = std::string(300, 'p');
  // The ip is cut to 15 characters with the terminator at index 15, and user and password to 255
  // with theirs at index 255. A record written this way reads back to the cut texts and counts as
  // in use.
  FillProxyRecord(settings, &record);
  EXPECT_EQ('\0', record.ip[15]);
  EXPECT_EQ('\0', record.user[255]);
  EXPECT_EQ('\0', record.password[255]);
  ProxySettings back = ReadProxyRecord(record);
  EXPECT_EQ(std::string(15, '1'), back.ip);
  EXPECT_EQ(255u, back.user.size());
  EXPECT_EQ(1, record.enabled);
  EXPECT_TRUE(back.InUse());
}

TEST(ProxyRecordTest, ThePasswordNeverReachesTheLog) {
  // The password is not even an argument; the line always shows *** in its place.
  std::string line = SetProxyLogLine("127.0.0.1", 1080, "alice", 5);
  EXPECT_EQ("CUDPInterface::SetProxy(127.0.0.1, 1080, alice, ***, 5)", line);
}

TEST(ProxyRecordTest, TwoProcessesShareTheSettings) {
  // The name includes the pid, so test runs in parallel do not share a record. The variable is set
  // before fork, so both processes use the same name.
  std::string name = "/pd-udp-test-" + std::to_string(getpid());
  setenv("PHONEDECK_UDP_PROXY_SHM", name.c_str(), 1);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ProxySettings s;
    s.ip = "127.0.0.1";
    s.port = 1080;
    s.type = 5;
    s.user = "alice";
    s.password = "secret";
    _exit(SharedProxy::Instance().Write(s) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ProxySettings seen = SharedProxy::Instance().Read();
  EXPECT_EQ("127.0.0.1", seen.ip);
  EXPECT_EQ(1080, seen.port);
  EXPECT_EQ("secret", seen.password);
  // And back: this process turns the proxy off, another one sees it.
  SharedProxy::Instance().Write(ProxySettings{});
  // The child exits 0 only if it sees the proxy as not in use. A default ProxySettings written by
  // the parent is enough to turn it off.
  child = fork();
  if (child == 0) _exit(SharedProxy::Instance().Read().InUse() ? 1 : 0);
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  shm_unlink(name.c_str());
}

// RecordingSender keeps a copy of every package it is handed, even when fail makes Send report -1.
class RecordingSender : public PackageSender {
 public:
  int Send(const CBasePackage& package, const PeerAddress&) override {
    sent.emplace_back(package.Data(), package.Data() + package.Length());
    return fail ? -1 : int(package.Length());
  }
  std::vector<Bytes> sent;
  bool fail = false;
};

// Reply packages come from the shared pool. The tests give back only those that MatchReply refuses
// and leave matched ones with the tracker.
CBasePackage* Reply(uint32_t id, uint8_t count, uint8_t index, const std::string& payload) {
  CBasePackage* p = PackagePool::Instance().Take();
  p->BuildHeader(id, count, index, 0);
  p->Append(payload.data(), payload.size());
  return p;
}

// Send with kRegister makes the id pending, and Release removes it. A reply arriving after the
// release finds no request and is refused.
TEST(RequestTrackerTest, AFreedRequestNoLongerTakesReplies) {
  CUdpCommandAction tracker;
  RecordingSender sender;
  tracker.SetSender(&sender);
  UdpRequestContext* context = tracker.Acquire(kStateReady, 2);
  uint32_t id = tracker.NextRequestId();
  context->sendPackage->BuildHeader(id, 1, 0, 0);
  ASSERT_TRUE(tracker.Send(context, CUdpCommandAction::kSend | CUdpCommandAction::kRegister));
  EXPECT_EQ(1u, tracker.PendingCount());
  tracker.Release(context);
  EXPECT_EQ(0u, tracker.PendingCount());
  CBasePackage* late = Reply(id, 1, 0, "late");
  EXPECT_FALSE(tracker.MatchReply(late));
  PackagePool::Instance().Give(late);
}

// When the sender fails, Send returns false and the request is not left registered, so no later
// reply can match it.
TEST(RequestTrackerTest, FailedSendLeavesNothingRegistered) {
  CUdpCommandAction tracker;
  RecordingSender sender;
  sender.fail = true;
  tracker.SetSender(&sender);
  UdpRequestContext* context = tracker.Acquire(kStateReady, 2);
  context->sendPackage->BuildHeader(tracker.NextRequestId(), 1, 0, 0);
  EXPECT_FALSE(tracker.Send(context, CUdpCommandAction::kSend | CUdpCommandAction::kRegister));
  EXPECT_EQ(0u, tracker.PendingCount());
  tracker.Release(context);
}

TEST(RequestTrackerTest, RepliesFindTheirOwnRequestsByIdInAnyOrder) {
  CUdpCommandAction tracker;
  RecordingSender sender;
  tracker.SetSender(&sender);
  EXPECT_EQ(1u, tracker.NextRequestId());  // the first id of a process is 1
  UdpRequestContext* a = tracker.Acquire(kStateReady, 1);
  UdpRequestContext* b = tracker.Acquire(kStateReady, 1);
  // The ids are set by hand rather than taken from NextRequestId, so the replies can name them
  // directly.
  a->sendPackage->BuildHeader(10, 1, 0, 0);
  b->sendPackage->BuildHeader(11, 1, 0, 0);
  tracker.Send(a, 3);
  tracker.Send(b, 3);
  EXPECT_TRUE(tracker.MatchReply(Reply(11, 2, 1, "B2")));
  EXPECT_TRUE(tracker.MatchReply(Reply(10, 1, 0, "A")));
  // A duplicate of an index already taken still counts as matched, so it is consumed rather than
  // refused, but it does not add to the reply.
  EXPECT_TRUE(tracker.MatchReply(Reply(11, 2, 1, "B2")));  // duplicate, dropped
  EXPECT_TRUE(tracker.MatchReply(Reply(11, 2, 0, "B1")));
  CBasePackage* stray = Reply(99, 1, 0, "?");
  EXPECT_FALSE(tracker.MatchReply(stray));
  PackagePool::Instance().Give(stray);
  EXPECT_EQ(kStateComplete, tracker.UdpWaitRequest(a));
  EXPECT_EQ(kStateComplete, tracker.UdpWaitRequest(b));
  uint8_t out[16];
  EXPECT_EQ("A", std::string(reinterpret_cast<char*>(out), tracker.Join(a, out, sizeof out).bytes));
  // B's fragments arrived index 1 first, yet the join gives "B1B2", in index order.
  EXPECT_EQ("B1B2", std::string(reinterpret_cast<char*>(out), tracker.Join(b, out, sizeof out).bytes));
  tracker.Release(a);
  tracker.Release(b);
}

}  // namespace
}  // namespace udp
