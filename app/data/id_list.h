// IdList<T>: a list in an order its owner keeps, whose elements carry an
// id (T has an int32_t `id`, or is the id itself). The first element of an
// id is found through an index, and removed in constant time amortised: a
// removed element is only marked, its place kept, until the marked ones
// are as many as those left; then the list closes up in one pass and its
// index (when it had one) is built again. Where ids repeat, the next
// element of the id is found through a chain built on the first removal
// that needs it. So a run of removals one by one costs about its length,
// however long the list, and never one pass over the list for each.
//
// Elements that carry a serial of their own (T has a uint32_t `serial`,
// record_key.h) are also found by it (FindSerial), through an index of the
// serials built on the first such lookup after the elements came or moved
// (appended, sorted, closed up), so a page that reads the list a record at
// a time finds each in one step, however many share its id.
//
// The owner reads the elements through ForEach or Copy (the marked ones
// left out), changes them through Edit (closed up first; the index is
// dropped, and built again on the next lookup or by Reindex), and appends
// through Append (indexed at once when the index is built).
//
// Counters (may be null, shared by several lists): the ids compared by
// the index, and the elements visited, moved or entered into the index
// (steps): every element ForEach and Copy pass over, and every element of
// the list Edit hands out, count, so a walk over the list shows whatever
// the owner makes of it.
//
// Threading: none of its own; the owner's lock guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

struct IdListCounters {
  int64_t compares = 0;  // ids compared by the index
  int64_t steps = 0;     // elements visited, moved or entered into the index
};

namespace id_list {
inline int32_t IdOf(int32_t id) { return id; }
template <typename T>
int32_t IdOf(const T& item) {
  return item.id;
}
}  // namespace id_list

template <typename T>
class IdList {
 public:
  explicit IdList(IdListCounters* counters = nullptr)
      : counters_(counters), index_(0, std::hash<int32_t>(), CountedEqual{counters}) {}
  IdList(std::vector<T> items, IdListCounters* counters) : IdList(counters) { items_ = std::move(items); }

  // The elements left.
  size_t size() const { return items_.size() - gone_count_; }
  bool empty() const { return size() == 0; }

