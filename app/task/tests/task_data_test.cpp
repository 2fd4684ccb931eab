// The task lists: lookups by key, path and activity, copies, doing counts,
// and the indexes and counts kept as records change, against a walk of the
// records.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/task/task_data.h"
#include "foundation/base/code_page.h"

namespace {

// Builds a record with only the id, state, package key and file path set; every other field keeps
// its default, and the path is empty unless given.
std::unique_ptr<SOnlineTask> Online(uint32_t id, int32_t state, uint32_t key, const char16_t* path = u"") {
  auto task = std::make_unique<SOnlineTask>();
  task->task_id = id;
  task->state = state;
  task->package_key = key;
  task->file_path = path;
  return task;
}

// Key 7 is held by ids 20 and 10, and FindIdByKey answers 10 although 20 was added first, so the
// lookup goes by the smallest id and not by the order of adding. The refused add of id 10 carries
// key 9, which is why key 9 is absent. GetKeyActivity gives 1 for a doing record and -1 for a key
// no record holds.
TEST(TaskData, KeyLookupsAnswerForTheSmallestIdAndAddRefusesDuplicates) {
  COnlineTaskData list;
  EXPECT_TRUE(list.Add(Online(20, kTaskPaused, 7)));
  EXPECT_TRUE(list.Add(Online(10, kTaskDownloading, 7)));
  EXPECT_FALSE(list.Add(Online(10, kTaskPaused, 9)));  // refused, freed
  EXPECT_FALSE(list.Add(nullptr));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.FindIdByKey(7), 10u);
  EXPECT_EQ(list.GetKeyActivity(7), 1);
  EXPECT_EQ(list.GetKeyActivity(0), -1);
  EXPECT_FALSE(list.HasKey(9));
  EXPECT_EQ(list.FindClone(10)->package_key, 7u);  // the first record stayed
}

TEST(TaskData, DoingCountsTheStatesOfTheTable) {
  struct Case { int32_t state; bool doing; };
  // States 2, 3, 4, 8, 9 and 10 count as doing, so the expected GetDoingCount below is 6.
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, false}, {6, false},
                        {7, false}, {8, true},  {9, true}, {10, true}, {11, false}, {12, false}};
  COnlineTaskData list;
  int doing = 0;
  for (const Case& c : cases) {
    // The id is 100 plus the state, so every row adds a new record and none is refused as a
    // duplicate.
    list.Add(Online(static_cast<uint32_t>(100 + c.state), c.state, 0));
    doing += c.doing ? 1 : 0;
    SCOPED_TRACE(c.state);
    EXPECT_EQ(IsTaskDoing(list.FindClone(static_cast<uint32_t>(100 + c.state)).get()), c.doing);
  }
  EXPECT_EQ(list.GetDoingCount(), doing);
  // IsTaskDoing takes a null record as not doing.
  EXPECT_FALSE(IsTaskDoing(nullptr));
}

TEST(TaskData, CopiesAreTheCallersAndPathsMatchWithoutCase) {
  COnlineTaskData list;
  list.Add(Online(5, kTaskWaitingInstall, 1, u"/Down/App.APK"));
  // Path lookup ignores case, and 0 stands for no match.
  EXPECT_EQ(list.FindIdByFilePath(u"/down/app.apk"), 5u);
  EXPECT_EQ(list.FindIdByFilePath(u"/down/other.apk"), 0u);
  // FindClone hands back a copy the caller owns: changing and freeing it leaves the stored
  // record's state as it was, and an unknown id gives null.
  auto copy = list.FindClone(5);
  copy->state = kTaskInstalled;
  copy.reset();
  EXPECT_EQ(list.FindClone(5)->state, kTaskWaitingInstall);
  EXPECT_EQ(list.FindClone(6), nullptr);
  list.SetProgress(5, 4, TaskProgress{4, 10, 100, 50});
  EXPECT_EQ(list.FindClone(5)->progress.downloaded_size, 50u);
  // The third argument of SetState lands in state_detail.
  list.SetState(5, 12, -3);
  EXPECT_EQ(list.FindClone(5)->state_detail, -3);
  list.SetStateAndPath(6, 8, u"/x");  // unknown: nothing
  std::map<uint32_t, std::unique_ptr<SOnlineTask>> all;
  list.CopyAll(all);
  ASSERT_EQ(all.size(), 1u);
  // CopyAll's map holds its own copies, so all[5] is still readable after the record is removed
  // from the list.
  list.Remove(5);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(all[5]->task_id, 5u);
}

