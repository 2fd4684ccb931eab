// App-name completion: the request URL, the reply parsing, and the worker
// against the loopback market site's completion service.
#include "app/web/app_suggestion.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/adb/tests/closed_port.h"
#include "testing/silent_port.h"
#include "market_site.h"

namespace {

struct UrlCase {
  const char16_t* keyword;
  const char* query;
};

// Host given with a trailing slash; every expected URL has a single slash between host and
// "handler/". Port 9 only appears in the text, since AppNameCompleteUrl is not shown sending
// anything.
TEST(AppSuggestion, UrlEncodesTheKeywordAsUtf8) {
  setenv(kCompletionHostEnv, "http://127.0.0.1:9/", 1);
  // Spaces become '+'. Non-ASCII text is encoded as its UTF-8 bytes with uppercase hex, so 坦
  // becomes %E5%9D%A6. '&' and '=' are escaped so a keyword cannot add a query parameter, and the
  // unreserved "-_.~" stay as they are.
  const UrlCase cases[] = {
      {u"", ""},
      {u"qq", "qq"},
      {u"a b", "a+b"},
      {u"坦克", "%E5%9D%A6%E5%85%8B"},
      {u" 坦 克 ", "+%E5%9D%A6+%E5%85%8B+"},
      {u"a&name=b", "a%26name%3Db"},
      {u"-_.~", "-_.~"},
  };
  for (const UrlCase& c : cases)
    EXPECT_EQ(AppNameCompleteUrl(c.keyword),
              std::string("http://127.0.0.1:9/handler/InteractionHandler.ashx?action=AppNameComplete&name=") + c.query);
  // Checked after the loop, so every case above ran against the set host; once unset, the default
  // host is used.
  unsetenv(kCompletionHostEnv);
  EXPECT_EQ(CompletionHost(), kDefaultCompletionHost);
}

struct ParseCase {
  const char* body;
  bool ok;
  std::vector<std::u16string> names;
};

// An empty array counts as no answer, and so does any element that is not a string (a number, a
// nested array). A leading comment is accepted, while truncated JSON and HTML fail.
TEST(AppSuggestion, OnlyAnArrayOfStringsIsAnAnswer) {
  const ParseCase cases[] = {
      {"[\"坦克大战\",\"坦克世界\"]", true, {u"坦克大战", u"坦克世界"}},
      {"[]", false, {}},
      {"/* c */ [\"a\"]", true, {u"a"}},
      {"{\"a\":\"b\"}", false, {}},
      {"\"a\"", false, {}},
      {"null", false, {}},
      {"[\"a\", 1]", false, {}},
      {"[[\"a\"]]", false, {}},
      {"[\"a\",", false, {}},
      {"<html>", false, {}},
  };
  for (const ParseCase& c : cases) {
    // Preset with "old" to show that the list is replaced on success and cleared on failure, never
    // appended to.
    std::vector<std::u16string> names{u"old"};
    // The length is passed explicitly; the body need not be read up to a NUL.
    EXPECT_EQ(ParseAppNames(c.body, strlen(c.body), &names), c.ok) << c.body;
    EXPECT_EQ(names, c.names) << c.body;
  }
}

class CompletionService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start answers the site's port; 0 or less means the site did not come up.
    ASSERT_GT(site_.Start(), 0);
    setenv(kCompletionHostEnv, site_.Base().c_str(), 1);
  }
  void TearDown() override { unsetenv(kCompletionHostEnv); }
  market_site::MarketSite site_;
};

TEST_F(CompletionService, QueryAnswersTheServiceNames) {
  std::vector<std::u16string> names{u"old"};
  EXPECT_TRUE(QueryAppNames(u"坦克", &names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"坦克大战", u"坦克世界"}));
  // A keyword the site has no names for answers false and still clears the earlier names.
  EXPECT_FALSE(QueryAppNames(u"nothing", &names));
  EXPECT_TRUE(names.empty());
  // Each body the site sends here (an object, numbers, non-JSON) is refused like a bad parse.
  for (const char* odd : {"{\"names\":[\"a\"]}", "[1,2]", "not json"}) {
    site_.SetCompletionBody(odd);
    names = {u"old"};
    EXPECT_FALSE(QueryAppNames(u"坦克", &names)) << odd;
    EXPECT_TRUE(names.empty()) << odd;
  }
  // Two queries above plus the three odd bodies: each QueryAppNames call reaches the site once.
  EXPECT_EQ(site_.CompletionKeywords().size(), 5u);
}

