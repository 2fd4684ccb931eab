#include "qenui/core/ZipReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "qenui/core/UIResource.h"

namespace DuiLib {
namespace {

struct Member {
  std::string name;
  std::string data;
  bool deflate;
};

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Set16(std::string* zip, size_t at, uint32_t v) {
  (*zip)[at] = static_cast<char>(v & 0xFF);
  (*zip)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Set32(std::string* zip, size_t at, uint32_t v) {
  Set16(zip, at, v & 0xFFFF);
  Set16(zip, at + 2, v >> 16);
}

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
  std::string zip, directory;
  for (const Member& m : members) {
    const std::string body = m.deflate ? RawDeflate(m.data) : m.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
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
  const uint32_t directoryOffset = static_cast<uint32_t>(zip.size());
  zip += directory;
  Put32(&zip, 0x06054b50);
  Put16(&zip, 0); Put16(&zip, 0);
  Put16(&zip, static_cast<uint32_t>(members.size())); Put16(&zip, static_cast<uint32_t>(members.size()));
  Put32(&zip, static_cast<uint32_t>(directory.size())); Put32(&zip, directoryOffset);
  Put16(&zip, static_cast<uint32_t>(comment.size()));
  return zip + comment;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

const std::vector<Member> kMembers = {
    {"wnd_xml/main.xml", "<Window size=\"10,10\"><Label text=\"\xE5\x9B\xBE\"/></Window>", true},
    {"png/", "", false},
    {"png/raw.bin", std::string("\x89PNG\0\x01\x02", 7), false},
    {"empty.txt", "", true},
    {"big.txt", std::string(100000, 'x') + "end", true},
};

TEST(ZipReader, ReadsWhatWritersWrite) {
  for (const std::string& comment : {std::string(), std::string("a comment holding PK\x05\x06 in it")}) {
    const std::string zip = MakeZip(kMembers, comment);
    ZipDirectory d = ReadZipDirectory(Bytes(zip), zip.size());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.entries.size(), kMembers.size());
    for (size_t i = 0; i < kMembers.size(); ++i) {
      EXPECT_EQ(d.entries[i].name, kMembers[i].name);
      ZipEntryBytes b = ReadZipEntry(Bytes(zip), zip.size(), d.entries[i], 1u << 20);
      ASSERT_TRUE(b.ok) << kMembers[i].name << ": " << b.error;
      EXPECT_EQ(b.bytes, kMembers[i].data) << kMembers[i].name;
    }
  }
}

TEST(ZipReader, ReadsEveryEntryOfTheLinkedSkin) {
  // Written by the build's archiver, with data descriptors after each entry.
  const void* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(GetEmbeddedSkin(&data, &size));
  const auto* bytes = static_cast<const unsigned char*>(data);
  ZipDirectory d = ReadZipDirectory(bytes, size);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_FALSE(d.entries.empty());
  for (const ZipEntry& e : d.entries) {
    ZipEntryBytes b = ReadZipEntry(bytes, size, e, 1u << 28);
    EXPECT_TRUE(b.ok) << e.name << ": " << b.error;
    EXPECT_EQ(b.bytes.size(), e.size);
  }
}

// Offsets in MakeZip's layout of kMembers[0] alone.
std::string OneMember() { return MakeZip({kMembers[0]}); }
size_t EndRecord(const std::string& zip) { return zip.size() - 22; }
size_t DirectoryRecord(const std::string& zip) { return EndRecord(zip) - 46 - kMembers[0].name.size(); }

TEST(ZipReader, RefusesDamagedDirectories) {
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"empty", [](std::string* z) { z->clear(); }, "too short"},
      {"not a zip", [](std::string* z) { *z = std::string(200, 'j'); }, "no end of central directory"},
      {"cut short", [](std::string* z) { z->resize(z->size() - 5); }, "no end of central directory"},
      {"comment past the end", [](std::string* z) { Set16(z, EndRecord(*z) + 20, 9); }, "no end of central directory"},
      {"directory past the end", [](std::string* z) { Set32(z, EndRecord(*z) + 16, 0x7FFFFFF0); }, "outside"},
      {"directory size past the end", [](std::string* z) { Set32(z, EndRecord(*z) + 12, 0x7FFFFFF0); }, "outside"},
      {"more entries than records", [](std::string* z) { Set16(z, EndRecord(*z) + 8, 3); Set16(z, EndRecord(*z) + 10, 3); },
       "damaged"},
      {"record signature", [](std::string* z) { (*z)[DirectoryRecord(*z)] = 'X'; }, "damaged"},
      {"name past the directory", [](std::string* z) { Set16(z, DirectoryRecord(*z) + 28, 0xFFFF); }, "runs past"},
      {"zip64 end record", [](std::string* z) { Set32(z, EndRecord(*z) + 16, 0xFFFFFFFF); }, "zip64"},
      {"zip64 entry", [](std::string* z) { Set32(z, DirectoryRecord(*z) + 24, 0xFFFFFFFF); }, "zip64"},
      {"split archive", [](std::string* z) { Set16(z, EndRecord(*z) + 4, 1); }, "split"},
  };
  for (const Case& c : cases) {
    std::string zip = OneMember();
    c.damage(&zip);
    ZipDirectory d = ReadZipDirectory(Bytes(zip), zip.size());
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_NE(d.error.find(c.error), std::string::npos) << c.what << ": " << d.error;
  }
  EXPECT_FALSE(ReadZipDirectory(nullptr, 100).ok);
}

TEST(ZipReader, RefusesDamagedEntries) {
  struct Case {
    const char* what;
    std::function<void(ZipEntry*)> lie;
    std::function<void(std::string*)> damage;
    uint32_t maxSize;
    const char* error;
  };
  const auto none = [](std::string*) {};
  const auto truth = [](ZipEntry*) {};
  const Case cases[] = {
      {"local header elsewhere", [](ZipEntry* e) { e->localHeaderOffset = 5; }, none, 1u << 20, "local header"},
      {"local header past the end", [](ZipEntry* e) { e->localHeaderOffset = 0x7FFFFFF0; }, none, 1u << 20,
       "local header"},
      {"data past the end", [](ZipEntry* e) { e->compressedSize = 0x7FFFFFF0; }, none, 1u << 20, "outside"},
      {"extra field past the end", truth, [](std::string* z) { Set16(z, 28, 0xFFFF); }, 1u << 20, "outside"},
      {"shorter than inflated", [](ZipEntry* e) { e->size -= 1; }, none, 1u << 20, "damaged compressed data"},
      {"longer than inflated", [](ZipEntry* e) { e->size += 1; }, none, 1u << 20, "damaged compressed data"},
      {"compressed data cut", [](ZipEntry* e) { e->compressedSize -= 4; }, none, 1u << 20, "damaged compressed data"},
      {"wrong CRC", [](ZipEntry* e) { e->crc ^= 1; }, none, 1u << 20, "CRC"},
      {"garbled data", truth, [](std::string* z) { (*z)[30 + kMembers[0].name.size() + 4 + 3] ^= 0x55; }, 1u << 20,
       ""},
      {"unknown method", [](ZipEntry* e) { e->method = 12; }, none, 1u << 20, "method 12"},
      {"encrypted", [](ZipEntry* e) { e->flags |= 1; }, none, 1u << 20, "encrypted"},
      {"over the caller's limit", truth, none, 10, "too large"},
      {"stored with two sizes", [](ZipEntry* e) { e->method = 0; }, none, 1u << 20, "two sizes"},
  };
  for (const Case& c : cases) {
    std::string zip = OneMember();
    ZipDirectory d = ReadZipDirectory(Bytes(zip), zip.size());
    ASSERT_TRUE(d.ok) << d.error;
    ZipEntry entry = d.entries[0];
    c.lie(&entry);
    c.damage(&zip);
    ZipEntryBytes b = ReadZipEntry(Bytes(zip), zip.size(), entry, c.maxSize);
    EXPECT_FALSE(b.ok) << c.what;
    EXPECT_NE(b.error.find(c.error), std::string::npos) << c.what << ": " << b.error;
  }
}

}  // namespace
}  // namespace DuiLib
