/*
 * Implements the HTTP transport over libcurl's easy interface. HttpSendTo fills the process-wide
 * cached header values on first use and puts the package header in front of the request. It
 * streams the body through read_callback and SendState, while write_callback and ReceiveState
 * strip the reply's header into the caller's buffer, and a progress callback lets a cancel test
 * abort the transfer. HttpPickHeader::Pick makes a header-only request that follows redirects and
 * collects the headers of every response, and ResourceFileName parses them with the helpers here
 * to choose a file name.
 */
#include "transport/http_send.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/base_proc.h"
#include "base/kit_log.h"
#include "platform/cloexec_socket.h"
#include "platform/dynamic_library.h"
#include "platform/module_path.h"
#include "transport/endpoints.h"
#include "wire/text.h"

namespace kitoracle {
namespace {

// Upper bound for each read callback: Take hands out at most 1024 bytes even when libcurl offers
// more room.
constexpr size_t kSendPiece = 1024;
// Given as CURLOPT_NOPROXY, so requests to these hosts never pass through a configured proxy.
constexpr char kLoopbackHosts[] = "127.0.0.1,localhost,::1";

// Cached for the life of the process; filled and read under the search lock.
uint32_t g_unionId = 0;
// Zero and empty mean not yet fetched; HttpSendTo tries the fetch again on every call while they
// stay so.
std::string g_hostmark;
uint64_t g_clientVersion = 0;

// Returning 0 tells libcurl the upload has no more data, which happens once SendState is exhausted
// and also on a zero-sized request.
size_t read_callback(char* buffer, size_t size, size_t count, void* state) {
  if (size * count == 0) {
    KIT_LOG("error 1 > size[%u] * nmemb[%u] ", unsigned(size), unsigned(count));
    return 0;
  }
  size_t n = static_cast<SendState*>(state)->Take(reinterpret_cast<uint8_t*>(buffer), size * count);
  if (n > 0) KIT_LOG("readdata len[%u]", unsigned(n));
  return n;
}

// Any return other than n makes libcurl abort with a write error, which is how a reply beyond
// capacity ends HttpSendTo with -2.
size_t write_callback(char* data, size_t size, size_t count, void* state) {
  size_t n = size * count;
  if (n < 1) {
    KIT_LOG("error size[%u] * nmemb[%u] < 1", unsigned(size), unsigned(count));
    return 0;
  }
  auto* receive = static_cast<ReceiveState*>(state);
  size_t taken = receive->Accept(reinterpret_cast<const uint8_t*>(data), n);
  if (taken == 0) {
    KIT_LOG("error write_data->sizeleft[%u] + size[%u] * nmemb[%u] > write_data->sizetotal[%u]",
            unsigned(receive->received), unsigned(size), unsigned(count), unsigned(receive->capacity));
    return 0;
  }
  KIT_LOG("writedata len[%u] total[%u]", unsigned(n), unsigned(receive->received));
  return taken;
}

// Appends every header line as received, including the status line and blank separator of each
// response in a redirect chain, so later parsing sees them all.
size_t HeaderCallback(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// Compares exactly n characters, folding ASCII letters only; callers make sure both sides have at
// least n characters.
bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The values of every header line named `name` (any case), in order.
std::vector<std::string> HeaderValues(const std::string& headers, const char* name) {
  std::vector<std::string> values;
  size_t n = std::strlen(name);
  size_t start = 0;
  while (start < headers.size()) {
    // Lines may end in CRLF or LF; for "Location: /a\r\n" the '\r' is dropped, n is 8, line[8] is
    // ':', and the value after the blanks is "/a".
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The colon must follow the name directly, so "Locations:" or "Location :" does not match
    // "Location".
    if (line.size() > n && EqualNoCase(line.data(), name, n) && line[n] == ':') {
      size_t v = n + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      values.push_back(line.substr(v));
    }
    start = end + 1;
  }
  return values;
}

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

// The last path part of a name or URL path: no query, fragment or folder.
std::string BaseNameOf(std::string text) {
  // For "/dl/a.zip?x=1" the query is cut first, giving "/dl/a.zip", then everything up to the last
  // slash or backslash, giving "a.zip".
  size_t cut = text.find_first_of("?#");
  if (cut != std::string::npos) text.resize(cut);
  size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text = text.substr(slash + 1);
  // ".", ".." and hidden names are no file name for a download.
  if (!text.empty() && text.front() == '.') return std::string();
  return text;
}

std::string DispositionName(const std::string& value) {
  // Parameters are separated by ';'; the one named filename (any case).
  size_t start = 0;
  // The <= lets a trailing empty part be visited; start moves past each ';', and the loop ends
  // once start passes the end of value.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string part = Trim(value.substr(start, end - start));
    // The part must be longer than "filename=", so an empty value is skipped; "filename*=" never
    // matches because the ninth character must be '='.
    if (part.size() > 9 && EqualNoCase(part.data(), "filename=", 9)) {
      std::string name = Trim(part.substr(9));
      // Strips one pair of surrounding double quotes, so "attachment; filename=\"a b.zip\"" gives
      // "a b.zip".
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      return BaseNameOf(name);
    }
    start = end + 1;
  }
  return std::string();
}

}  // namespace

void MakePackageHeader(uint32_t random, uint8_t* out) {
  SPackageHeader header;
  // Stores the number byte by byte, low byte first, so the wire bytes do not depend on host byte
  // order: 0x1234 gives {0x34, 0x12, 0, 0}.
  for (int i = 0; i < 4; ++i) header.random[i] = uint8_t(random >> (8 * i));
  std::memcpy(out, &header, sizeof header);
}

size_t SendState::Take(uint8_t* out, size_t room) {
  // offset never passes body.size(), since n is limited to what is left.
  size_t left = body.size() - offset;
  size_t n = left < kSendPiece ? left : kSendPiece;
  if (n > room) n = room;
  if (n > 0) std::memcpy(out, body.data() + offset, n);
  offset += n;
  return n;
}

size_t ReceiveState::Accept(const uint8_t* data, size_t n) {
  // Refuses the whole chunk rather than storing part of it; with capacity 4096 and an 11-byte
  // header, at most 4085 bytes reach buffer.
  if (received + n > capacity) return 0;
  size_t skip = 0;
  // Skips only the header bytes not yet seen, so a header split across chunks is handled: after 5
  // bytes, a 20-byte chunk skips 6 and stores 14 at buffer+0.
  if (received < kPackageHeaderSize) {
    skip = kPackageHeaderSize - received;
    if (skip > n) skip = n;
  }
  if (n > skip) std::memcpy(buffer + Stored(), data + skip, n - skip);
  received += n;
  return n;
}

std::vector<std::string> BuildHtmlHeaderLines(uint8_t service, size_t bodyLength, uint32_t unionId,
                                              const std::string& hostmark, uint64_t clientVersion) {
  // snprintf cuts each line at 259 characters and always ends it with a terminator.
  char line[260];
  std::vector<std::string> lines;
  std::snprintf(line, sizeof line, "Content-Length:%u", unsigned(bodyLength));
  lines.push_back(line);
  std::snprintf(line, sizeof line, "ServerID:%u", unsigned(service));
  lines.push_back(line);
  std::snprintf(line, sizeof line, "UnionID:%u", unsigned(unionId));
  lines.push_back(line);
  std::snprintf(line, sizeof line, "HOSTMARK:%s", hostmark.c_str());
  lines.push_back(line);
  std::snprintf(line, sizeof line, "ClientVersion:%llu", static_cast<unsigned long long>(clientVersion));
  lines.push_back(line);
  return lines;
}

// The first init result is kept in a static, so a failed init is not retried but is logged again
// on every call.
bool CurlGlobalReady() {
  static std::once_flag once;
  static CURLcode code = CURLE_FAILED_INIT;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_ALL); });
  if (code != CURLE_OK) KIT_LOG("error curl_global_init[%s]", curl_easy_strerror(code));
  return code == CURLE_OK;
}

