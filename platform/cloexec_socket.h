// Sockets that child processes do not inherit, for libcurl.
//
// libcurl opens its sockets without close-on-exec. A child started while a
// transfer runs (an adb command, an adb server that command starts, the
// browser engine's web and network processes, which inherit every open
// descriptor) keeps a copy of the connection, so closing it in this process
// no longer ends it: an FTP server then never sees the end of an upload and
// the transfer waits for the server's answer until it times out. Every curl
// handle opens its sockets here (CURLOPT_OPENSOCKETFUNCTION), atomically
// close-on-exec.
//
// Threading: any thread; no state.
#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

namespace platform {

inline curl_socket_t OpenCloseOnExecSocket(void* /*clientp*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

}  // namespace platform
