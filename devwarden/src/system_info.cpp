/*
 * Reads the computer's system and enclosure identity from the firmware tables. GetSmbiosSystemInfo
 * picks the root folder, which an environment variable can redirect. ReadSmbiosSystemInfo first
 * parses the raw DMI table with ParseSmbiosTable, using the first type 1 and the first type 3
 * structure. When the table is missing, empty or holds neither structure, it reads the per-field
 * files under /sys/class/dmi/id instead. IsLaptopByAcAdapter separately scans the power-supply
 * folder for a mains supply.
 */
#include "system_info.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace devwarden {

namespace {

constexpr uint8_t kTypeSystem = 1;
constexpr uint8_t kTypeEnclosure = 3;
// A formatted length below these four header bytes ends the table walk as malformed.
constexpr size_t kHeaderLength = 4;  // type, formatted length, handle

// One structure of the table: its formatted area and its string set.
struct Structure {
  const uint8_t* data = nullptr;
  size_t formatted = 0;       // formatted length
  const uint8_t* strings = nullptr;
  size_t strings_size = 0;    // up to, not including, the closing double zero
};

// The byte at `offset` of the formatted area; false when the structure is
// too short to hold it.
bool FieldByte(const Structure& s, size_t offset, uint8_t* value) {
  // Offsets count from the start of the structure, header included, so offset 4 is the first byte
  // after the header.
  if (!s.data || offset >= s.formatted) return false;
  *value = s.data[offset];
  return true;
}

// The string whose number stands at `offset` of the formatted area.
std::string StringField(const Structure& s, size_t offset) {
  uint8_t number = 0;
  // String numbers start at 1, and 0 means the field has no string. For example, with strings
  // "A\0BC" and number 2, the walk skips "A" and returns "BC". A number past the last string gives
  // an empty text.
  if (!FieldByte(s, offset, &number) || number == 0) return std::string();
  size_t pos = 0;
  for (uint8_t n = 1; pos < s.strings_size; ++n) {
    size_t end = pos;
    while (end < s.strings_size && s.strings[end]) ++end;
    if (n == number) return std::string(reinterpret_cast<const char*>(s.strings + pos), end - pos);
    pos = end + 1;
  }
  return std::string();
}

std::string ReadLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  // Only the first line is read, without its newline. A missing file gives an empty text.
  if (f) std::getline(f, line);
  return line;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // Returns false only when the file cannot be opened or the stream breaks. An empty file returns
  // true with no bytes.
  return !f.bad();
}

// Chassis types 10 and 14 count as notebooks, and every other value, including 0, counts as a
// desktop.
std::string ChassisKind(int chassis_type) { return chassis_type == 10 || chassis_type == 14 ? "NoteBook" : "Desktop"; }

std::string Join(const std::string& root, const char* path) {
  // For example, root "/" with "/sys/x" gives "/sys/x", root "/tmp/r" gives "/tmp/r/sys/x", and
  // root "/tmp/r/" drops the path's own leading slash.
  return root.empty() || root.back() != '/' ? root + path : root + (path + 1);
}

}  // namespace

SmbiosSystemInfo ParseSmbiosTable(const uint8_t* data, size_t size, bool* found) {
  Structure system, enclosure;
  size_t offset = 0;
  while (data && offset + 2 <= size) {
    const uint8_t type = data[offset];
    const size_t formatted = data[offset + 1];
    // Requiring room past the formatted area ensures the string set that follows can hold its
    // double zero.
    if (formatted < kHeaderLength || formatted >= size - offset) break;  // malformed, or no room for strings
    // The string set ends at the first double zero after the formatted area.
    size_t end = offset + formatted;
    while (end + 1 < size && !(data[end] == 0 && data[end + 1] == 0)) ++end;
    // A structure with no closing double zero ends the walk, and every structure found so far is
    // kept.
    if (end + 1 >= size) break;
    // For example, formatted length 0x1B followed by "Acme\0\0" gives strings_size 4, and the next
    // structure starts at offset 0x21.
    Structure s{data + offset, formatted, data + offset + formatted, end - (offset + formatted)};
    // Only the first structure of each type is used, and later duplicates are skipped.
    if (type == kTypeSystem && !system.data) system = s;
    if (type == kTypeEnclosure && !enclosure.data) enclosure = s;
    offset = end + 2;  // on past the end-of-table structure too, to the end of the data
  }
  SmbiosSystemInfo info;
  if (system.data) {
    info.manufacturer = StringField(system, 4);
    info.product_name = StringField(system, 5);
    info.version = StringField(system, 6);
    info.serial_number = StringField(system, 7);
    info.sku_number = StringField(system, 25);
  }
  if (enclosure.data) {
    uint8_t chassis = 0;
    if (FieldByte(enclosure, 5, &chassis)) info.chassis_kind = ChassisKind(chassis);
    info.enclosure_manufacturer = StringField(enclosure, 4);
    info.enclosure_version = StringField(enclosure, 6);
    info.enclosure_serial = StringField(enclosure, 7);
    info.enclosure_asset_tag = StringField(enclosure, 8);
  }
  // found is true when either structure was present, even if all of its strings are empty.
  if (found) *found = system.data || enclosure.data;
  return info;
}

bool ReadSmbiosSystemInfo(const std::string& root, SmbiosSystemInfo* info) {
  if (!info) return false;
  std::vector<uint8_t> table;
  if (ReadFile(Join(root, "/sys/firmware/dmi/tables/DMI"), &table) && !table.empty()) {
    bool found = false;
    SmbiosSystemInfo parsed = ParseSmbiosTable(table.data(), table.size(), &found);
    if (found) {
      *info = parsed;
      return true;
    }
  }
  const std::string dir = Join(root, "/sys/class/dmi/id/");
  std::ifstream probe(dir + "sys_vendor");
  // Without sys_vendor, neither source is available, and the caller's record is left untouched.
  if (!probe) return false;
  info->manufacturer = ReadLine(dir + "sys_vendor");
  info->product_name = ReadLine(dir + "product_name");
  info->version = ReadLine(dir + "product_version");
  info->serial_number = ReadLine(dir + "product_serial");
  info->sku_number = ReadLine(dir + "product_sku");
  const std::string chassis = ReadLine(dir + "chassis_type");
  // atoi turns unreadable text into 0, which becomes "Desktop". Only a missing or empty file
  // leaves chassis_kind empty.
  info->chassis_kind = chassis.empty() ? std::string() : ChassisKind(std::atoi(chassis.c_str()));
  info->enclosure_manufacturer = ReadLine(dir + "chassis_vendor");
  info->enclosure_version = ReadLine(dir + "chassis_version");
  info->enclosure_serial = ReadLine(dir + "chassis_serial");
  info->enclosure_asset_tag = ReadLine(dir + "chassis_asset_tag");
  return true;
}

bool GetSmbiosSystemInfo(SmbiosSystemInfo* info) {
  const char* over = std::getenv("PHONEDECK_FIRMWARE_ROOT");
  // An empty variable counts as unset, so the real root "/" is used.
  return ReadSmbiosSystemInfo(over && *over ? over : "/", info);
}

// Returns 0 when the folder cannot be opened, 2 when any entry's type file reads "Mains", and
// otherwise 1. Entries whose names start with a dot are skipped.
int IsLaptopByAcAdapter() {
  const char* over = std::getenv("PHONEDECK_POWER_SUPPLY_DIR");
  const std::string dir = over && *over ? over : "/sys/class/power_supply";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int result = 1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (ReadLine(dir + "/" + e->d_name + "/type") == "Mains") result = 2;
  }
  ::closedir(d);
  return result;
}

}  // namespace devwarden
