// Where devwarden finds the libraries it loads by name: a copy of
// libdevwarden.so in a folder of its own, the fake kitfinder and detection
// libraries beside it, in the work folder the host sets, in both or in
// neither. Copies of the same libraries are already loaded from a third
// folder, so a load by bare name, which the system would answer with them,
// shows as a start that should have failed.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "devwarden.h"
#include "foundation/base/tests/case_name.h"

namespace {

enum Place { kNowhere = 0, kOwn = 1, kWork = 2, kBoth = kOwn | kWork };
enum WorkPath { kWorkFolder, kNull, kEmpty, kRelative, kMissing, kAFile };

struct FolderCase {
  const char* name;
  Place libraries;
  std::vector<std::pair<WorkPath, int>> set;  // PNP_SetWorkPath's calls in order, each with its answer
  Place loaded;                               // kNowhere: PNP_Init fails
};

const FolderCase kFolderCases[] = {
    {"OnlyBesideDevwarden", kOwn, {}, kOwn},
    {"OnlyInTheWorkFolder", kWork, {{kWorkFolder, 1}}, kWork},
    {"InBothDevwardensFolderWins", kBoth, {{kWorkFolder, 1}}, kOwn},
    {"InTheWorkFolderNeverSet", kWork, {}, kNowhere},
    {"WorkFolderDroppedByNull", kWork, {{kWorkFolder, 1}, {kNull, 1}}, kNowhere},
    {"WorkFolderDroppedByEmpty", kWork, {{kWorkFolder, 1}, {kEmpty, 1}}, kNowhere},
    {"BadPathsKeepTheWorkFolder", kWork, {{kWorkFolder, 1}, {kRelative, 0}, {kMissing, 0}, {kAFile, 0}}, kWork},
    {"BadPathAloneSetsNothing", kWork, {{kRelative, 0}}, kNowhere},
    {"InNeither", kNowhere, {{kWorkFolder, 1}}, kNowhere},
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

int Callback(int, int, uintptr_t) { return 0; }

class LibraryFoldersTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devwarden-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
    for (const char* sub : {"own", "work", "decoy", "log"}) ASSERT_EQ(mkdir((root_ + "/" + sub).c_str(), 0700), 0);
    ASSERT_EQ(Copy(DEVWARDEN_LIBRARY, "own"), 0);
    for (const char* sub : {"own", "work"}) {
      if ((GetParam().libraries & (sub[0] == 'o' ? kOwn : kWork)) == 0) continue;
      ASSERT_EQ(Copy(FAKE_KITFINDER, sub), 0);
      ASSERT_EQ(Copy(FAKE_PORTSNIFFER, sub), 0);
    }
    ASSERT_EQ(Copy(FAKE_KITFINDER, "decoy"), 0);
    ASSERT_EQ(Copy(FAKE_PORTSNIFFER, "decoy"), 0);
    for (const char* file : {"/decoy/libkitfinder.so", "/decoy/libportsniffer.so"})
      ASSERT_NE(dlopen((root_ + file).c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    setenv("PHONEDECK_PROGRAM_DIR", root_.c_str(), 1);
    devwarden_ = dlopen((root_ + "/own/libdevwarden.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(devwarden_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (devwarden_) dlclose(devwarden_);
    (void)!chdir(cwd_);
    (void)!system(("rm -rf '" + root_ + "'").c_str());
  }
  int Copy(const char* file, const char* sub) {
    return system(("cp '" + std::string(file) + "' '" + root_ + "/" + sub + "/'").c_str());
  }
  template <typename Fn>
  Fn* Export(const char* name) {
    return reinterpret_cast<Fn*>(dlsym(devwarden_, name));
  }
  // PNP_SetWorkPath's answer for one kind of path.
  int SetWorkPath(WorkPath kind) {
    auto* set = Export<decltype(PNP_SetWorkPath)>("PNP_SetWorkPath");
    switch (kind) {
      case kWorkFolder: return set(Wide(root_ + "/work").c_str());
      case kNull: return set(nullptr);
      case kEmpty: return set(u"");
      case kRelative:  // a folder that exists, named from the current one
        return chdir(root_.c_str()) == 0 ? set(u"work") : -1;
      case kMissing: return set(Wide(root_ + "/gone").c_str());
      case kAFile: return set(Wide(root_ + "/own/libdevwarden.so").c_str());
    }
    return -1;
  }

  std::string root_;
  char cwd_[4096] = {};
  void* devwarden_ = nullptr;
};

TEST_P(LibraryFoldersTest, LibrariesComeFromDevwardensFolderThenTheWorkFolder) {
  const FolderCase& c = GetParam();
  for (const auto& [path, answer] : c.set) EXPECT_EQ(SetWorkPath(path), answer) << "path kind " << path;
  Export<decltype(PNP_SetWorkMode)>("PNP_SetWorkMode")(PNP_WORKMODE_DEVCHECK | PNP_WORKMODE_DRVQUERY);
  EXPECT_EQ(Export<decltype(PNP_Init)>("PNP_Init")(Callback, 0, nullptr, 0), c.loaded == kNowhere ? 0 : 1);
  for (const char* file : {"libkitfinder.so", "libportsniffer.so"}) {
    EXPECT_EQ(IsLoaded(root_ + "/own/" + file), c.loaded == kOwn) << file;
    EXPECT_EQ(IsLoaded(root_ + "/work/" + file), c.loaded == kWork) << file;
  }
  Export<decltype(PNP_UnInit)>("PNP_UnInit")();
}

INSTANTIATE_TEST_SUITE_P(Devwarden, LibraryFoldersTest, ::testing::ValuesIn(kFolderCases),
                         testing_support::NamedBy(&FolderCase::name));

}  // namespace
