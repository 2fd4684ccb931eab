// EasyCurlGet against a loopback HTTP server.
#include "app/web/easy_curl_get.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "app/adb/tests/closed_port.h"
#include "app/web/tests/loopback_server.h"

namespace {

// Three routes: an empty body, 50 pieces sent chunked, and a 404 with a body.
TEST(EasyCurlGet, BodiesArriveWholeAndTerminated) {
  web_test::LoopbackServer http;
  http.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  http.server().Get("/chunks", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 50; ++i) {
        const std::string piece = "chunk" + std::to_string(i) + ";";
        sink.write(piece.data(), piece.size());
      }
      sink.done();
      return true;
    });
  });
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  http.Start();

  EasyCurlGet get;
  EXPECT_TRUE(get.Perform((http.Base() + "/empty").c_str()));
  // An empty body leaves no buffer at all: null data and length 0.
  EXPECT_EQ(get.GetData(), nullptr);
  EXPECT_EQ(get.GetLength(), 0u);

  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "chunk" + std::to_string(i) + ";";
  ASSERT_TRUE(get.Perform((http.Base() + "/chunks").c_str()));
  ASSERT_NE(get.GetData(), nullptr);
  EXPECT_EQ(std::string(get.GetData(), get.GetLength()), expected);
  // strlen matching the length shows a NUL right after the last byte and none inside.
  EXPECT_EQ(std::strlen(get.GetData()), expected.size()) << "NUL right after the data";

  EXPECT_TRUE(get.Perform((http.Base() + "/missing").c_str())) << "HTTP statuses are not judged";
  EXPECT_EQ(std::string(get.GetData(), get.GetLength()), "not here");

  // A port held and not listening (a stopped server's port may go to
  // another test's server).
  const testing_support::ClosedPort closed;
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x";
  // A refused connection fails, and so does a scheme other than http or https.
  EXPECT_FALSE(get.Perform(dead.c_str()));
  EXPECT_FALSE(get.Perform("file:///etc/hostname")) << "only http and https";
}

TEST(EasyCurlGet, WriteCallbackHandsDataToASink) {
  struct Sink : CurlWriteSink {
    std::string got;
    // Returns the bytes taken. curl treats any other count as an error.
    size_t OnData(const char* data, size_t size, size_t count, CurlResponseBuffer*) override {
      got.append(data, size * count);
      return size * count;
    }
  } sink;
  CurlResponseBuffer buffer;
  CurlWriteBinding binding{&buffer, &sink};
  char text[] = "abcdef";
  // 2 × 3 = 6 bytes go to the sink, and the buffer is untouched.
  EXPECT_EQ(CurlWriteCallback(text, 2, 3, &binding), 6u);
  EXPECT_EQ(sink.got, "abcdef");
  EXPECT_EQ(buffer.data, nullptr) << "the buffer is left alone";
  CurlWriteBinding plain{&buffer, nullptr};
  // 1 × SIZE_MAX cannot be held, so 0 bytes are taken, which aborts a transfer.
  EXPECT_EQ(CurlWriteCallback(text, 1, SIZE_MAX, &plain), 0u) << "a size that cannot be held";
  EXPECT_EQ(CurlWriteCallback(text, 1, 3, &plain), 3u);
  // Without a sink the bytes go into the buffer, NUL-terminated. The test frees the buffer with
  // free.
  EXPECT_STREQ(buffer.data, "abc");
  free(buffer.data);
}

}  // namespace
