/*
 * Runs GET requests through the curl_library wrapper and collects the body through
 * CurlWriteCallback into a NUL-terminated heap buffer owned by the object. The easy handle and
 * libcurl's global state are set up lazily by the first Perform and released together in the
 * destructor. Each Perform frees the previous body before the next transfer, so GetData stays
 * valid only until the next Perform or destruction. When a cancel flag is given, a progress
 * callback polls it and aborts the transfer once it is set.
 */
#include "app/web/easy_curl_get.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/curl/curl_library.h"

size_t CurlWriteCallback(char* data, size_t size, size_t count, void* binding_pointer) {
  auto* binding = static_cast<CurlWriteBinding*>(binding_pointer);
  if (binding == nullptr) return 0;
  if (binding->sink != nullptr) return binding->sink->OnData(data, size, count, binding->buffer);
  CurlResponseBuffer* buffer = binding->buffer;
  if (buffer == nullptr) return 0;
  // Checks, before multiplying, that length plus size*count plus the NUL byte fits in size_t; a
  // count of 0 skips the check and appends nothing.
  if (count != 0 && size > (SIZE_MAX - 1 - buffer->length) / count) return 0;
  const size_t n = size * count;
  // Written as a subtraction so it cannot overflow; the body may reach exactly max_length. With
  // 1048576 as the most and 1048570 bytes held, an 8-byte chunk returns 0 and fails the transfer.
  if (n > binding->max_length || buffer->length > binding->max_length - n) return 0;
  // The extra byte is for the trailing NUL.
  char* grown = static_cast<char*>(std::realloc(buffer->data, buffer->length + n + 1));
  if (grown == nullptr) return 0;
  std::memcpy(grown + buffer->length, data, n);
  buffer->data = grown;
  buffer->length += n;
  buffer->data[buffer->length] = '\0';
  return n;
}

namespace {

// Non-zero (abort) once the owner's cancel flag is set; libcurl calls it on
// every turn of a transfer and about once a second while it waits.
int CancelledProgress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The flag is never null here: the callback is registered only when cancel_ is set.
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

EasyCurlGet::EasyCurlGet() {
  handle_.binding.buffer = &response_;
  handle_.binding.max_length = kMaxBodyBytes;
}

EasyCurlGet::~EasyCurlGet() {
  FreeResponse();
  if (handle_.curl != nullptr) {
    curl_library::EasyCleanup(static_cast<CURL*>(handle_.curl));
    curl_library::GlobalCleanup();
  }
}

void EasyCurlGet::FreeResponse() {
  std::free(response_.data);
  response_.data = nullptr;
  response_.length = 0;
}

bool EasyCurlGet::Perform(const char* url) {
  if (handle_.curl == nullptr) {
    // Paired with the cleanup in the destructor, once per handle made.
    if (curl_library::GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    handle_.curl = curl_library::EasyInit();
    if (handle_.curl == nullptr) {
      curl_library::GlobalCleanup();
      return false;
    }
  }
  // Without this, a second Perform would append its body to the first one's.
  FreeResponse();
  CURL* curl = static_cast<CURL*>(handle_.curl);
  curl_library::EasySetopt(curl, CURLOPT_URL, url != nullptr ? url : "");
  // Limits the protocols for redirects as well, since redirects are followed.
  curl_library::EasySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_library::EasySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_library::EasySetopt(curl, CURLOPT_WRITEDATA, &handle_.binding);
  curl_library::EasySetopt(curl, CURLOPT_WRITEFUNCTION, &CurlWriteCallback);
  curl_library::EasySetopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_library::EasySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Keeps libcurl from using signals for its timeout, which matters when the transfer runs on a
  // worker thread.
  curl_library::EasySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (cancel_ != nullptr) {
    // A flag set before the transfer fails the call at once, with the old body already freed.
    if (cancel_->load()) return false;
    curl_library::EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_library::EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, &CancelledProgress);
    curl_library::EasySetopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
  }
  return curl_library::EasyPerform(curl) == CURLE_OK;
}
