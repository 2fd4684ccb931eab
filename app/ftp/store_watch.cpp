/*
 * Follows one upload's control connection: a STOR marks storing as begun, and a first reply to it
 * starting with 4 or 5 clears that again.
 */
#include "app/ftp/store_watch.h"

#include <string.h>

namespace ftp {

void StoreWatch::OnCommand(const char* line, size_t size) {
  if (size >= 5 && memcmp(line, "STOR ", 5) == 0) {
    stor_sent_ = true;
    awaiting_reply_ = true;
  }
}

void StoreWatch::OnReply(const char* line, size_t size) {
  // Only the first reply after a STOR counts, so a later failure reply cannot undo storing that
  // has already begun.
  if (!awaiting_reply_ || size == 0) return;
  awaiting_reply_ = false;
  if (line[0] == '4' || line[0] == '5') stor_sent_ = false;  // refused: nothing was written
}

}  // namespace ftp
