/*
 * Builds zip archives in memory, byte by byte, and checks that CZipMemoryReader opens them and
 * reads back each member's data. MakeZip writes each member's local header and data, then the
 * central directory, then the end record; the damage cases patch single fields of that layout at
 * fixed offsets. A separate test reads every entry of the skin linked into the build. Stored and
 * deflated members, empty members, a directory entry, an archive comment and a caller's size limit
 * are all covered.
 */
#include "qenui/core/ZipReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "qenui/core/UIResource.h"

namespace DuiLib {
namespace {

// One archive member: `data` is the uncompressed content, and `deflate` selects method 8 (raw
// deflate) instead of method 0 (stored).
struct Member {
  std::string name;
  std::string data;
  bool deflate;
};

// Writes v as two little-endian bytes, the byte order of every zip integer field.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Overwrites two bytes already in the archive at `at`. The damage cases use it to corrupt one
// field in place.
void Set16(std::string* zip, size_t at, uint32_t v) {
  (*zip)[at] = static_cast<char>(v & 0xFF);
  (*zip)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Set32(std::string* zip, size_t at, uint32_t v) {
  Set16(zip, at, v & 0xFFFF);
  Set16(zip, at + 2, v >> 16);
}

// Negative window bits ask zlib for raw deflate with no zlib header or trailer, as zip method 8
// requires. Sizing the buffer from deflateBound lets the single Z_FINISH call hold the whole
// stream.
std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A zip as writers lay it out: local headers with the data, the central
// directory, the end record with `comment`.
std::string MakeZip(const std::vector<Member>& members, const std::string& comment = "") {
  // `directory` gathers the central records while `zip` gets the local headers. It is appended
  // only after the last member, so each record's offset points back into `zip`.
  std::string zip, directory;
  for (const Member& m : members) {
    const std::string body = m.deflate ? RawDeflate(m.data) : m.data;
    // The CRC is always taken over the uncompressed data, even for deflated members.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    // Recorded before the local header is written, so it is the offset the central record stores
    // at its field 42.
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    Put32(&zip, 0x04034b50);
    Put16(&zip, 20); Put16(&zip, 0); Put16(&zip, m.deflate ? 8 : 0); Put32(&zip, 0);
    Put32(&zip, crc); Put32(&zip, static_cast<uint32_t>(body.size())); Put32(&zip, static_cast<uint32_t>(m.data.size()));
    Put16(&zip, static_cast<uint32_t>(m.name.size())); Put16(&zip, 4);
    zip += m.name;
    zip += std::string("\xFE\xCA\0\0", 4);  // an extra field the reader must step over
    zip += body;
    Put32(&directory, 0x02014b50);
    Put16(&directory, 20); Put16(&directory, 20); Put16(&directory, 0); Put16(&directory, m.deflate ? 8 : 0);
    Put32(&directory, 0);
    Put32(&directory, crc); Put32(&directory, static_cast<uint32_t>(body.size()));
    Put32(&directory, static_cast<uint32_t>(m.data.size()));
    Put16(&directory, static_cast<uint32_t>(m.name.size())); Put16(&directory, 0); Put16(&directory, 0);
    Put16(&directory, 0); Put16(&directory, 0); Put32(&directory, 0); Put32(&directory, offset);
    directory += m.name;
  }
  // For this layout, the central directory starts right after the last member's data.
  const uint32_t directoryOffset = static_cast<uint32_t>(zip.size());
  zip += directory;
  Put32(&zip, 0x06054b50);
  Put16(&zip, 0); Put16(&zip, 0);
  Put16(&zip, static_cast<uint32_t>(members.size())); Put16(&zip, static_cast<uint32_t>(members.size()));
  Put32(&zip, static_cast<uint32_t>(directory.size())); Put32(&zip, directoryOffset);
  Put16(&zip, static_cast<uint32_t>(comment.size()));
  return zip + comment;
}

// Views the archive string as the unsigned bytes that Open takes.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Covers a deflated document, a directory name with no data, stored binary data holding a zero
// byte, an empty deflated member, and a large member that deflates far below its 100003 bytes.
const std::vector<Member> kMembers = {
    {"wnd_xml/main.xml", "<Window size=\"10,10\"><Label text=\"\xE5\x9B\xBE\"/></Window>", true},
    {"png/", "", false},
    {"png/raw.bin", std::string("\x89PNG\0\x01\x02", 7), false},
    {"empty.txt", "", true},
    {"big.txt", std::string(100000, 'x') + "end", true},
};

TEST(ZipMemoryReader, ReadsWhatWritersWrite) {
  // With a comment after it, the end record is no longer the archive's last 22 bytes.
  for (const std::string& comment : {std::string(), std::string("an archive comment")}) {
    const std::string zip = MakeZip(kMembers, comment);
    std::string error;
    auto reader = CZipMemoryReader::Open(Bytes(zip), zip.size(), &error);
    ASSERT_NE(reader, nullptr) << error << " (comment: " << comment.size() << " bytes)";
    ASSERT_EQ(reader->Names().size(), kMembers.size());
    for (size_t i = 0; i < kMembers.size(); ++i) {
      EXPECT_EQ(reader->Names()[i], kMembers[i].name);
      std::string bytes;
      // The 1 MiB limit is well above the largest member (100003 bytes), so no read here hits it.
      ASSERT_TRUE(reader->Read(i, 1u << 20, &bytes, &error)) << kMembers[i].name << ": " << error;
      EXPECT_EQ(bytes, kMembers[i].data) << kMembers[i].name;
    }
  }
}

TEST(ZipMemoryReader, ReadsEveryEntryOfTheLinkedSkin) {
  // Written by the build's archiver, with data descriptors after each entry.
  const void* data = nullptr;
  size_t size = 0;
  // This archive may use layouts that MakeZip never writes, so it is checked separately.
  ASSERT_TRUE(GetEmbeddedSkin(&data, &size));
  std::string error;
  auto reader = CZipMemoryReader::Open(static_cast<const unsigned char*>(data), size, &error);
  ASSERT_NE(reader, nullptr) << error;
  ASSERT_FALSE(reader->Names().empty());
  for (size_t i = 0; i < reader->Names().size(); ++i) {
    std::string bytes;
    EXPECT_TRUE(reader->Read(i, 1u << 28, &bytes, &error)) << reader->Names()[i] << ": " << error;
  }
}

// Offsets in MakeZip's layout of kMembers[0] alone.
std::string OneMember() { return MakeZip({kMembers[0]}); }
// The end record is 22 bytes when there is no comment, and OneMember adds none.
size_t EndRecord(const std::string& zip) { return zip.size() - 22; }
// A central record is 46 fixed bytes plus the name. From it, dir(8) is the flags, dir(10) the
// method, dir(16) the CRC, dir(20) the compressed size, dir(24) the uncompressed size and dir(42)
// the local header's offset.
size_t DirectoryRecord(const std::string& zip) { return EndRecord(zip) - 46 - kMembers[0].name.size(); }

// Each case corrupts a one-member archive and states whether Open or Read must refuse it. The CRC,
// size and offset damage touches only the central record, so the local header still holds the true
// values. For the unknown method, offset 8 of the local header is patched as well, so both records
// agree on method 12.
TEST(ZipMemoryReader, RefusesDamagedArchivesAndEntries) {
  enum Stage { kOpen, kRead };
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    Stage fails;
    const char* error;  // part of the error text ("" for any)
    uint64_t maxSize;
  };
  // Returns a function that gives the offset of a central-record field within the damaged archive.
  const auto dir = [](size_t field) { return [field](std::string* z) { return DirectoryRecord(*z) + field; }; };
  const Case cases[] = {
      {"empty", [](std::string* z) { z->clear(); }, kOpen, "", 1u << 20},
      {"not a zip", [](std::string* z) { *z = std::string(200, 'j'); }, kOpen, "", 1u << 20},
      {"cut short", [](std::string* z) { z->resize(z->size() - 5); }, kOpen, "", 1u << 20},
      {"directory past the end", [](std::string* z) { Set32(z, EndRecord(*z) + 16, 0x7FFFFFF0); }, kOpen, "",
       1u << 20},
      {"record signature", [](std::string* z) { (*z)[DirectoryRecord(*z)] = 'X'; }, kOpen, "", 1u << 20},
      {"wrong CRC", [&](std::string* z) { Set32(z, dir(16)(z), 0x12345678); }, kRead, "", 1u << 20},
      {"garbled data", [](std::string* z) { (*z)[30 + kMembers[0].name.size() + 4 + 3] ^= 0x55; }, kRead, "",
       1u << 20},
      {"shorter than inflated", [&](std::string* z) { Set32(z, dir(24)(z), 10); }, kRead, "", 1u << 20},
      {"longer than inflated", [&](std::string* z) { Set32(z, dir(24)(z), 5000); }, kRead, "", 1u << 20},
      {"compressed data cut", [&](std::string* z) { Set32(z, dir(20)(z), 4); }, kRead, "", 1u << 20},
      {"local header elsewhere", [&](std::string* z) { Set32(z, dir(42)(z), 5); }, kRead, "", 1u << 20},
      {"local header past the end", [&](std::string* z) { Set32(z, dir(42)(z), 0x7FFFFFF0); }, kRead, "",
       1u << 20},
      {"unknown method", [&](std::string* z) { Set16(z, dir(10)(z), 12); Set16(z, 8, 12); }, kRead, "", 1u << 20},
      {"encrypted", [&](std::string* z) { Set16(z, dir(8)(z), 1); }, kRead, "encrypted", 1u << 20},
      {"over the caller's limit", [](std::string*) {}, kRead, "too large", 10},
  };
  for (const Case& c : cases) {
    std::string zip = OneMember();
    c.damage(&zip);
    std::string error, bytes;
    auto reader = CZipMemoryReader::Open(Bytes(zip), zip.size(), &error);
    // Open must refuse the archive and explain why.
    if (c.fails == kOpen) {
      EXPECT_EQ(reader, nullptr) << c.what;
      EXPECT_FALSE(error.empty()) << c.what;
      continue;
    }
    // Read cases: the archive must still open and list its one member, and only Read may fail.
    ASSERT_NE(reader, nullptr) << c.what << ": " << error;
    ASSERT_EQ(reader->Names().size(), 1u) << c.what;
    EXPECT_FALSE(reader->Read(0, c.maxSize, &bytes, &error)) << c.what;
    // error.find("") is 0, never npos, so an empty expected text accepts any error message.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  // A null pointer with a nonzero size must be refused at Open.
  EXPECT_EQ(CZipMemoryReader::Open(nullptr, 100, &error), nullptr);
}

}  // namespace
}  // namespace DuiLib
