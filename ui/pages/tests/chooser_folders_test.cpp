// Where the pages' choosers open: the folder last chosen for the same kind
// of file, else the user's folder for it, else the home folder; a folder
// gone since is passed over.
#include "ui/pages/chooser_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/base/unicode.h"
#include "ui/tests/temp_user_fixture.h"

namespace {

class ChooserFoldersTest : public ui_test::TempUserTest {
 protected:
  void SetUp() override {
    TempUserTest::SetUp();
    ForgetChosenFolders();
  }
  std::string OpensIn(ChooserKind kind) {
    const std::u16string folder = ChooserFolder(kind);
    return unicode::Utf16ToUtf8(folder.data(), folder.size());
  }
  std::u16string Under(const std::string& name) {
    const std::string path = home_ + name;
    return unicode::Utf8ToUtf16(path.data(), path.size());
  }
};

TEST_F(ChooserFoldersTest, EachKindOpensInItsLastFolderElseTheUsersFolderElseHome) {
  // The user has a pictures folder, no music or videos folder.
  ASSERT_EQ(mkdir((home_ + "/Pictures").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home_ + "/导出").c_str(), 0700), 0);
  struct Case {
    ChooserKind kind;
    const char* first;          // before any choice ("": the home folder)
    const char* after_choices;  // after the choices below
    const char* once_gone;      // after the chosen folder went
  } cases[] = {
      {ChooserKind::kPictures, "/Pictures", "/导出", "/Pictures"},
      {ChooserKind::kScreenshots, "/Pictures", "/Pictures", "/Pictures"},
      {ChooserKind::kMusic, "", "/导出", ""},
      {ChooserKind::kVideos, "", "", ""},
      {ChooserKind::kApps, "", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OpensIn(c.kind), home_ + c.first) << static_cast<int>(c.kind);
  RememberChosenFolder(ChooserKind::kPictures, Under("/导出"));
  RememberChosenFile(ChooserKind::kMusic, Under("/导出/歌.mp3"));
  RememberChosenFile(ChooserKind::kVideos, u"relative.mp4");  // no folder in it: nothing kept
  for (const Case& c : cases) EXPECT_EQ(OpensIn(c.kind), home_ + c.after_choices) << static_cast<int>(c.kind);
  ASSERT_EQ(rmdir((home_ + "/导出").c_str()), 0);
  for (const Case& c : cases) EXPECT_EQ(OpensIn(c.kind), home_ + c.once_gone) << static_cast<int>(c.kind);
}

}  // namespace
