/*
 * Helpers that give the seat user access to a phone's USB device. ParseBusId reads the vendor and
 * product ids from a bus id string, and RuleText and RuleFileName build a udev rule and its file
 * name for the vendor. WriteRuleFile installs the rule by writing a temporary file and renaming it
 * over the target. FindDeviceNodes maps the ids to device nodes through sysfs, NodeUsable tests
 * whether a node opens read-write, and RunTool runs a program with a timeout, returning its exit
 * code or -1.
 */
#include "udev_rule.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kitplanter {

namespace {

// Only text is uppercased before the comparison, so tag must be given in uppercase. For example,
// "usb\vid_04aB" with tag "USB\VID_" gives 0x04ab.
std::optional<uint16_t> HexAfter(const std::u16string& text, const std::u16string& tag) {
  // This check guarantees that the tag and its four digits fit in text, so the indexes below stay
  // in range.
  if (text.size() < tag.size() + 4) return std::nullopt;
  for (size_t i = 0; i < tag.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != tag[i]) return std::nullopt;
  }
  uint16_t value = 0;
  for (size_t i = tag.size(); i < tag.size() + 4; ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return std::nullopt;
    // Each digit shifts the value by one nibble: "12ab" builds 0x1, 0x12, 0x123, then 0x12ab.
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return value;
}

std::string ReadAttr(const std::string& dir, const char* name) {
  std::ifstream f(dir + "/" + name);
  std::string value;
  if (f) std::getline(f, value);
  return value;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace

std::optional<UsbId> ParseBusId(const std::u16string& bus_id) {
  // USB\VID_xxxx&PID_xxxx
  auto vendor = HexAfter(bus_id, u"USB\\VID_");
  if (!vendor) return std::nullopt;
  // The 8-character vendor tag plus 4 digits ends at index 12, where "&PID_" must begin. HexAfter
  // already ensured a length of at least 12, so substr cannot throw.
  auto product = HexAfter(bus_id.substr(12), u"&PID_");
  if (!product) return std::nullopt;
  return UsbId{*vendor, *product};
}

std::string RuleText(uint16_t vendor_id) {
  char text[256];
  std::snprintf(text, sizeof text,
                "# Phonedeck: access to the USB devices of vendor %04x (Android phones) for the user at the seat.\n"
                "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n",
                vendor_id, vendor_id);
  return text;
}

std::string RuleFileName(uint16_t vendor_id) {
  char name[64];
  // Vendor 0x1234 gives "51-phonedeck-1234.rules", using the same lowercase four digits as the
  // rule's idVendor.
  std::snprintf(name, sizeof name, "51-phonedeck-%04x.rules", vendor_id);
  return name;
}

WriteResult WriteRuleFile(const std::string& folder, const std::string& name, const std::string& text,
                          std::string* error) {
  const std::string path = folder + "/" + name;
  std::string present;
  // When the content is already identical, the file is left untouched.
  if (ReadWhole(path, &present) && present == text) return WriteResult::kUnchanged;
  // The temporary file sits in the same folder as the target, so the rename below replaces the
  // target in one step.
  std::string temp = folder + "/." + name + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return WriteResult::kFailed;
  }
  // mkstemp creates the file with mode 0600, so the mode is widened to 0644 before any byte is
  // written.
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the final name never points at bytes that are not
  // yet stored.
  ok = ok && ::fsync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    // The message uses the current errno, or the value saved after fsync when errno is 0.
    saved = errno ? errno : saved;
    ::unlink(temp.c_str());
    if (error) *error = std::strerror(saved);
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

std::vector<std::string> FindDeviceNodes(const std::string& sysfs_root, const std::string& dev_root, UsbId id) {
  std::vector<std::string> nodes;
  const std::string devices = sysfs_root + "/bus/usb/devices";
  DIR* d = ::opendir(devices.c_str());
  if (!d) return nodes;
  char wanted_vendor[8], wanted_product[8];
  std::snprintf(wanted_vendor, sizeof wanted_vendor, "%04x", id.vendor_id);
  std::snprintf(wanted_product, sizeof wanted_product, "%04x", id.product_id);
  while (dirent* e = ::readdir(d)) {
    // Skips ".", "..", hidden entries, and interface entries such as "1-1:1.0".
    if (e->d_name[0] == '.' || std::strchr(e->d_name, ':')) continue;  // interfaces have a ':'
    const std::string dir = devices + "/" + e->d_name;
    if (ReadAttr(dir, "idVendor") != wanted_vendor || ReadAttr(dir, "idProduct") != wanted_product) continue;
    const int bus = std::atoi(ReadAttr(dir, "busnum").c_str());
    const int dev = std::atoi(ReadAttr(dir, "devnum").c_str());
    // Keeps only values that fit the three-digit fields. For example, bus 1 and device 7 give
    // dev_root + "/bus/usb/001/007".
    if (bus <= 0 || dev <= 0 || bus > 999 || dev > 999) continue;
    char node[64];
    std::snprintf(node, sizeof node, "/bus/usb/%03d/%03d", bus, dev);
    nodes.push_back(dev_root + node);
  }
  ::closedir(d);
  return nodes;
}

bool NodeUsable(const std::string& node) {
  // Only tests whether this process may open the node read-write; O_NONBLOCK keeps the open from
  // waiting.
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard streams go to /dev/null and all other descriptors are closed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing else of this process
  pid_t pid = 0;
  // A name without a slash is searched for on PATH; a name with a slash is run as given.
  const int spawned = argv[0].find('/') == std::string::npos
                          ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                          : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  // True once the child ended; *lost when its end can no longer be learnt
  // (waitpid failed, as when the host ignores SIGCHLD): its outcome is then
  // unknown, never "exited 0".
  auto wait_until = [pid](std::chrono::steady_clock::time_point end, int* status, bool* lost) {
    for (;;) {
      const pid_t r = ::waitpid(pid, status, WNOHANG);
      if (r == pid) return true;
      if (r < 0 && errno != EINTR) {
        *lost = true;
        return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  int status = 0;
  bool lost = false;
  if (wait_until(std::chrono::steady_clock::now() + timeout, &status, &lost)) {
    // A normal exit returns its status, for example 2 for exit(2). A death by signal or a lost
    // status returns -1.
    return !lost && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Too slow: asked to end, then ended.
  ::kill(pid, SIGTERM);
  // After SIGTERM the child gets one second. After that, SIGKILL and a blocking waitpid reap it.
  if (!wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(1), &status, &lost)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return -1;
}

}  // namespace kitplanter
