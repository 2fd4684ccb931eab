/*
 * Reads and edits INI-style text held as one string, and wraps that in profile calls on files.
 * SplitLines cuts the text into line offsets, ParseLine sorts each line into section, key or
 * other, and FindSection bounds the first matching section; lookups then scan keys in that range
 * with case-free comparison. SetValue rebuilds the text by splicing around a single line, so every
 * other byte is kept. The file calls hold one mutex across reading, editing and the atomic
 * rewrite, so two writers in this process never lose each other's change.
 */
#include "foundation/base/ini_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/base/unicode.h"
#include "platform/new_file.h"
#include "platform/text_case.h"

namespace base {
namespace ini {

namespace {

// Process-wide only: it orders the profile calls of this process, not writers in other processes.
std::mutex g_file_lock;

struct Line {
  size_t begin;  // offset of the line in the text
  size_t end;    // offset past its content (before CR LF / LF)
  size_t next;   // offset of the following line
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t at = 0;
  // A three-byte mark at the very start is skipped so it never becomes part of the first section
  // or key name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t next = nl == std::string::npos ? text.size() : nl + 1;
    size_t end = nl == std::string::npos ? text.size() : nl;
    // Example: "a\r\nb" gives {0,1,3} and {3,4,4}; the last line, without a newline, has next
    // equal to the text size.
    if (end > at && text[end - 1] == '\r') --end;
    lines.push_back({at, end, next});
    at = next;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text, size_t begin, size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string name;   // section or key name
  std::string value;  // key value, unquoted
};

Parsed ParseLine(const std::string& text, const Line& line) {
  Parsed parsed;
  std::string content = Trim(text, line.begin, line.end);
  // Blank lines and ';' comments are kOther, as is a '[' line with no ']', which therefore does
  // not end a section.
  if (content.empty() || content[0] == ';') return parsed;
  if (content[0] == '[') {
    size_t close = content.find(']');
    if (close != std::string::npos) {
      parsed.kind = Kind::kSection;
      // Text after ']' is ignored and the name is trimmed, so "[ Main ] x" names Main.
      parsed.name = Trim(content, 1, close);
    }
    return parsed;
  }
  // Split at the first '=', so a value may hold '=' itself; a line without one is kOther.
  size_t eq = content.find('=');
  if (eq == std::string::npos) return parsed;
  parsed.kind = Kind::kKey;
  parsed.name = Trim(content, 0, eq);
  parsed.value = Trim(content, eq + 1, content.size());
  const std::string& v = parsed.value;
  // One pair of matching quotes is removed: "'a b'" gives a b, while a value opening with one
  // quote and closing with the other stays as written.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    parsed.value = v.substr(1, v.size() - 2);
  return parsed;
}

// Range of the first section named `section`: index of its header line and
// the index past its last line. False when there is no such section.
bool FindSection(const std::string& text, const std::vector<Line>& lines, const std::string& section,
                 size_t* header, size_t* past) {
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(text, lines[i]);
    // Only the first section with that name counts; a later header of the same name ends the range
    // like any other header.
    if (p.kind != Kind::kSection || !platform::EqualNoCase(p.name, section)) continue;
    size_t j = i + 1;
    while (j < lines.size() && ParseLine(text, lines[j]).kind != Kind::kSection) ++j;
    *header = i;
    *past = j;
    return true;
  }
  return false;
}

std::string LineEndOf(const std::string& text) {
  size_t nl = text.find('\n');
  // New lines copy the ending of the first line: CR LF there makes every added line CR LF; text
  // with no newline gets LF.
  return nl != std::string::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

bool FindValue(const std::string& text, const std::string& section, const std::string& key, std::string* value) {
  std::vector<Line> lines = SplitLines(text);
  size_t header, past;
  if (!FindSection(text, lines, section, &header, &past)) return false;
  for (size_t i = header + 1; i < past; ++i) {
    Parsed p = ParseLine(text, lines[i]);
    if (p.kind == Kind::kKey && platform::EqualNoCase(p.name, key)) {
      *value = p.value;
      return true;
    }
  }
  return false;
}

Entries SectionEntries(const std::string& text, const std::string& section) {
  Entries entries;
  std::vector<Line> lines = SplitLines(text);
  size_t header, past;
  if (!FindSection(text, lines, section, &header, &past)) return entries;
  for (size_t i = header + 1; i < past; ++i) {
    Parsed p = ParseLine(text, lines[i]);
    if (p.kind == Kind::kKey) entries.emplace_back(p.name, p.value);
  }
  return entries;
}

std::string SetValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string* value, bool* changed) {
  *changed = false;
  const std::string eol = LineEndOf(text);
  std::vector<Line> lines = SplitLines(text);
  size_t header, past;
  if (!FindSection(text, lines, section, &header, &past)) {
    // Removing from a missing section changes nothing and reports no change.
    if (value == nullptr) return text;
    std::string out = text;
    // A last line without a newline is closed first so the new header starts on a line of its own.
    if (!out.empty() && out.back() != '\n') out += eol;
    out += "[" + section + "]" + eol + key + "=" + *value + eol;
    *changed = true;
    return out;
  }
  for (size_t i = header + 1; i < past; ++i) {
    Parsed p = ParseLine(text, lines[i]);
    if (p.kind != Kind::kKey || !platform::EqualNoCase(p.name, key)) continue;
    // Replacing keeps the line's own ending bytes (from end to next) and writes the value without
    // the old spacing or quotes; removing drops the whole line with its ending.
    std::string out = text.substr(0, lines[i].begin);
    if (value != nullptr) {
      // Keep the key as the file spells it.
      out += p.name + "=" + *value + text.substr(lines[i].end, lines[i].next - lines[i].end);
    }
    out += text.substr(lines[i].next);
    *changed = true;
    return out;
  }
  if (value == nullptr) return text;
  // Append after the section's last non-blank line.
  size_t last = header;
  // Appending after the last non-blank line keeps trailing blank lines between this section and
  // the next; a section holding only its header gets the key right below it.
  for (size_t i = header + 1; i < past; ++i) {
    if (!Trim(text, lines[i].begin, lines[i].end).empty()) last = i;
  }
  std::string out = text.substr(0, lines[last].next);
  // The last line may lack a newline when it ends the text, so one is added before the key.
  if (out.empty() || out.back() != '\n') out += eol;
  out += key + "=" + *value + eol;
  out += text.substr(lines[last].next);
  *changed = true;
  return out;
}

int32_t ParseProfileInt(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (IsBlank(value[i]) || value[i] == '\n')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  uint32_t result = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    // Digits build up in 32-bit unsigned arithmetic, which wraps modulo 2^32, so "4294967297"
    // gives 1.
    result = result * 10u + static_cast<uint32_t>(value[i++] - '0');
  }
  // The negation is done unsigned and the cast reads it back as signed, so "-12" gives -12.
  if (negative) result = 0u - result;
  return static_cast<int32_t>(result);
}

bool IsDamagedText(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size()) {
    const unsigned char c = bytes[at];
    if (c < 0x80) {
      // Any control byte other than the whitespace ones, or DEL, marks the text as damaged.
      if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return true;
      if (c == 0x7F) return true;
      ++at;
      continue;
    }
    const unicode::Utf8Sequence sequence = unicode::ReadUtf8Sequence(bytes, text.size(), at);
    // A zero length from ReadUtf8Sequence is taken as a byte run that is not valid UTF-8.
    if (sequence.length == 0) return true;
    at += static_cast<size_t>(sequence.length);
  }
  // Clean bytes are damaged only when some content line exists and no section header appears at
  // all: "key=1" is damaged, "[s]" or "key=1\n[s]" is not, and empty or comment-only text is not.
  bool content = false;
  for (const Line& line : SplitLines(text)) {
    const std::string trimmed = Trim(text, line.begin, line.end);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (ParseLine(text, line).kind == Kind::kSection) return false;
    content = true;
  }
  return content;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  text->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool WriteTextFileAtomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  // A new file has the mode the umask gives; a rewritten one keeps its own.
  int fd = platform::CreateUniqueFile(&temp, platform::NewFileMode::kUser);
  if (fd < 0) return false;
  struct stat st {};
  // An existing target's permission bits are put on the temporary file before any data goes in; a
  // failed fchmod is not checked.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // fsync runs before the rename so the new file's data is on disk before it replaces the old one.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  // The temporary file goes on any failure, so the target stays as it was.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool HasProfileValue(const std::string& path, const std::string& section, const std::string& key,
                     std::string* value) {
  std::lock_guard<std::mutex> hold(g_file_lock);
  std::string text;
  // A missing file reads as empty text, so the lookup simply finds nothing.
  ReadTextFile(path, &text);
  return FindValue(text, section, key, value);
}

