/*
 * Loads libcurl at run time with dlopen and calls it through a table of function pointers. Library
 * opens it once per process under std::call_once and publishes the table only if every listed
 * symbol resolved; on failure it logs once and returns null on every later call. The wrappers turn
 * that null into an error code, a null handle, a fixed message or no call at all, except where
 * they call through the table directly.
 */
#include "app/curl/curl_library.h"

#include <dlfcn.h>

#include <mutex>

#include "foundation/base/log.h"
#include "platform/cloexec_socket.h"

namespace curl_library {

namespace {

// Opened by this exact name, so the loader's usual search decides which copy is found.
constexpr char kLibraryFile[] = "libcurl.so.4";

template <typename Function>
bool Find(void* library, const char* name, Function* slot, std::string* missing) {
  *slot = reinterpret_cast<Function>(dlsym(library, name));
  // Only the first missing name is kept for the error text; later misses leave it unchanged.
  if (*slot == nullptr && missing->empty()) *missing = name;
  return *slot != nullptr;
}

}  // namespace

bool OpenLibrary(const std::string& file, Functions* functions, std::string* error) {
  // RTLD_NOW resolves the library's own symbols at open, so an unusable install fails here;
  // RTLD_LOCAL keeps its symbols out of lookups by other libraries.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror can return null, and then the message names the file instead.
    const char* reason = dlerror();
    if (error) *error = reason ? reason : "cannot open " + file;
    return false;
  }
  Functions found{};
  std::string missing;
  // Each Find runs before `&& ok`, so every symbol is looked up even after a miss, and ok ends
  // false if any was absent.
  bool ok = Find(library, "curl_global_init", &found.global_init, &missing);
  ok = Find(library, "curl_global_cleanup", &found.global_cleanup, &missing) && ok;
  ok = Find(library, "curl_easy_init", &found.easy_init, &missing) && ok;
  ok = Find(library, "curl_easy_setopt", &found.easy_setopt, &missing) && ok;
  ok = Find(library, "curl_easy_perform", &found.easy_perform, &missing) && ok;
  ok = Find(library, "curl_easy_cleanup", &found.easy_cleanup, &missing) && ok;
  ok = Find(library, "curl_easy_strerror", &found.easy_strerror, &missing) && ok;
  ok = Find(library, "curl_slist_append", &found.slist_append, &missing) && ok;
  ok = Find(library, "curl_slist_free_all", &found.slist_free_all, &missing) && ok;
  if (!ok) {
    // A library lacking any function is closed, and `functions` is left unwritten.
    dlclose(library);
    if (error) *error = file + " has no " + missing;
    return false;
  }
  *functions = found;
  return true;
}

const Functions* Library() {
  // Static locals: the table lives for the whole process, and `opened` stays null after a failed
  // load, so later calls do not try again.
  static Functions functions{};
  static const Functions* opened = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string error;
    if (OpenLibrary(kLibraryFile, &functions, &error)) {
      opened = &functions;
    } else {
      PD_LOG_ERROR("libcurl cannot be loaded: %s", error.c_str());
    }
  });
  return opened;
}

CURLcode GlobalInit(long flags) {
  const Functions* library = Library();
  // Without the library, init reports CURLE_FAILED_INIT.
  return library ? library->global_init(flags) : CURLE_FAILED_INIT;
}

void GlobalCleanup() {
  if (const Functions* library = Library()) library->global_cleanup();
}

CURL* EasyInit() {
  const Functions* library = Library();
  CURL* handle = library ? library->easy_init() : nullptr;
  // Its sockets stay out of the children the program starts meanwhile.
  if (handle) library->easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &platform::OpenCloseOnExecSocket);
  return handle;
}

CURLcode EasyPerform(CURL* handle) { return Library()->easy_perform(handle); }

void EasyCleanup(CURL* handle) {
  // A null handle is ignored rather than passed to the library.
  if (handle != nullptr) Library()->easy_cleanup(handle);
}

const char* EasyStrerror(CURLcode code) {
  const Functions* library = Library();
  return library ? library->easy_strerror(code) : "libcurl is not available";
}

curl_slist* SlistAppend(curl_slist* list, const char* text) { return Library()->slist_append(list, text); }

void SlistFreeAll(curl_slist* list) {
  if (list != nullptr) Library()->slist_free_all(list);
}

}  // namespace curl_library
