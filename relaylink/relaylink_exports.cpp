// The exported functions of librelaylink.so over the process's one
// CRelaylinkInterface (built at load, torn down at unload).
#include "relaylink.h"
#include "relaylink_interface.h"
#include "utility/base_log.h"

namespace {
// The one instance every export goes through. As a function-local static it is built on first use,
// with that construction serialised by the language, and destroyed at exit or unload, where its
// destructor tears down any users left.
relaylink::CRelaylinkInterface& Interface() {
  static relaylink::CRelaylinkInterface instance;
  return instance;
}
}  // namespace

RELAYLINK_API bool RELAYLINKInit(const char* dispatchHost, int port) {
  FunctionChecker trace("RELAYLINKInit");
  return Interface().Init(dispatchHost, port);
}

RELAYLINK_API bool RELAYLINKInitEx(const char* dispatchHost, int port, int async) {
  FunctionChecker trace("RELAYLINKInitEx");
  return Interface().InitEx(dispatchHost, port, async);
}

RELAYLINK_API void RELAYLINKFini() {
  FunctionChecker trace("RELAYLINKFini");
  Interface().Fini();
}

RELAYLINK_API int RELAYLINKSendToSync(unsigned char serviceType, const char* sendBuf, int sendLen, char* recvBuf,
                                      int recvBufSize, int timeoutMs) {
  // The send, cancel, receive and address calls carry no FunctionChecker trace; only the start,
  // stop and proxy calls do.
  return Interface().SendToSync(serviceType, sendBuf, sendLen, recvBuf, recvBufSize, timeoutMs);
}

RELAYLINK_API void RELAYLINKCancelSync() { Interface().CancelSync(); }

RELAYLINK_API int RELAYLINKSendToAsyn(unsigned char serviceType, const char* buf, int len) {
  return Interface().SendToAsyn(serviceType, buf, len);
}

// The unnamed first and last parameters are ignored; the receive runs on the calling thread's own
// udp handle.
RELAYLINK_API int RELAYLINKRecvFrom(int, char* buf, int len, int) { return Interface().RecvFrom(buf, len); }

RELAYLINK_API bool RELAYLINKGetServerAddr(unsigned char serviceType, unsigned char* addrKind, unsigned char* addr,
                                          unsigned short* port0, unsigned short* port1, unsigned short* port2) {
  // addr, when not null, must hold 16 bytes; a successful call reports the kind as 4.
  return Interface().GetServerAddr(serviceType, addrKind, addr, port0, port1, port2);
}

RELAYLINK_API void RELAYLINKSetProxy(const char* ip, int port, const char* user, const char* password,
                                     unsigned char type, bool enable) {
  FunctionChecker trace("RELAYLINKSetProxy");
  Interface().SetProxy(ip, port, user, password, type, enable);
}
