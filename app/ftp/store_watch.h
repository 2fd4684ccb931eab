// Whether an upload began storing, read from its control connection: the
// phone's file is the upload's once a STOR went out and the first reply to
// it did not refuse it (the phone creates or empties the file then). Until
// then a phone file of that name is the phone's own, which a cancelled
// upload must leave alone.
//
// Threading: one per upload, fed by that upload's thread only.
#pragma once

#include <cstddef>

namespace ftp {

class StoreWatch {
 public:
  // A command line the client sent ("STOR a.jpg\r\n").
  void OnCommand(const char* line, size_t size);
  // A reply line the server sent ("150 Opening ...\r\n").
  void OnReply(const char* line, size_t size);
  bool began_storing() const { return stor_sent_; }

 private:
  bool stor_sent_ = false;
  bool awaiting_reply_ = false;  // STOR sent, its first reply not yet read
};

}  // namespace ftp
