/*
 * Keeps contact records in an order-statistics red-black tree of entries, ordered by a copied sort
 * key and then a sequence number, next to hash maps from id to the entries that own the records
 * and from serial to entry. Add, Remove and Resort keep the tree and both maps in step. steps_
 * counts comparisons, index lookups and visits.
 */
#include "app/data/sorted_contacts.h"

#include <utility>

namespace {

// CompareContacts of two sort keys.
bool KeyLess(const std::u16string& initial_a, const std::u16string& name_a, const std::u16string& initial_b,
             const std::u16string& name_b) {
  if (initial_a == initial_b) return name_a < name_b;
  return initial_a < initial_b;
}

}  // namespace

bool SortedContacts::EntryLess::operator()(const Entry* a, const Entry* b) const {
  ++*steps;
  if (KeyLess(a->initial, a->name, b->initial, b->name)) return true;
  if (KeyLess(b->initial, b->name, a->initial, a->name)) return false;
  // Seqs are unique, so no two entries are equivalent; the tree is a set and would otherwise drop
  // an insert equal to an entry already there.
  return a->seq < b->seq;
}

SortedContacts::SortedContacts() : order_(EntryLess{&steps_}) {}

SortedContacts::~SortedContacts() { Clear(); }

void SortedContacts::Assign(std::vector<std::unique_ptr<ContactRecord>> records) {
  Clear();
  // The seq of each record is its place in `records`: the tree's order is
  // then the order a stable sort gives.
  int64_t seq = 0;
  for (auto& record : records)
    if (record != nullptr) Add(std::move(record), seq++);
  // Three records get seqs 0, 1 and 2, and highest_seq_ becomes 3, so the next Insert gets 4,
  // after all of them.
  highest_seq_ = seq;
}

void SortedContacts::Clear() {
  order_.clear();  // before the entries it points at
  by_serial_.clear();
  by_id_.clear();
  lowest_seq_ = 0;
  highest_seq_ = 0;
}

ContactRecord* SortedContacts::Find(int32_t id) {
  Entry* entry = First(id);
  return entry == nullptr ? nullptr : entry->record.get();
}

std::optional<size_t> SortedContacts::PlaceOf(int32_t id) {
  const Entry* entry = First(id);
  if (entry == nullptr) return std::nullopt;
  // order_of_key counts the entries ordered before this one, which is its zero-based place.
  return order_.order_of_key(entry);
}

size_t SortedContacts::Insert(std::unique_ptr<ContactRecord> record) {
  if (record == nullptr) return 0;
  const Entry* entry = Add(std::move(record), ++highest_seq_);
  return order_.order_of_key(entry);
}

void SortedContacts::Resort(int32_t id) {
  Entry* entry = First(id);
  if (entry == nullptr) return;
  const ContactRecord& now = *entry->record;
  // The record's new key is compared with the entry's copy; if neither is less, the key is
  // unchanged and the entry stays where it is.
  const bool moves_up = KeyLess(now.initial, now.name, entry->initial, entry->name);
  const bool moves_down = KeyLess(entry->initial, entry->name, now.initial, now.name);
  if (!moves_up && !moves_down) return;
  order_.erase(entry);  // under the key it was placed by
  // The records equal to its new key lie all after it (it moves down) or all
  // before it (it moves up): a stable sort puts it before the first of them
  // or after the last.
  entry->seq = moves_down ? --lowest_seq_ : ++highest_seq_;
  // The new key is copied before the insert; inserting first would place the entry by its old key.
  TakeKey(*entry);
  order_.insert(entry);
}

bool SortedContacts::Remove(int32_t id) {
  Entry* entry = First(id);
  if (entry == nullptr) return false;
  // Out of the tree first: erasing from same below frees the entry the tree points at.
  order_.erase(entry);
  auto it = by_id_.find(id);
  ++steps_;
  std::vector<std::unique_ptr<Entry>>& same = it->second;
  for (auto e = same.begin(); e != same.end(); ++e) {
    if (e->get() != entry) continue;
    // By the serial read while the entry still exists, before same.erase frees it.
    by_serial_.erase(entry->serial);
    same.erase(e);
    break;
  }
  // An id with no entries left leaves the index, so First reports none.
  if (same.empty()) by_id_.erase(it);
  return true;
}

ContactRecord* SortedContacts::Find(const ContactKey& key) {
  ++steps_;
  const auto it = by_serial_.find(key.serial);
  // A serial whose entry now holds another id also gives null.
  if (it == by_serial_.end() || it->second->record->id != key.id) return nullptr;
  return it->second->record.get();
}

void SortedContacts::ForEach(const std::function<bool(const ContactRecord&)>& visit) {
  for (const Entry* entry : order_) {
    ++steps_;
    if (!visit(*entry->record)) return;
  }
}

std::vector<ContactKey> SortedContacts::Keys() {
  std::vector<ContactKey> keys;
  keys.reserve(order_.size());
  for (const Entry* entry : order_) keys.push_back(ContactKey{entry->record->id, entry->serial});
  steps_ += static_cast<int64_t>(keys.size());
  return keys;
}

SortedContacts::Entry* SortedContacts::First(int32_t id) {
  ++steps_;
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return nullptr;
  // Among the entries of the id, the one that is least in tree order is the first.
  const EntryLess less{&steps_};
  Entry* first = nullptr;
  for (const auto& entry : it->second)
    if (first == nullptr || less(entry.get(), first)) first = entry.get();
  return first;
}

SortedContacts::Entry* SortedContacts::Add(std::unique_ptr<ContactRecord> record, int64_t seq) {
  auto entry = std::make_unique<Entry>();
  entry->record = std::move(record);
  entry->seq = seq;
  entry->serial = NextRecordSerial();
  TakeKey(*entry);
  Entry* added = entry.get();
  ++steps_;
  by_serial_.emplace(added->serial, added);
  by_id_[added->record->id].push_back(std::move(entry));
  // Inserted after TakeKey, so the tree orders it by its copied key.
  order_.insert(added);
  return added;
}

void SortedContacts::TakeKey(Entry& entry) {
  entry.initial = entry.record->initial;
  entry.name = entry.record->name;
}
