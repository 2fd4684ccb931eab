#include "app/data/record_key.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_next_serial{1};

}  // namespace

uint32_t NextRecordSerial() {
  uint32_t serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  // 2^32 records later the count comes round: 0 names none.
  while (serial == 0) serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  return serial;
}