  // The elements left, in order.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (IsGone(i)) continue;
      Step(1);
      f(items_[i]);
    }
  }
  std::vector<T> Copy() const {
    std::vector<T> out;
    out.reserve(size());
    ForEach([&out](const T& item) { out.push_back(item); });
    return out;
  }
  // At most `limit` elements left, from the one at place `from` among them
  // on (a page's batch): those skipped are passed over only while some are
  // marked removed; each element handed out counts as visited.
  std::vector<T> Slice(size_t from, size_t limit) const {
    std::vector<T> out;
    if (from >= size() || limit == 0) return out;
    out.reserve(std::min(limit, size() - from));
    size_t i = gone_.empty() ? from : 0;
    for (size_t left = gone_.empty() ? from : 0; i < items_.size() && out.size() < limit; ++i) {
      if (IsGone(i)) continue;
      if (left < from) {
        ++left;
        Step(1);
        continue;
      }
      Step(1);
      out.push_back(items_[i]);
    }
    return out;
  }

  // The elements, closed up, to be changed in place (each counts as
  // visited); the index is dropped.
  std::vector<T>& Edit() {
    DropIndex();
    serials_indexed_ = false;
    Compact();
    Step(static_cast<int64_t>(items_.size()));
    return items_;
  }
  void Assign(std::vector<T> items) {
    items_ = std::move(items);
    ClearMarks();
    DropIndex();
    serials_indexed_ = false;
  }
  void Clear() { Assign({}); }

  // Appends; the index, when built, finds it unless an earlier element has its id.
  void Append(T item) {
    const int32_t id = id_list::IdOf(item);
    items_.push_back(std::move(item));
    if (!gone_.empty()) gone_.push_back(0);
    serials_indexed_ = false;
    if (!indexed_) return;
    Step(1);
    if (!index_.emplace(id, items_.size() - 1).second) repeats_ = true;
    chains_.clear();  // the chain of a repeated id may now go on to it
  }

  // The first element left with the id, or null.
  T* Find(int32_t id) {
    if (!indexed_) Reindex();
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : &items_[it->second];
  }

  // The element left with the serial, or null (T has `serial`).
  T* FindSerial(uint32_t serial) {
    if (!serials_indexed_) IndexSerials();
    const auto it = serial_at_.find(serial);
    if (it == serial_at_.end() || IsGone(it->second)) return nullptr;
    return &items_[it->second];
  }

  // Removes the first element left with the id; false when none has it.
  bool Remove(int32_t id) {
    if (!indexed_) Reindex();
    const auto it = index_.find(id);
    if (it == index_.end()) return false;
    const size_t at = it->second;
    if (repeats_ && chains_.empty()) BuildChains();
    const size_t next = repeats_ ? chains_[at] : kNone;
    if (next == kNone) index_.erase(it);
    else it->second = next;
    if (gone_.empty()) gone_.assign(items_.size(), 0);
    gone_[at] = 1;
    ++gone_count_;
    if (gone_count_ * 2 >= items_.size()) Compact();
    return true;
  }

  // Closes up the removed elements (the index, when built, follows).
  void Compact() {
    if (gone_count_ == 0) return;
    size_t kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (IsGone(i)) continue;
      if (kept != i) items_[kept] = std::move(items_[i]);
      ++kept;
    }
    Step(static_cast<int64_t>(kept));
    items_.resize(kept);
    ClearMarks();
    serials_indexed_ = false;
    if (indexed_) Reindex();
  }

  // Builds the index now (else the next lookup does).
  void Reindex() {
    index_.clear();
    index_.reserve(size());
    repeats_ = false;
    chains_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
      if (!IsGone(i) && !index_.emplace(id_list::IdOf(items_[i]), i).second) repeats_ = true;  // the first stays
    Step(static_cast<int64_t>(size()));
    indexed_ = true;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Id equality that counts its calls.
  struct CountedEqual {
    IdListCounters* counters;
    bool operator()(int32_t a, int32_t b) const {
      if (counters) ++counters->compares;
      return a == b;
    }
  };

  bool IsGone(size_t i) const { return !gone_.empty() && gone_[i] != 0; }
  void Step(int64_t n) const {
    if (counters_) counters_->steps += n;
  }
  void ClearMarks() {
    gone_.clear();
    gone_count_ = 0;
    chains_.clear();
  }
  void DropIndex() {
    if (!index_.empty()) index_.clear();  // clearing walks every bucket
    indexed_ = false;
    repeats_ = false;
    chains_.clear();
  }
  void IndexSerials() {
    serial_at_.clear();
    serial_at_.reserve(size());
    for (size_t i = 0; i < items_.size(); ++i)
      if (!IsGone(i)) serial_at_.emplace(items_[i].serial, i);
    Step(static_cast<int64_t>(size()));
    serials_indexed_ = true;
  }
  // For each element left, the next element left with its id (kNone).
  void BuildChains() {
    chains_.assign(items_.size(), kNone);
    std::unordered_map<int32_t, size_t> next;
    for (size_t i = items_.size(); i-- > 0;) {
      if (IsGone(i)) continue;
      auto [it, fresh] = next.emplace(id_list::IdOf(items_[i]), i);
      if (!fresh) {
        chains_[i] = it->second;
        it->second = i;
      }
    }
    Step(static_cast<int64_t>(size()));
  }

  IdListCounters* counters_;
  std::vector<T> items_;
  std::vector<uint8_t> gone_;  // empty while nothing is marked, else one a place
  size_t gone_count_ = 0;
  // Id -> place of the first element left with it.
  std::unordered_map<int32_t, size_t, std::hash<int32_t>, CountedEqual> index_;
  bool indexed_ = false;
  bool repeats_ = false;        // the index found an id twice
  std::vector<size_t> chains_;  // while ids repeat: place -> next place of its id (empty until needed)
  // Serial -> place, while serials_indexed_ (elements with a serial only).
  std::unordered_map<uint32_t, size_t> serial_at_;
  bool serials_indexed_ = false;
};
