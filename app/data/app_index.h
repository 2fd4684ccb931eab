// AppIndex: the app manager's records found by key and by package name in
// constant time. For each key, and for each package name with its ASCII
// letters folded (as the manager compares package names), it holds the
// first record in list order and how many records share it; so two
// packages whose keys collide, or whose names differ only in case, are
// found as a walk of the list would find them. Only when a record that
// shares its key or name with others leaves is the list walked, from that
// record on, for the next one.
//
// Each record is also found by its serial (app_record.h), so a page that
// reads the list a record at a time finds its very record in one step,
// however many share its key.
//
// The index holds positions in the manager's list (std::list iterators,
// which stay valid until their record is erased). Every change of the list
// goes through it: Append after push_back, Erase instead of erase, Rekeyed
// after a record's key changed in place.
//
// Threading: none of its own; the app manager uses it under its data lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data/app_record.h"

class AppIndex {
 public:
  using Records = std::list<std::unique_ptr<SAppInfo>>;
  using Position = Records::iterator;

  // The record at `at` was appended to `records` (after every other).
  void Append(Position at);
  // Erases the record at `at` from `records`, handing its places in the
  // index to the next records that share them.
  void Erase(Records& records, Position at);
  // The record at `at` had the key `old_key` and now has its own (its
  // package name stays the same once folded).
  void Rekeyed(Records& records, Position at, uint32_t old_key);
  void Clear();
  void Swap(AppIndex& other);

  // The first record with the key / with the package name (ASCII letters
  // folded), if any.
  std::optional<Position> Find(uint32_t key) const;
  // The last record with the key in list order: the first when no other
  // record shares the key, else found by a walk back from the end of
  // `records` (one step per record after it).
  std::optional<Position> FindLast(Records& records, uint32_t key) const;
  std::optional<Position> FindByPackage(const std::u16string& package) const;
  // The record with the serial, if any.
  std::optional<Position> FindSerial(uint32_t serial) const;

  // The name a package is found by: its narrow text with ASCII letters lowered.
  static std::string FoldedPackage(const std::u16string& package);

 private:
  struct Entry {
    Position first;
    size_t count = 0;
  };
  template <typename Key, typename Same>
  static void Drop(std::unordered_map<Key, Entry>& map, const Key& key, const Records& records, Position at,
                   Same same);

  std::unordered_map<uint32_t, Entry> by_key_;
  std::unordered_map<std::string, Entry> by_package_;
  std::unordered_map<uint32_t, Position> by_serial_;
};
