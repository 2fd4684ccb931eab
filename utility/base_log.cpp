// CBaseLog and FunctionChecker.
#include "utility/base_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

#include "utility/os/os_env.h"

namespace {

// The bound that both OpenLog and MakeRoom test with a strict greater-than: a file of exactly this
// size is kept, one byte more is removed on opening or emptied before the next write.
constexpr off_t kMaxLogSize = 5242880;  // 0x500000

// Guards creating and deleting m_log. It is allocated on the heap and never deleted, so it stays
// valid for Log or Unlog calls made while statics are being destroyed.
std::mutex& InstanceLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// localtime_r fills the caller's tm, so writers on several threads do not share the static buffer
// that localtime would use.
tm LocalNow() {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return local;
}

// Under the log's lock, before a write: a file past the size an opening
// deletes starts again, as a new run's would (appends land at its new end).
// False when it cannot be cut (nothing is written then).
bool MakeRoom(FILE* file, int64_t& size) {
  if (size <= kMaxLogSize) return true;
  std::fflush(file);
  if (ftruncate(fileno(file), 0) != 0) return false;
  size = 0;
  return true;
}

// The executable's folder with its trailing slash: /opt/app/bin/prog gives /opt/app/bin/. A path
// with no slash gives an empty prefix.
std::string ProgramFolder() {
  const std::string exe = utility_os::ExecutablePath();
  const size_t cut = exe.rfind('/');
  return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

}  // namespace

CBaseLog* CBaseLog::m_log = nullptr;

CBaseLog::CBaseLog() : m_open(false), m_file(nullptr), m_size(0), m_references(0) {}

CBaseLog::~CBaseLog() {
  if (m_file != nullptr) std::fclose(m_file);
}

// Creation happens under InstanceLock, so two threads making the first call at once still share
// one instance.
CBaseLog* CBaseLog::Log() {
  std::lock_guard<std::mutex> lock(InstanceLock());
  if (m_log == nullptr) m_log = new CBaseLog;
  return m_log;
}

// The reference count is read under the log's own lock. While any OpenLog reference is left, the
// instance stays and this call does nothing, so it has effect only after the matching CloseLog
// calls.
void CBaseLog::Unlog() {
  std::lock_guard<std::mutex> lock(InstanceLock());
  if (m_log == nullptr) return;
  m_log->m_lock.Lock();
  const bool inUse = m_log->m_references > 0;
  m_log->m_lock.UnLock();
  if (inUse) return;
  delete m_log;
  m_log = nullptr;
}

bool CBaseLog::OpenLog(const char* name) {
  m_lock.Lock();
  // An already open log only gains a reference. The false return means this call did not open the
  // file, yet the caller still owes a CloseLog.
  if (m_open) {
    ++m_references;
    m_lock.UnLock();
    return false;
  }
  m_path = ProgramFolder() + utility_os::NativePath(name != nullptr ? name : "swarmload.log");
  struct stat st;
  // The size is checked only here at opening; growth while the file is open is left to MakeRoom.
  if (stat(m_path.c_str(), &st) == 0 && st.st_size > kMaxLogSize) std::remove(m_path.c_str());
  // Mode a+ makes every write land at the end, also after MakeRoom has truncated the file.
  m_file = std::fopen(m_path.c_str(), "a+");
  m_open = m_file != nullptr;
  if (m_open) {
    m_references = 1;
    // m_size starts at the existing length, which the check above keeps at or below kMaxLogSize;
    // if fstat fails, counting starts at zero.
    m_size = fstat(fileno(m_file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  const bool opened = m_open;
  m_lock.UnLock();
  return opened;
}

bool CBaseLog::IsOpen() {
  m_lock.Lock();
  const bool open = m_open;
  m_lock.UnLock();
  return open;
}

bool CBaseLog::CloseLog() {
  m_lock.Lock();
  // CloseLog calls beyond zero are ignored. The file closes only when the count reaches zero, and
  // the result is true in every case.
  if (m_references > 0) --m_references;
  if (m_references == 0) {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_open = false;
  }
  m_lock.UnLock();
  return true;
}

int CBaseLog::WriteLog(const char* data, int length) {
  if (data == nullptr || length < 0) return 0;
  m_lock.Lock();
  int written = 0;
  if (m_open && m_file != nullptr && MakeRoom(m_file, m_size)) {
    const tm t = LocalNow();
    // The stamp counts toward m_size but not toward the returned count, which covers only the
    // caller's bytes. A failed fprintf returns a negative number and adds nothing.
    const int stamp = std::fprintf(m_file, "[%d-%02d-%02d %02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1,
                                   t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    written = static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), m_file));
    std::fflush(m_file);
    m_size += (stamp > 0 ? stamp : 0) + written;
  }
  m_lock.UnLock();
  return written;
}

void CBaseLog::OutFile(int level, const char* format, ...) {
  // Any level without bit 2, such as 1 or 4, returns before anything is formatted.
  if ((level & 2) == 0 || format == nullptr) return;
  char text[256];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text to 255 bytes plus the terminator. Text and stamp are both built before
  // the lock is taken, so only the file writes are serialised.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  const tm t = LocalNow();
  char stamp[40];
  std::snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d] ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  m_lock.Lock();
  if (m_open && m_file != nullptr && MakeRoom(m_file, m_size)) {
    std::fputs(stamp, m_file);
    std::fputs(text, m_file);
    std::fputs("\r\n", m_file);
    std::fflush(m_file);
    // This is counted from the buffers rather than from what fputs returned, so a failed write
    // still advances m_size.
    m_size += static_cast<int64_t>(std::strlen(stamp) + std::strlen(text) + 2);
  }
  m_lock.UnLock();
}

uint32_t FunctionChecker::g_nCheckerCounter = 0;

// The atomic add gives each checker its own number, also across threads.
FunctionChecker::FunctionChecker(const char* name)
    : m_sequence(__atomic_fetch_add(&g_nCheckerCounter, 1, __ATOMIC_RELAXED)),
      m_startTick(utility_os::TickCount()),
      m_name(name ? name : "") {
  char text[256];
  std::snprintf(text, sizeof(text), "%s begin %u\n", m_name.c_str(), m_sequence);
  utility_os::DebugOutput(text);
}

FunctionChecker::~FunctionChecker() {
  char text[256];
  std::snprintf(text, sizeof(text), "%s end %u, time use %u ms\n", m_name.c_str(), m_sequence,
                utility_os::TickCount() - m_startTick);
  utility_os::DebugOutput(text);
}