bool CHttpSend::GetHOSTMARK(uint8_t* identity) {
  std::string folder = BaseGetModuleFileName(nullptr);
  std::string error;
  // The library is looked up beside the module path, or in the current folder when that path is
  // empty, and is unloaded again before returning.
  void* library = platform::LoadLibraryFrom(folder.empty() ? "." : folder, "Hostmark.dll", &error);
  if (library == nullptr) {
    KIT_LOG("error LoadLibrary[%s]", error.c_str());
    return false;
  }
  using Pfn = int (*)(unsigned char*);
  auto get = reinterpret_cast<Pfn>(platform::FindSymbol(library, "HOSTMARKGetIdentify"));
  bool ok = get != nullptr;
  if (ok) {
    get(identity);
  } else {
    KIT_LOG("error GetProcAddress");
  }
  platform::FreeLibrary(library);
  return ok;
}

namespace {

// libcurl's progress callback: a non-zero answer ends the transfer.
int CancelledTransfer(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* asked = static_cast<const std::function<bool()>*>(cancelled);
  // An empty cancel function never stops the transfer.
  return *asked && (*asked)() ? 1 : 0;
}

}  // namespace

int CHttpSend::HttpSendTo(uint8_t service, const uint8_t* request, size_t length, uint8_t* reply, int timeoutSeconds,
                          const std::function<bool()>& cancelled) {
  if (!CurlGlobalReady()) return -1;
  if (g_unionId == 0) QenRegGetValue(&g_unionId);
  if (g_hostmark.empty()) {
    uint8_t identity[16] = {};
    GetHOSTMARK(identity);
    g_hostmark = Hex16(identity);
  }
  if (g_clientVersion == 0) BaseGetFileVersion(platform::ExecutablePath(), &g_clientVersion);

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    KIT_LOG("error curl_easy_init");
    return -1;
  }
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &platform::OpenCloseOnExecSocket);  // not inherited by children
  SendState send;
  send.body.resize(kPackageHeaderSize);
  // Only the low 15 bits of rand go into the header's random number.
  MakePackageHeader(uint32_t(std::rand() & 0x7FFF), send.body.data());
  send.body.insert(send.body.end(), request, request + length);
  ReceiveState receive;
  receive.buffer = reply;
  // Content-Length and POSTFIELDSIZE both count the header plus the request: a 100-byte request
  // gives 111.
  size_t bodyLength = send.body.size();
  curl_slist* headers = nullptr;
  for (const std::string& line : BuildHtmlHeaderLines(service, bodyLength, g_unionId, g_hostmark, g_clientVersion)) {
    curl_slist* more = curl_slist_append(headers, line.c_str());
    // If any append fails, the whole list is freed and headers stays null, so the call returns -1
    // after setting the URL and timeout.
    if (more == nullptr) {
      curl_slist_free_all(headers);
      headers = nullptr;
      break;
    }
    headers = more;
  }
  int result = -1;
  CURLcode code = CURLE_OK;
  std::string url = SearchUrl();
