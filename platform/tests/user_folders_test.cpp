// The user's folders: XDG variables, user-dirs.dirs and the fallbacks.
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The line "XDG_DESKTOP_DIR_X" shares the key's prefix but is not taken. The trailing slash of
// "/data/dl/" is cut. The relative value of XDG_MUSIC_DIR gives nothing, just as the absent
// XDG_VIDEOS_DIR does.
TEST(PlatformUserFolders, UserDirsEntryTable) {
  const std::string text =
      "# comment\n"
      "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
      "XDG_DOWNLOAD_DIR=\"/data/dl/\"\n"
      "XDG_MUSIC_DIR=\"relative\"\n"
      "XDG_DESKTOP_DIR_X=\"$HOME/not this\"\n";
  EXPECT_EQ(platform::ParseUserDirsEntry(text, "XDG_DESKTOP_DIR", "/home/u"), "/home/u/Bureau");
  EXPECT_EQ(platform::ParseUserDirsEntry(text, "XDG_DOWNLOAD_DIR", "/home/u"), "/data/dl");
  EXPECT_FALSE(platform::ParseUserDirsEntry(text, "XDG_MUSIC_DIR", "/home/u"));
  EXPECT_FALSE(platform::ParseUserDirsEntry(text, "XDG_VIDEOS_DIR", "/home/u"));
}

// Relative XDG values are ignored like unset ones, so those folders fall back under HOME "/h".
// Absolute ones such as "/dl/" and "/pics/" lose their trailing slash.
TEST(PlatformUserFolders, EnvironmentMovesEveryFolder) {
  setenv("HOME", "/h", 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  unsetenv("XDG_DESKTOP_DIR");
  setenv("XDG_DOWNLOAD_DIR", "/dl/", 1);
  setenv("TMPDIR", "/scratch", 1);
  setenv("XDG_PICTURES_DIR", "/pics/", 1);
  unsetenv("XDG_MUSIC_DIR");
  setenv("XDG_VIDEOS_DIR", "relative/ignored", 1);
  EXPECT_EQ(platform::ConfigHomeDir(), "/h/.config");
  EXPECT_EQ(platform::DataHomeDir(), "/h/.local/share");
  EXPECT_EQ(platform::CacheHomeDir(), "/h/.cache");
  EXPECT_EQ(platform::ApplicationsDir(), "/h/.local/share/applications");
  EXPECT_EQ(platform::DesktopDir(), "/h/Desktop");  // no /h/.config/user-dirs.dirs
  EXPECT_EQ(platform::DownloadDir(), "/dl");
  EXPECT_EQ(platform::TempDir(), "/scratch");
  EXPECT_EQ(platform::PicturesDir(), "/pics");
  EXPECT_EQ(platform::MusicDir(), "/h/Music");
  EXPECT_EQ(platform::VideosDir(), "/h/Videos");
  // The variables the test set are unset again. Only after XDG_CACHE_HOME is made absolute ("/c/")
  // does CacheHomeDir follow it.
  unsetenv("XDG_PICTURES_DIR");
  unsetenv("XDG_VIDEOS_DIR");
  unsetenv("XDG_DATA_HOME");
  setenv("XDG_CACHE_HOME", "/c/", 1);
  EXPECT_EQ(platform::CacheHomeDir(), "/c");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_DOWNLOAD_DIR");
  unsetenv("TMPDIR");
}

}  // namespace
