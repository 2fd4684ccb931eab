/*
 * Formats printf-style messages into time-stamped CR LF lines and appends them to one file per
 * BaseLog, with a process-wide instance kept in an atomic slot. Open picks the path, deletes an
 * oversized file, records its length and loads the level mask from log.ini beside it. WriteV
 * formats outside the lock, and WriteRaw appends and flushes under lock_, emptying the file once
 * the tracked length passes kMaxFileSize. LogWriteAt turns a caller's __FILE__ into a bare source
 * name before writing.
 */
#include "foundation/base/log.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/base/ini_engine.h"
#include "foundation/base/path_util.h"

namespace base {

namespace {

// Holds the process's BaseLog: GetInstance fills it on first use and ReleaseInstance empties it,
// so a later GetInstance builds a new one.
std::atomic<BaseLog*> g_instance{nullptr};

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

std::string FormatV(const char* format, va_list args) {
  char buffer[BaseLog::kBufferSize];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // vsnprintf answers the full length it wanted, not what fit, so the copy is capped at the 1023
  // bytes actually in the buffer.
  std::string text(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
  if (static_cast<size_t>(n) >= sizeof buffer) CutUtf8(text, sizeof buffer - 1);
  return text;
}

}  // namespace

void LogFilter::Load(const std::string& logPath) {
  key = GetFileNameOfPath(logPath);
  ini_path = GetDirectoryOfPath(logPath) + "/log.ini";
  mask = ReadMask();
}

int32_t LogFilter::ReadMask() const {
  std::string value = ini::GetProfileString(ini_path, "filter", key, "-1");
  // The key is the log file's own name; a value longer than 32 characters is cut before parsing.
  if (value.size() > 32) value.resize(32);
  int32_t result = ini::ParseProfileInt(value);
  // Any negative result gives 15, the bits of all four levels (1|2|4|8).
  return result < 0 ? 15 : result;
}

BaseLog* BaseLog::GetInstance() {
  return LogInstanceIn(g_instance, [] { return new BaseLog(); });
}

void BaseLog::ReleaseInstance() {
  // exchange empties the slot before closing, so a second or concurrent release sees null and does
  // nothing.
  BaseLog* log = g_instance.exchange(nullptr);
  if (log == nullptr) return;
  log->Close();
  delete log;
}

BaseLog::BaseLog() = default;

BaseLog::~BaseLog() {
  // A log deleted while open still releases its file (the owner normally
  // closes it first).
  if (stream_ != nullptr) std::fclose(stream_);
}

bool BaseLog::Open(const char* name) {
  CSingleLock hold(&lock_);
  if (stream_ != nullptr) return false;
  std::string path = GetModuleDirectoryA();
  if (name != nullptr) {
    path += name;
  } else {
    path += "log/" + GetCurrentModuleTitle() + ".log";
  }
  path_ = path;
  // The length is checked before fopen, so a file past kMaxFileSize starts this run empty; a
  // missing or unreadable file reads as 0 and is kept.
  if (GetFileLength(path) > kMaxFileSize) std::remove(path.c_str());
  // Binary append: line ends are written as CR LF by Write itself.
  stream_ = std::fopen(path.c_str(), "ab");
  if (stream_ == nullptr) {
    open_ = false;
    return false;
  }
  struct stat info {};
  // size_ starts at the file's current length, since appended lines count from there; 0 when fstat
  // fails.
  size_ = ::fstat(::fileno(stream_), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  open_ = true;
  filter_.Load(path);
  return true;
}

bool BaseLog::Close() {
  CSingleLock hold(&lock_);
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
    open_ = false;
  }
  return true;
}

const char* BaseLog::LevelName(int level) {
  // kLogAll is tested first because it also has the error bit; otherwise the lowest set bit wins,
  // so a mask of 6 names "WARNING".
  if (level == kLogAll) return "ALL";
  if (level & kLogError) return "ERROR";
  if (level & kLogWarning) return "WARNING";
  if (level & kLogTrace) return "TRACE";
  if (level & kLogInfo) return "INFO";
  return "";
}

bool BaseLog::IsLevelEnabled(int) const { return true; }

int64_t BaseLog::GetFileLength(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  int64_t size = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    long at = std::ftell(file);
    size = at < 0 ? 0 : at;
  }
  std::fclose(file);
  return size;
}

std::string BaseLog::FormatLine(int level, const char* source, int line, const std::string& message) {
  std::string file;
  if (source != nullptr) {
    const char* slash = std::strrchr(source, '\\');
    file = slash != nullptr ? slash + 1 : source;
  }
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char header[kBufferSize];
  if (source != nullptr) {
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; snprintf cuts a header longer
    // than 1023 bytes.
    std::snprintf(header, sizeof header, "[%s|%d-%d-%d %d:%d:%d(%s:%d)] ", LevelName(level), local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, file.c_str(), line);
  } else {
    std::snprintf(header, sizeof header, "[%s|%d-%d-%d %d:%d:%d] ", LevelName(level), local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  // The line (header, message, "\n") fits a 1024-byte buffer: a longer one
  // is cut, keeping its line end.
  std::string body = header;
  body += message;
  // CR is inserted after the cut, so each '\n' inside the message adds one byte beyond it.
  CutUtf8(body, kBufferSize - 2);
  body += '\n';
  std::string out;
  out.reserve(body.size() + 8);
  for (char c : body) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void BaseLog::Write(int level, const char* source, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(level, source, line, format, args);
  va_end(args);
}

void BaseLog::WriteV(int level, const char* source, int line, const char* format, va_list args) {
  // Nothing is formatted for a closed log (the time stamp costs a clock
  // read and a conversion per line).
  if (!IsLevelEnabled(level) || !open_) return;
  std::string message = format != nullptr ? FormatV(format, args) : std::string();
  std::string text = FormatLine(level, source, line, message);
  WriteRaw(text.data(), text.size());
}

void BaseLog::WriteRaw(const char* bytes, size_t length) {
  CSingleLock hold(&lock_);
  // Checked again under the lock, since Close may have run after WriteV read open_.
  if (stream_ == nullptr) return;
  if (size_ > kMaxFileSize) {
    // Past the size Open deletes: the file starts again, as a new run's
    // would (appending writes land at its new end). A file that cannot be
    // cut takes no more lines.
    if (::ftruncate(::fileno(stream_), 0) != 0) return;
    size_ = 0;
  }
  // Only the bytes fwrite reports are counted, and the flush after each line hands it to the file
  // before the next writer takes the lock.
  size_ += static_cast<int64_t>(std::fwrite(bytes, 1, length, stream_));
  std::fflush(stream_);
}

std::string SourceNameOf(const char* filePath) {
  if (filePath == nullptr) return std::string();
  const char* name = filePath;
  for (const char* p = filePath; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* dot = std::strrchr(name, '.');
  // Only the last path component is searched for a dot: "src/v1.2/net.io.cpp" gives "net.io", and
  // ".hidden" gives an empty name.
  return dot != nullptr ? std::string(name, dot) : std::string(name);
}

void LogWriteAt(BaseLog* log, int level, const char* filePath, int line, const char* format, ...) {
  if (log == nullptr) return;
  std::string source = SourceNameOf(filePath);
  va_list args;
  va_start(args, format);
  log->WriteV(level, source.c_str(), line, format, args);
  va_end(args);
}

}  // namespace base
