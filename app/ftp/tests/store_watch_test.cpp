// Whether an upload began storing, for control-connection transcripts as
// a phone may answer them: a cancelled upload deletes the phone's file
// only when it did.
#include "app/ftp/store_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/tests/case_name.h"

namespace ftp {
namespace {

// One control-connection exchange to replay: each line's first character says whether it is a
// command sent ('>') or a reply read ('<'), and began_storing is what the watch must report after
// the whole exchange.
struct Transcript {
  const char* label;
  std::vector<std::string> lines;  // "> " a command sent, "< " a reply read
  bool began_storing;
};

// Only exchanges in which STOR was sent and not refused at once expect true; a preliminary 150 or
// 125 followed by a failure (426, 451) still counts as storing begun, while an immediate 553 or
// 450 does not.
const Transcript kTranscripts[] = {
    {"cancelled during the greeting", {}, false},
    {"cancelled after the login",
     {"< 220 ready", "> USER 8", "< 331 password", "> PASS 8", "< 230 in", "> PWD", "< 257 \"/\""},
     false},
    {"a listing-free walk with folders made", {"> CWD sdcard", "< 250 ok", "> MKD DCIM", "< 257 made", "> EPSV",
                                               "< 229 (|||21211|)", "> TYPE I", "< 200 binary"},
     false},
    {"STOR sent, no reply yet", {"> TYPE I", "< 200 binary", "> STOR IMG_0001.jpg"}, true},
    {"STOR accepted", {"> STOR IMG_0001.jpg", "< 150 opening"}, true},
    {"STOR accepted then aborted", {"> STOR IMG_0001.jpg", "< 150 opening", "< 426 aborted"}, true},
    {"STOR accepted then failed on the phone", {"> STOR IMG_0001.jpg", "< 125 open", "< 451 disk full"}, true},
    {"STOR refused", {"> STOR IMG_0001.jpg", "< 553 not allowed"}, false},
    {"STOR refused for now", {"> STOR IMG_0001.jpg", "< 450 busy"}, false},
};

// Each test instance receives one Transcript from kTranscripts through GetParam().
class StoreWatchTest : public ::testing::TestWithParam<Transcript> {};

TEST_P(StoreWatchTest, BeganStoringOnlyWhenAStorWasNotRefused) {
  StoreWatch watch;
  for (const std::string& line : GetParam().lines) {
    // substr(2) drops the two-character direction prefix, and CRLF is added so that each call gets
    // one complete line as it would arrive on the wire; an empty transcript makes no calls at all,
    // so the watch's starting state is what gets checked.
    const std::string text = line.substr(2) + "\r\n";
    if (line[0] == '>') watch.OnCommand(text.data(), text.size());
    else watch.OnReply(text.data(), text.size());
  }
  // The check is made once, after the last line, so a reply that comes after a 150 must not undo a
  // true result.
  EXPECT_EQ(watch.began_storing(), GetParam().began_storing);
}

INSTANTIATE_TEST_SUITE_P(Ftp, StoreWatchTest, ::testing::ValuesIn(kTranscripts),
                         testing_support::NamedBy(&Transcript::label));

}  // namespace
}  // namespace ftp
