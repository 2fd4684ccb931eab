// RecordsToCome: what the rows of a keyed fill (CListUIEx::FillKeyedInSlices)
// are built from, for a list that reads its manager's records a record at a
// time instead of holding a copy of the whole list: the records' keys in
// order (record_key.h), and the source a row reads its record from when its
// turn comes: the record as the manager has it then, or none once it is
// gone, and the row never comes. What reaches a row still to come changes
// what it will be built from: a record updated meanwhile is built instead
// of what the source would give, and records placed among the rows to come
// are items of their own after the keys.
//
// FillFromSource starts such a fill and hands back its records, shared with
// the fill and gone with it (a list that updates or places rows to come
// keeps a weak reference).
//
// Threading: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/data/record_key.h"
#include "ui/controls/list_ui_ex.h"
#include "ui/pages/page_phone.h"

template <typename Record>
class RecordsToCome {
 public:
  // The record of a key as its manager has it now; none once it is gone.
  using Source = std::function<std::optional<Record>(const RecordKey& key)>;

  RecordsToCome(std::vector<RecordKey> keys, Source source) : keys_(std::move(keys)), source_(std::move(source)) {}

  // The user data of the keyed rows, in order: each record's id.
  std::vector<std::u16string> RowData() const {
    std::vector<std::u16string> data;
    data.reserve(keys_.size());
    for (const RecordKey& key : keys_) data.push_back(DecimalText(key.id));
    return data;
  }

  // The record the row of `item` is built from, now that it is built; none
  // when it is gone (or no such item is to come).
  std::optional<Record> Take(int item) {
    const size_t at = static_cast<size_t>(item);
    if (item < 0) return std::nullopt;
    if (at >= keys_.size()) {
      if (at - keys_.size() < placed_.size()) return std::move(placed_[at - keys_.size()]);
      return std::nullopt;
    }
    const auto updated = updated_.find(item);
    if (updated == updated_.end()) return source_ ? source_(keys_[at]) : std::nullopt;
    std::optional<Record> record = std::move(updated->second);
    updated_.erase(updated);
    return record;
  }

  // The row of `item`, still to come, is built from `record`; false when
  // there is no such item.
  bool Update(int item, Record record) {
    const size_t at = static_cast<size_t>(item);
    if (item < 0) return false;
    if (at < keys_.size()) {
      updated_[item] = std::move(record);
    } else if (at - keys_.size() < placed_.size()) {
      placed_[at - keys_.size()] = std::move(record);
    } else {
      return false;
    }
    return true;
  }

  // A record placed among the rows to come: the item its row is built as.
  int Place(Record record) {
    placed_.push_back(std::move(record));
    return static_cast<int>(keys_.size() + placed_.size()) - 1;
  }
  // The record placed last leaves again (its row could not be placed).
  void Unplace() {
    if (!placed_.empty()) placed_.pop_back();
  }

 private:
  std::vector<RecordKey> keys_;
  Source source_;
  std::unordered_map<int, Record> updated_;  // items of keys_ given their records before their turn
  std::vector<Record> placed_;
};

// Fills `list` with a row per key, in order, a slice at a time: each row
// reads its record from `source` as it is built, and add_row(record) appends
// it; a key whose record is gone by then gets no row.
template <typename Record, typename AddRow>
std::shared_ptr<RecordsToCome<Record>> FillFromSource(CListUIEx& list, std::vector<RecordKey> keys,
                                                       typename RecordsToCome<Record>::Source source,
                                                       AddRow add_row) {
  auto to_come = std::make_shared<RecordsToCome<Record>>(std::move(keys), std::move(source));
  list.FillKeyedInSlices(to_come->RowData(), [to_come, add_row](int item) {
    if (std::optional<Record> record = to_come->Take(item)) add_row(*record);
  });
  return to_come;
}