// Any setopt failure jumps to done with result still -1, so the list and the handle are freed on
// every path.
#define KIT_SETOPT(option, value)                                                \
  if ((code = curl_easy_setopt(curl, option, value)) != CURLE_OK) {              \
    KIT_LOG("error curl_easy_setopt " #option "[%s]", curl_easy_strerror(code)); \
    goto done;                                                                   \
  }
  KIT_SETOPT(CURLOPT_URL, url.c_str());
  KIT_SETOPT(CURLOPT_TIMEOUT, long(timeoutSeconds));
  if (headers == nullptr) {
    KIT_LOG("error BuildHtmlHeader");
    goto done;
  }
  KIT_SETOPT(CURLOPT_HTTPHEADER, headers);
  KIT_SETOPT(CURLOPT_POST, 1L);
  KIT_SETOPT(CURLOPT_READFUNCTION, &read_callback);
  KIT_SETOPT(CURLOPT_READDATA, &send);
  KIT_SETOPT(CURLOPT_WRITEFUNCTION, &write_callback);
  KIT_SETOPT(CURLOPT_WRITEDATA, &receive);
  KIT_SETOPT(CURLOPT_POSTFIELDSIZE, long(bodyLength));
  KIT_SETOPT(CURLOPT_NOSIGNAL, 1L);
  KIT_SETOPT(CURLOPT_NOPROXY, kLoopbackHosts);
  KIT_SETOPT(CURLOPT_XFERINFOFUNCTION, &CancelledTransfer);
  KIT_SETOPT(CURLOPT_XFERINFODATA, &cancelled);
  // Progress must be enabled for the xferinfo callback to run at all.
  KIT_SETOPT(CURLOPT_NOPROGRESS, 0L);
  code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    KIT_LOG("error curl_easy_perform[%s]", curl_easy_strerror(code));
    result = -2;
  } else {
    KIT_LOG("sendlen[%u-%u] recvlen[%u-%u]", unsigned(bodyLength), unsigned(kPackageHeaderSize),
            unsigned(receive.received), unsigned(kPackageHeaderSize));
    // A reply no longer than the header counts as a failure (-2); otherwise the stored length is
    // returned, at most 4085 with the default capacity.
    result = receive.received > kPackageHeaderSize ? int(receive.Stored()) : -2;
  }
#undef KIT_SETOPT
done:
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

bool HttpPickHeader::Pick() {
  KIT_LOG("TRACE Pick header url %s\n", url_.c_str());
  if (!CurlGlobalReady()) return false;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &platform::OpenCloseOnExecSocket);  // not inherited by children
  std::string collected;
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Web protocols only: a redirect must not reach local files.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The header callback alone collects the headers: with CURLOPT_HEADER they
  // would also go to the default body writer, i.e. the program's stdout.
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
  // NOBODY asks only for the headers, so no body is downloaded.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, kLoopbackHosts);
  bool ok = curl_easy_perform(curl) == CURLE_OK;
  if (ok) {
    // headers_ is replaced only on success; a failed Pick keeps the earlier headers.
    headers_ = collected;
    KIT_LOG("TRACE PickHEAD Success \n");
  }
  curl_easy_cleanup(curl);
  return ok;
}

bool HttpPickHeader::GetResFileName(std::string* name) const {
  *name = ResourceFileName(headers_, url_);
  return !name->empty();
}

std::string ResourceFileName(const std::string& headers, const std::string& url) {
  // Only the first Content-Disposition of the chain is used, while the last Location is the
  // redirect nearest the final resource.
  std::vector<std::string> dispositions = HeaderValues(headers, "Content-Disposition");
  std::string name;
  if (!dispositions.empty()) name = DispositionName(dispositions.front());
  if (name.empty()) {
    std::vector<std::string> locations = HeaderValues(headers, "Location");
    if (!locations.empty()) name = BaseNameOf(Trim(locations.back()));
  }
  if (name.empty()) name = BaseNameOf(url);
  return name;
}

}  // namespace kitoracle