// Every change a list takes (adds, removals, new states, apk paths and
// icons; ids, keys and files that repeat) leaves its answers by key, by
// file and its count of doing tasks as a walk of its records gives them,
// and no answer walks the records.
TEST(TaskData, IndexesAndCountsFollowEveryChange) {
  // The fixed seed makes every run take the same 3000 steps, so a failure named by its step number
  // can be replayed.
  std::mt19937 random(20261213);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Only six names, /f0 to /f5, are possible, so file paths and icon paths repeat across records
  // often.
  auto file = [&] { return u"/f" + std::u16string(1, static_cast<char16_t>(u'0' + pick(6))); };
  COnlineTaskData list;
  for (int step = 0; step < 3000; ++step) {
    // Ids 1 to 12, keys 0 to 3 and states 0 to 12 keep the space small: adds often hit an existing
    // id and are refused, and updates and removals often hit a missing id.
    const uint32_t id = static_cast<uint32_t>(1 + pick(12));
    switch (pick(6)) {
      case 0: {
        auto task = Online(id, pick(13), static_cast<uint32_t>(pick(4)), file().c_str());
        task->icon_path = pick(3) == 0 ? u"" : file();
        list.Add(std::move(task));
        break;
      }
      case 1: list.Remove(id); break;
      case 2: list.SetState(id, pick(13), 0); break;
      case 3: list.SetStateAndPath(id, pick(13), file()); break;
      case 4: list.SetProgress(id, pick(13), TaskProgress{}); break;
      case 5: list.SetIconPath(id, file()); break;
    }
    // CopyAll walks each record once, so the walk it adds equals the map's size; every other
    // answer below must add nothing to RecordsWalked.
    const int64_t walked = list.RecordsWalked();
    std::map<uint32_t, std::unique_ptr<SOnlineTask>> all;
    list.CopyAll(all);
    const int64_t walked_by_copy = list.RecordsWalked() - walked;
    ASSERT_EQ(walked_by_copy, static_cast<int64_t>(all.size()));
    int doing = 0;
    for (auto& [task_id, task] : all) doing += IsTaskDoing(task.get()) ? 1 : 0;
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(list.GetDoingCount(), doing);
    // std::map iterates ids in ascending order, so the first match is the smallest id holding the
    // key, the answer FindIdByKey must give; the expected activity is -1 with no holder, otherwise
    // the doing state of that record.
    for (uint32_t key = 0; key < 4; ++key) {
      uint32_t first = 0;
      for (auto& [task_id, task] : all)
        if (first == 0 && task->package_key == key) first = task_id;
      ASSERT_EQ(list.FindIdByKey(key), first) << "key " << key;
      ASSERT_EQ(list.GetKeyActivity(key), first == 0 ? -1 : IsTaskDoing(all[first].get()) ? 1 : 0);
    }
    for (char16_t f = u'0'; f < u'6'; ++f) {
      const std::u16string name = u"/f" + std::u16string(1, f);
      // OtherNamesFile is expected to be true when any record other than `other` uses the name as
      // its file path or icon path; `other` also runs over ids not in the list.
      for (uint32_t other = 1; other <= 12; ++other) {
        bool named = false;
        for (auto& [task_id, task] : all)
          named = named || (task_id != other && (task->file_path == name || task->icon_path == name));
        ASSERT_EQ(list.OtherNamesFile(other, name), named) << WStringToAnsi(name) << " beside " << other;
      }
    }
    ASSERT_EQ(list.RecordsWalked(), walked + walked_by_copy) << "an answer walked the records";
  }
}

}  // namespace
