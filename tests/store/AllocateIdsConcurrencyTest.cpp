// Four processes of our allocation and one plain SQL writer reserve blocks from one MAXY row at
// the same time; no identifier may be handed out twice and none may be lost.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/tone/RecordingToneDevice.h"
#include "store/AllocateIds.h"
#include "store/CTableMaxy.h"
#include "support/TestStore.h"

using testdb::Driver;
using testdb::TestStore;

namespace {

struct Block {
  int firstHead, heads, firstDet, dets;
};

// Blocks per process: TRALVIK_ALLOC_BLOCKS, else 5,000.
int BlocksPerWriter() {
  std::string value = testenv::Get("TRALVIK_ALLOC_BLOCKS");
  return value.empty() ? 5000 : std::max(1, std::stoi(value));
}

// Sizes as the incoming pass asks: one head (sometimes none), a few to a dozen details.
std::pair<int, int> RandomSize(std::mt19937& random) {
  return {std::uniform_int_distribution<int>(0, 2)(random) == 0 ? 0 : 1,
          std::uniform_int_distribution<int>(0, 12)(random)};
}

void WriteBlocks(const std::string& file, const std::vector<Block>& blocks, size_t refusals) {
  std::ofstream out(file);
  out << refusals << "\n";
  for (const Block& b : blocks) out << b.firstHead << " " << b.heads << " " << b.firstDet << " " << b.dets << "\n";
}

// One process of the project's own allocation.
int RunAllocator(const std::string& connect, const std::string& file, int blocks, unsigned seed) {
  RecordingToneDevice tones;  // counts the refusals, and keeps the test silent
  CDatabase db;
  db.OpenEx(connect, CDatabase::noOdbcDialog);
  CTableMaxy maxy(&db);
  std::mt19937 random(seed);
  std::vector<Block> reserved;
  for (int i = 0; i < blocks; ++i) {
    auto [heads, dets] = RandomSize(random);
    int firstHead = heads, firstDet = dets;
    AllocateIds(maxy, firstHead, firstDet);
    reserved.push_back({firstHead, heads, firstDet, dets});
  }
  WriteBlocks(file, reserved, tones.Count(900));
  return 0;
}

// A client application that takes its identifiers the same way in plain SQL: read, add, and
// write back only if the row is still as read.
int RunPlainWriter(const std::string& connect, const std::string& file, int blocks, unsigned seed) {
  testdb::RawConnection connection(connect);
  std::mt19937 random(seed);
  std::vector<Block> reserved;
  size_t refusals = 0;
  for (int i = 0; i < blocks; ++i) {
    auto [heads, dets] = RandomSize(random);
    while (true) {
      auto row = connection.Rows("SELECT \"ID_HEAD\", \"ID_DET\" FROM \"MAXY\"");
      long head = std::stol(*row.at(0).at(0)), det = std::stol(*row.at(0).at(1));
      long long changed = 0;
      try {
        changed = connection.Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = " + std::to_string(head + heads) +
                                       ", \"ID_DET\" = " + std::to_string(det + dets) + " WHERE \"ID_HEAD\" = " +
                                       std::to_string(head) + " AND \"ID_DET\" = " + std::to_string(det));
      } catch (const testdb::RawError&) {
        changed = 0;  // locked past the busy time-out, or a serialization failure: try again
      }
      if (changed == 1) {
        reserved.push_back({static_cast<int>(head + 1), heads, static_cast<int>(det + 1), dets});
        break;
      }
      ++refusals;
    }
  }
  WriteBlocks(file, reserved, refusals);
  return 0;
}

// Checks that the ranges [first, first + count) never overlap; returns their total.
long CheckDisjoint(std::vector<std::pair<int, int>> ranges, const char* what) {
  std::sort(ranges.begin(), ranges.end());
  long total = 0;
  int end = 0;
  for (auto [first, count] : ranges) {
    if (count == 0) continue;
    EXPECT_GE(first, end + 0) << what << " identifier " << first << " handed out twice";
    end = std::max(end, first + count);
    total += count;
  }
  return total;
}

class AllocateIdsConcurrency : public testing::TestWithParam<Driver> {};

TEST_P(AllocateIdsConcurrency, FourAllocatorsAndAPlainWriterNeverShareAnIdentifier) {
  STORE_OR_SKIP(store, GetParam());
  testenv::ScratchDir dir;
  const int blocks = BlocksPerWriter();
  const int writers = 5;  // four allocators, then the plain writer
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    std::string file = (dir / ("writer" + std::to_string(w))).string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 1;
      try {
        rc = w < 4 ? RunAllocator(store.connect(), file, blocks, 1000 + w)
                   : RunPlainWriter(store.connect(), file, blocks, 2000);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %d: %s\n", w, e.what());
      }
      // Leave without the parent's destructors: its handles and scratch directories are its own.
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }

  std::vector<std::pair<int, int>> headRanges, detRanges;
  size_t refusals = 0;
  for (int w = 0; w < writers; ++w) {
    std::ifstream in(dir / ("writer" + std::to_string(w)));
    size_t refused = 0;
    in >> refused;
    refusals += refused;
    Block b;
    int count = 0;
    while (in >> b.firstHead >> b.heads >> b.firstDet >> b.dets) {
      headRanges.emplace_back(b.firstHead, b.heads);
      detRanges.emplace_back(b.firstDet, b.dets);
      ++count;
    }
    EXPECT_EQ(count, blocks) << "writer " << w << " did not finish every block";
  }
  long heads = CheckDisjoint(headRanges, "head");
  long dets = CheckDisjoint(detRanges, "detail");
  auto row = store.other().Rows("SELECT \"ID_HEAD\", \"ID_DET\" FROM \"MAXY\"");
  EXPECT_EQ(std::stol(*row.at(0).at(0)), heads);
  EXPECT_EQ(std::stol(*row.at(0).at(1)), dets);
  std::printf("%s: %d writers x %d blocks, %zu refused write-backs retried\n", testdb::DriverName(GetParam()).c_str(),
              writers, blocks, refusals);
}

INSTANTIATE_TEST_SUITE_P(Drivers, AllocateIdsConcurrency, testing::ValuesIn(testdb::AllDrivers()),
                         testdb::DriverParamName);

}  // namespace
