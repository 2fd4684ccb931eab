// RecordKey: a record of a manager's list as a page names it when it reads
// the list a record at a time: the keys in order first, then the record of
// each row as the row is built. Ids may repeat (a phone's are not
// trusted), so each record also carries a serial of its own, given when
// its manager takes it in and never given twice in the process: a key finds
// that very record, or none once it is gone, whatever else shares its id.
//
// Threading: NextRecordSerial may be called from any thread.
#pragma once

#include <cstdint>

struct RecordKey {
  int32_t id = 0;
  uint32_t serial = 0;
};

// A serial no record was given before (never 0, which names none).
uint32_t NextRecordSerial();
