// The lock that serialises every exchange of every process of one program
// file on the machine: an flock on a lock file named after the lock, in a
// folder private to the user (platform::PrivateRuntimeFolder: $XDG_RUNTIME_DIR,
// else $XDG_CACHE_HOME/Shelfhub/run, made 0700 inside the user's home; its
// owner and type are checked and no link is followed), so every process of
// the user finds the same file and no other user can take its place. The
// kernel drops a dead holder's flock, so a crashed process never blocks the
// next one.
//
// Threading: flock serialises processes, not the threads of one process
// (they share the descriptor), so Enter first takes the process's own turn
// and then the flock; Leave gives back both. A thread waiting for the
// process's turn may give up (Enter with a test, looked at again on each
// Wake), and one waiting for another process's flock too (the test is
// looked at every 20 ms meanwhile). Without a lock file (name refused, folder or file unusable)
// Enter/Leave still serialise the process's own threads. SetName runs
// under the caller's own serialisation (CSearch::Init before its Enter) and
// waits for the turn to be free.
#ifndef KITORACLE_TRANSPORT_GLOBAL_CRITICAL_H_
#define KITORACLE_TRANSPORT_GLOBAL_CRITICAL_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace kitoracle {

class CGlobalCritical {
 public:
  ~CGlobalCritical();
  // Opens (creating) the lock file of `name`, which must begin with
  // "Global\" (any case) and be at least 8 characters long.
  bool SetName(const std::u16string& name);
  bool HasFile() const { return fd_ >= 0; }
  void Enter() { Enter(nullptr); }
  // As Enter; false, without the lock, once `give_up` (looked at under the
  // turn's mutex, when called and on each Wake, and every 20 ms while
  // another process holds the file) answers true first.
  // `waiting`, when given, is called (under that mutex) before a wait for
  // another thread of the process.
  bool Enter(const std::function<bool()>& give_up, const std::function<void()>& waiting = {});
  void Leave();
  // The threads waiting for the turn look at their `give_up` again.
  void Wake();

  // The lock file's path for a name (pure, for tests): the private folder,
  // then the name after "Global\" with every character but letters, digits
  // and "-_.{}" made '_'.
  static std::string LockFilePath(const std::string& folder, const std::u16string& name);
  // The private folder, made when missing; empty (logged) when none can be used.
  static std::string PrivateFolder();

 private:
  std::mutex turn_mu_;  // guards held_, and fd_ and name_ while they change
  std::condition_variable turn_free_;
  bool held_ = false;   // a thread of this process holds the lock
  int fd_ = -1;
  std::u16string name_;
};

}  // namespace kitoracle

#endif  // KITORACLE_TRANSPORT_GLOBAL_CRITICAL_H_
