// A message store of its own for one test: a fresh SQLite file in a scratch directory, or a
// private schema on the test PostgreSQL server (so tests running side by side never meet).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/RawOdbc.h"

namespace svctest {

using RawConnection = testodbc::Connection;

enum class StoreKind { sqlite, postgres };

const char* StoreName(StoreKind kind);

class TestStore {
 public:
  // The SQLite store in dir, or the PostgreSQL one from TRALVIK_TEST_PG_CONNECT. Raises when the
  // store cannot be made. sqliteTimeoutMs: how long a SQLite connection waits for another
  // writer's lock before it gives up ("database is locked").
  TestStore(StoreKind kind, const std::filesystem::path& dir, int sqliteTimeoutMs = 2000);
  ~TestStore();
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  // The connect string for CDatabase::OpenEx.
  const std::string& Connect() const { return m_connect; }
  testodbc::Connection& Sql() { return *m_sql; }

  void QueueHead(int id, const std::string& subject, double status = 0);
  void AddDetail(int id, int idHead, double typ, const std::string& fname);
  // STATUS of a head row as text ("0", "1", "4"); "gone" when the row does not exist.
  std::string Status(int id);

 private:
  StoreKind m_kind;
  std::string m_schema;  // PostgreSQL only
  std::string m_connect;
  std::unique_ptr<testodbc::Connection> m_admin;  // PostgreSQL only: drops the schema at the end
  std::unique_ptr<testodbc::Connection> m_sql;
};

// The schema file of the project for a store kind.
std::string SchemaScript(StoreKind kind);

}  // namespace svctest