std::string GetProfileString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  std::string value;
  // A key that is present with an empty value gives empty, not the default.
  return HasProfileValue(path, section, key, &value) ? value : defaultValue;
}

Entries GetProfileSection(const std::string& path, const std::string& section) {
  std::lock_guard<std::mutex> hold(g_file_lock);
  std::string text;
  ReadTextFile(path, &text);
  return SectionEntries(text, section);
}

// A null value removes the key's line; the section header stays even when nothing is left under
// it.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string* value) {
  // Names that would break the file's structure are refused.
  if (section.empty() || key.empty() || section.find_first_of("]\r\n") != std::string::npos ||
      key.find_first_of("=\r\n") != std::string::npos || key[0] == '[' || key[0] == ';')
    return false;
  if (value != nullptr && (value->find('\n') != std::string::npos || value->find('\r') != std::string::npos))
    return false;  // a value holds one line
  std::lock_guard<std::mutex> hold(g_file_lock);
  std::string text;
  // A missing file (ENOENT) starts from empty text, so the first write creates it; any other read
  // failure refuses the write.
  if (!ReadTextFile(path, &text) && errno != ENOENT) return false;
  bool changed = false;
  std::string updated = SetValue(text, section, key, value, &changed);
  // When nothing changes, for example removing an absent key, the file is not rewritten and the
  // call still succeeds.
  if (!changed) return true;
  return WriteTextFileAtomically(path, updated);
}

}  // namespace ini
}  // namespace base