TEST(AppSuggestionNoService, AFailedRequestGivesNoNames) {
  // A port held and not listening: a stopped server's port may go to another
  // test's server, which would then get this request.
  const testing_support::ClosedPort gone;
  ASSERT_GT(gone.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(gone.port());
  setenv(kCompletionHostEnv, base.c_str(), 1);
  std::vector<std::u16string> names{u"old"};
  EXPECT_FALSE(QueryAppNames(u"坦克", &names));
  EXPECT_TRUE(names.empty());
  unsetenv(kCompletionHostEnv);
}

// The window goes while the completion service never answers: the worker's
// request is cut short, so the join in its destructor waits for no
// time-out (the request's own is 5 s).
TEST(AppSuggestionNoService, TheWorkerGoesAtOnceWhileTheServiceNeverAnswers) {
  // The port counts connections, and the test expects the request to get no reply.
  testing_support::SilentPort silent;
  ASSERT_GT(silent.port(), 0);
  setenv(kCompletionHostEnv, ("http://127.0.0.1:" + std::to_string(silent.port())).c_str(), 1);
  auto worker = std::make_unique<CAppSearchThread>([](std::vector<std::u16string>) {});
  worker->Search(u"坦克");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits up to 20 s for the worker's request to connect, so the reset below ends a request
  // already in flight.
  while (silent.Connections() == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(silent.Connections(), 1) << "the query never reached the service";
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // 3500 ms is well under the request's 5 s time-out, so passing shows the request was cut short.
  EXPECT_LT(held.count(), 3500) << "the worker's end waited for its request's time-out";
  unsetenv(kCompletionHostEnv);
}

// What the worker's callback saw, in order.
class Answers {
 public:
  void Add(std::vector<std::u16string> names) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(std::move(names));
    // notify_all under the lock, so WaitFor's predicate sees the new size.
    changed_.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    // False after 10 s without n answers, which turns a hung worker into a failed assertion.
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
  }
  std::vector<std::vector<std::u16string>> Seen() {
    std::lock_guard<std::mutex> hold(lock_);
    // A copy taken under the lock, safe to read while the worker adds more.
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::vector<std::u16string>> seen_;
};

TEST_F(CompletionService, AKeywordTypedDuringASlowQueryIsAskedNext) {
  Answers answers;
  CAppSearchThread worker([&](std::vector<std::u16string> names) { answers.Add(std::move(names)); });
  // The site holds its reply to "坦" until ReleaseCompletion. Waiting for the first request's
  // arrival ensures the second Search comes while the worker is busy.
  site_.HoldCompletion("坦");
  worker.Search(u"坦");
  ASSERT_TRUE(site_.WaitForCompletions(1, 10000));
  worker.Search(u"坦克世");  // while the first answer is held
  site_.ReleaseCompletion();
  ASSERT_TRUE(answers.WaitFor(2));
  // Only the latest keyword typed during the slow query is asked after it, in order.
  EXPECT_EQ(site_.CompletionKeywords(), (std::vector<std::string>{"坦", "坦克世"}));
  const auto seen = answers.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<std::u16string>{u"坦克大战", u"坦克世界"}));
  EXPECT_EQ(seen[1], (std::vector<std::u16string>{u"坦克世界"}));
  // Idle again: the next keyword starts a new run.
  worker.Search(u"飞车");
  ASSERT_TRUE(answers.WaitFor(3));
  EXPECT_EQ(answers.Seen()[2], (std::vector<std::u16string>{u"飞车竞速"}));
}

TEST_F(CompletionService, EmptyAnswerStillCallsBack) {
  Answers answers;
  CAppSearchThread worker([&](std::vector<std::u16string> names) { answers.Add(std::move(names)); });
  // "[]" is no answer for ParseAppNames, yet the worker still calls back with an empty list.
  site_.SetCompletionBody("[]");
  worker.Search(u"坦克");
  ASSERT_TRUE(answers.WaitFor(1));
  EXPECT_TRUE(answers.Seen()[0].empty());
}

}  // namespace
