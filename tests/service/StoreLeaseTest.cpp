// One gateway per store, against both drivers: the lease that the first gateway takes keeps a
// second one out until the first ends (or, on PostgreSQL, loses its connection); two stores
// never share a lease.
#include "service/StoreLease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/odbc/CDatabase.h"
#include "support/TestStore.h"

namespace svctest {
namespace {

using testdb::Driver;
using testdb::TestStore;

class StoreLeaseTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    if (GetParam() == Driver::PostgreSQL) TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_CONNECT");
    store = std::make_unique<TestStore>(GetParam());
    other = std::make_unique<TestStore>(GetParam());
  }
  std::unique_ptr<CDatabase> Open(const TestStore& which) {
    auto db = std::make_unique<CDatabase>();
    EXPECT_TRUE(db->OpenEx(which.connect(), CDatabase::noOdbcDialog));
    return db;
  }

  std::unique_ptr<TestStore> store, other;
};

TEST_P(StoreLeaseTest, OneGatewayHoldsTheStoreUntilItEnds) {
  auto firstDb = Open(*store), secondDb = Open(*store), otherDb = Open(*other);
  auto first = std::make_unique<StoreLease>(*firstDb);
  StoreLease second(*secondDb), onOtherStore(*otherDb);

  EXPECT_TRUE(first->Take());
  EXPECT_TRUE(first->Take()) << "held already";
  EXPECT_FALSE(second.Take());
  EXPECT_FALSE(second.Take()) << "still standing by";
  EXPECT_TRUE(onOtherStore.Take()) << "another store has a lease of its own";

  first.reset();
  EXPECT_TRUE(second.Take()) << "free once the holder has ended";
  StoreLease third(*firstDb);
  EXPECT_FALSE(third.Take());
}

// PostgreSQL only: a lock file belongs to the process, not to a connection.
class ConnectionLeaseTest : public StoreLeaseTest {};

TEST_P(ConnectionLeaseTest, AHolderThatLosesItsConnectionLosesTheStore) {
  auto firstDb = Open(*store), secondDb = Open(*store);
  StoreLease first(*firstDb), second(*secondDb);
  ASSERT_TRUE(first.Take());
  ASSERT_FALSE(second.Take());
  // The server ends the holder's session, as when its host dies or its network goes.
  const std::string pid = firstDb->ExecuteScalar("SELECT pg_backend_pid()");
  secondDb->ExecuteScalar("SELECT pg_terminate_backend(" + pid + ")");
  // The session ends a moment after it is told to.
  bool taken = false;
  for (int i = 0; i < 100 && !taken; ++i) {
    taken = second.Take();
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(taken);

  // The first one, connected again, finds the store held and stands by.
  ASSERT_TRUE(firstDb->Reopen());
  first.ConnectionReopened();
  EXPECT_FALSE(first.Take());
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreLeaseTest, ::testing::ValuesIn(testdb::AllDrivers()), testdb::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Stores, ConnectionLeaseTest, ::testing::Values(Driver::PostgreSQL), testdb::DriverParamName);

}  // namespace
}  // namespace svctest
