/*
 * Keeps AppIndex's three maps in step with the manager's record list. By key and by folded package
 * name, each entry holds the first position in list order and a count of the records sharing it;
 * by serial maps straight to one position. Append raises counts, while Erase and Rekeyed go
 * through Drop, which hands a leading entry to the next sharer. Every change to the list must pass
 * through these methods so that no stored iterator points at an erased record.
 */
#include "app/data/app_index.h"

#include <utility>

#include "foundation/base/code_page.h"

// Only A-Z are lowered after WStringToAnsi, so other letters keep their case; u"Com.Foo" folds to
// "com.foo".
std::string AppIndex::FoldedPackage(const std::u16string& package) {
  std::string name = WStringToAnsi(package);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

void AppIndex::Append(Position at) {
  // Appended last: a record already there with the same key or name stays first.
  auto key = by_key_.try_emplace((*at)->key, Entry{at, 0}).first;
  ++key->second.count;
  auto package = by_package_.try_emplace(FoldedPackage((*at)->package_name), Entry{at, 0}).first;
  ++package->second.count;
  // Assignment overwrites any older position held under the same serial.
  by_serial_[(*at)->serial] = at;
}

template <typename Key, typename Same>
void AppIndex::Drop(std::unordered_map<Key, Entry>& map, const Key& key, const Records& records, Position at,
                    Same same) {
  auto it = map.find(key);
  if (it == map.end()) return;
  Entry& entry = it->second;
  // The last sharer is leaving, so the entry goes too.
  if (--entry.count == 0) {
    map.erase(it);
    return;
  }
  // A record that does not lead changes only the count.
  if (entry.first != at) return;
  // The others that share it come after this one: the next of them leads.
  for (Position next = std::next(at); next != records.end(); ++next) {
    if (same(**next)) {
      entry.first = next;
      return;
    }
  }
}

void AppIndex::Erase(Records& records, Position at) {
  const uint32_t key = (*at)->key;
  const std::string package = FoldedPackage((*at)->package_name);
  Drop(by_key_, key, records, at, [key](const SAppInfo& r) { return r.key == key; });
  Drop(by_package_, package, records, at,
       [&package](const SAppInfo& r) { return FoldedPackage(r.package_name) == package; });
  const auto serial = by_serial_.find((*at)->serial);
  // Removed only if it still points here, so another record mapped to the same serial keeps its
  // mapping.
  if (serial != by_serial_.end() && serial->second == at) by_serial_.erase(serial);
  // The list erase comes last because Drop's walk starts from `at` and needs it valid.
  records.erase(at);
}

void AppIndex::Rekeyed(Records& records, Position at, uint32_t old_key) {
  const uint32_t key = (*at)->key;
  if (key == old_key) return;
  // by_package_ is left alone, so the folded package name must be unchanged.
  Drop(by_key_, old_key, records, at, [old_key](const SAppInfo& r) { return r.key == old_key; });
  auto [it, fresh] = by_key_.try_emplace(key, Entry{at, 0});
  ++it->second.count;
  // Fresh means no other record had this key, so `at` leads with a count of 1.
  if (fresh) return;
  // Another record has the new key already: the earlier of the two leads.
  for (auto walk = records.begin(); walk != records.end(); ++walk) {
    if ((*walk)->key == key) {
      it->second.first = walk;
      return;
    }
  }
}

// Only the index is emptied; the caller clears the list itself.
void AppIndex::Clear() {
  by_key_.clear();
  by_package_.clear();
  by_serial_.clear();
}

void AppIndex::Swap(AppIndex& other) {
  by_key_.swap(other.by_key_);
  by_package_.swap(other.by_package_);
  by_serial_.swap(other.by_serial_);
}

std::optional<AppIndex::Position> AppIndex::Find(uint32_t key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  return it->second.first;
}

std::optional<AppIndex::Position> AppIndex::FindLast(Records& records, uint32_t key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  // With a single sharer the first is also the last, so no walk is needed.
  if (it->second.count == 1) return it->second.first;
  // For three records with key 5 at list positions 2, 4 and 9, the walk back returns the one at 9
  // after checking only the records after it.
  for (Position at = records.end(); at != records.begin();) {
    --at;
    if ((*at)->key == key) return at;
  }
  return std::nullopt;
}

std::optional<AppIndex::Position> AppIndex::FindSerial(uint32_t serial) const {
  auto it = by_serial_.find(serial);
  if (it == by_serial_.end()) return std::nullopt;
  return it->second;
}

std::optional<AppIndex::Position> AppIndex::FindByPackage(const std::u16string& package) const {
  auto it = by_package_.find(FoldedPackage(package));
  if (it == by_package_.end()) return std::nullopt;
  return it->second.first;
}
