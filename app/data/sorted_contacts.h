// SortedContacts: the contact manager's records in the list's order
// (CompareContacts, kept as a stable sort keeps it: of two equal records
// the one that was there first stays first), found by id through an index.
//
// The records sit in a balanced tree that knows the size of each subtree,
// ordered by their sort key and then by a sequence number standing for
// "was there first"; a hash index maps an id to its records. So finding a
// contact by id costs about constant time, and taking one out, adding one,
// moving a renamed one and telling a contact's place cost about log n:
// deleting every contact one reply after another costs n log n, not n².
//
// The tree orders a copy of each record's sort key (initial and name), not
// the record itself: the manager renames a record in place and then calls
// Resort, which takes the record out under the key it was placed by.
//
// Each record also has a serial of its own (record_key.h): ids may repeat
// (a phone's are not trusted), so a page that reads the records one at a
// time names each by its key (id and serial) and finds that very one, or
// none once it is gone, in one step however many share its id.
//
// Steps counts the records looked at to find, place, take out and walk
// over records (sort keys compared, index entries looked up, records
// visited by ForEach), for the tests: about log n for an add, a removal or
// a place, about one for a lookup by id, the list's size for a walk.
//
// Threading: none of its own; the contact manager uses it under its data lock.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data/contact_record.h"
#include "app/data/record_key.h"

// A contact as a page names it: its id and its serial.
using ContactKey = RecordKey;

class SortedContacts {
 public:
  SortedContacts();
  ~SortedContacts();
  SortedContacts(const SortedContacts&) = delete;
  SortedContacts& operator=(const SortedContacts&) = delete;

  // Replaces every record by `records`, sorted stably.
  void Assign(std::vector<std::unique_ptr<ContactRecord>> records);
  void Clear();
  size_t Count() const { return order_.size(); }

  // The first record with the id in list order; null when none. A change of
  // its name or initial is followed by Resort.
  ContactRecord* Find(int32_t id);
  // The zero-based place in list order of the first record with the id.
  std::optional<size_t> PlaceOf(int32_t id);
  // Places a record where sorting the list with it appended would: after
  // every record equal to it. Its place.
  size_t Insert(std::unique_ptr<ContactRecord> record);
  // The first record with the id was renamed: it moves where sorting the
  // list again would put it (among equal records, by where it was).
  void Resort(int32_t id);
  // Takes out the first record with the id; false when there is none.
  bool Remove(int32_t id);
  // The record of a key; null when it is gone.
  ContactRecord* Find(const ContactKey& key);

  // Calls `visit` with each record in order until it returns false.
  void ForEach(const std::function<bool(const ContactRecord&)>& visit);
  // The keys of the records, in order.
  std::vector<ContactKey> Keys();

  int64_t Steps() const { return steps_; }

 private:
  // A record with the sort key it is placed by.
  struct Entry {
    std::unique_ptr<ContactRecord> record;
    std::u16string initial;  // the sort key: initial and name
    std::u16string name;
    int64_t seq = 0;         // among equal keys, the lower came first
    uint32_t serial = 0;
  };
  // Sort key, then seq; counts its calls into the steps.
  struct EntryLess {
    int64_t* steps;
    bool operator()(const Entry* a, const Entry* b) const;
  };
  using Order = __gnu_pbds::tree<const Entry*, __gnu_pbds::null_type, EntryLess, __gnu_pbds::rb_tree_tag,
                                 __gnu_pbds::tree_order_statistics_node_update>;

  // The first entry of the id in list order; null when none.
  Entry* First(int32_t id);
  Entry* Add(std::unique_ptr<ContactRecord> record, int64_t seq);
  static void TakeKey(Entry& entry);

  int64_t steps_ = 0;
  int64_t lowest_seq_ = 0;   // every seq given so far is within [lowest_seq_, highest_seq_]
  int64_t highest_seq_ = 0;
  Order order_;
  // id -> its entries (nearly always one), which own the records.
  std::unordered_map<int32_t, std::vector<std::unique_ptr<Entry>>> by_id_;
  // serial -> its entry.
  std::unordered_map<uint32_t, Entry*> by_serial_;
};
