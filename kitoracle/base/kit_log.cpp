/*
 * Keeps one log file for the whole process. LogPath chooses the file under the program folder and
 * deletes it when it is too large, LogInit opens it for appending, and Write or WriteV formats one
 * message. WriteLocked then adds the timestamped header and appends the entry, first emptying the
 * file once it has grown past the bound. LogPath must run before LogInit, because it returns an
 * empty path once the log is open and LogInit ignores an empty path. LogInit, LogClose, IsOpen and
 * WriteV take lock_, and WriteLocked runs only under WriteV's hold. CLogInOut logs entering a
 * scope and the time spent in it, and LogSystemError logs errno.
 */
#include "base/kit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/module_path.h"

namespace kitoracle {
namespace {

// Width of the name field: NameField pads or cuts every name to exactly this many characters.
constexpr size_t kNameField = 29;

// Returns the text after the last '/', the whole path when there is none, and an empty string for
// null.
const char* BaseName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
void CutUtf8(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // Walks back from the byte at `limit` past UTF-8 continuation bytes (10xxxxxx), so the cut falls
  // on the start of a character: "abcd中" (7 bytes) cut to 5 meets a continuation byte at 5, steps
  // to 4, the lead byte of 中, and keeps "abcd".
  size_t n = limit;
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

// Milliseconds of the steady clock, used only for differences, so a change of the wall clock does
// not alter a measured time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CBaseLog& CBaseLog::Instance() {
  static CBaseLog log;  // closed by DSClose, kept until the library unloads
  return log;
}

CBaseLog::~CBaseLog() {
  if (fd_ >= 0) close(fd_);
}

std::string CBaseLog::LogPath(const char* name) {
  // Once the log is open, the empty path makes the following LogInit do nothing, so the file in
  // use is never deleted.
  if (IsOpen()) return std::string();
  std::string path = platform::ProgramDirectory() + "log/" + name;
  struct stat st;
  // lstat does not follow a link, so only a regular file at the path itself is deleted.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxFileSize) unlink(path.c_str());
  return path;
}

void CBaseLog::LogInit(const std::string& path, const char* source) {
  if (path.empty()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (open_) return;
    // O_NOFOLLOW makes the open fail on a symbolic link, leaving the log closed; O_APPEND puts
    // every write at the current end.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    struct stat st;
    // The size starts from what the file already holds, so the restart bound counts earlier runs
    // too.
    size_ = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    fd_ = fd;
    open_ = true;
  }
  // Written after the lock is released, because Write takes lock_ itself and std::mutex is not
  // recursive.
  Write(__LINE__, __FILE__, "CBaseLog::LogInit", "日志系统初始化成功[%s].", BaseName(source));
}

void CBaseLog::LogClose() {
  // Written before the lock is taken, for the same reason; if another thread closes in between,
  // WriteV finds the log closed and writes nothing.
  if (IsOpen()) Write(__LINE__, __FILE__, "CBaseLog::LogClose", "日志关闭\r\n");
  std::lock_guard<std::mutex> hold(lock_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  open_ = false;
}

bool CBaseLog::IsOpen() {
  std::lock_guard<std::mutex> hold(lock_);
  return open_;
}

void CBaseLog::Write(int line, const char* file, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(line, file, function, format, args);
  va_end(args);
}

void CBaseLog::WriteV(int line, const char* file, const char* function, const char* format, va_list args) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!open_ || fd_ < 0 || format == nullptr) return;
  std::string message;
  // A format of 576 bytes or more is not expanded, and the entry carries a fixed notice instead;
  // an empty format gives an entry with the header only.
  if (std::strlen(format) >= kMessageSize) {
    message = "The format string is too long.";
  } else if (format[0] != 0) {
    char buffer[kMessageSize];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have, but the buffer keeps at most 575
    // bytes before its terminator, so a result of 800 keeps the first 575.
    message.assign(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
    CutUtf8(message, kMessageSize - 1);  // a long message is kept cut rather than lost
  }
  WriteLocked(line, file, function, message);
}

std::string CBaseLog::NameField(const char* file, const char* function) {
  std::string name = function != nullptr ? function : "";
  if (name.size() > kNameField) name = name.substr(name.size() - kNameField);
  std::string field = name;
  size_t room = kNameField - name.size();
  // The file name goes in only when there is room for '|' and at least one of its characters.
  // "CBaseLog::LogInit" (17) leaves 12, so all of "kit_log.cpp" (11) fits and the field is exactly
  // 29. A 28-character name leaves 1 and stands alone, padded by one space.
  if (room >= 2) {
    std::string source = BaseName(file);
    size_t take = source.size() < room - 1 ? source.size() : room - 1;
    field = source.substr(source.size() - take) + "|" + name;
  }
  return std::string(kNameField - field.size(), ' ') + field;
}

void CBaseLog::WriteLocked(int line, const char* file, const char* function, const std::string& message) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::string field = NameField(file, function);
  char head[128];
  // %2d pads the month, day and time with spaces, not zeros, so July prints as " 7".
  std::snprintf(head, sizeof head, "[%4d-%2d-%2d %2d:%2d:%2d][%4d][%s]---", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, line, field.c_str());
  std::string text = std::string(head) + message + "\r\n\r\n";
  // The check uses the length before this entry, so the file can pass the bound by the last entry
  // written.
  if (size_ > kMaxFileSize) {
    // Past the size an opening deletes: the file starts again (appends land
    // at its new end). A file that cannot be cut takes no more entries.
    if (ftruncate(fd_, 0) != 0) return;
    size_ = 0;
  }
  const char* p = text.data();
  size_t left = text.size();
  // Retries after a signal; any other failure, or a write of zero bytes, ends the entry and leaves
  // whatever part of it was written.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= size_t(n);
    size_ += n;
  }
}

// start_ is set before the "in" entry is written, so that write counts toward the reported time.
CLogInOut::CLogInOut(const char* function, int line, const char* file)
    : function_(function), file_(file), line_(line), start_(NowMs()) {
  CBaseLog::Instance().Write(line_, file_, function_, "%s in.", function_);
}

CLogInOut::~CLogInOut() {
  int64_t elapsed = NowMs() - start_;
  // Below one second the time is given in ms; otherwise it is split, so 1234 ms prints "1 s 234
  // ms".
  if (elapsed < 1000) {
    CBaseLog::Instance().Write(line_, file_, function_, "%s out and tick %d ms.", function_, int(elapsed));
  } else {
    CBaseLog::Instance().Write(line_, file_, function_, "%s out and tick %d s %d ms.", function_, int(elapsed / 1000),
                               int(elapsed % 1000));
  }
}

void LogSystemError(int line, const char* file, const char* function) {
  // errno is read before any other call can change it; zero means there is nothing to report.
  int code = errno;
  if (code == 0) return;
  CBaseLog::Instance().Write(line, file, function, "ErrorCode = %d:%s", code, std::strerror(code));
}

}  // namespace kitoracle
