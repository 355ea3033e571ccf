#include "service/support/TestStore.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TestEnv.h"

namespace svctest {

namespace {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string Number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

// Numbers come back as "1", "1.0" or "1.0000000000000000" depending on the driver.
std::string Canonical(const std::string& number) {
  const double value = std::stod(number);
  if (value == std::floor(value)) return std::to_string(static_cast<long long>(value));
  return Number(value);
}

}  // namespace

const char* StoreName(StoreKind kind) { return kind == StoreKind::sqlite ? "SQLite" : "PostgreSQL"; }

std::string SchemaScript(StoreKind kind) {
  const std::string file = std::string(TRALVIK_SOURCE_DIR) + "/store/schema/" +
                           (kind == StoreKind::sqlite ? "sqlite.sql" : "postgresql.sql");
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TestStore::TestStore(StoreKind kind, const std::filesystem::path& dir, int sqliteTimeoutMs) : m_kind(kind) {
  if (kind == StoreKind::sqlite) {
    m_connect = "Driver=Tralvik SQLite3;Database=" + (dir / "ostrenda.db").string() +
                ";JournalMode=WAL;SyncPragma=NORMAL;Timeout=" + std::to_string(sqliteTimeoutMs);
    m_sql = std::make_unique<testodbc::Connection>(m_connect);
  } else {
    static std::atomic<int> counter{0};
    m_schema = "svc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string base = testenv::Get("TRALVIK_TEST_PG_CONNECT");
    if (base.empty()) throw std::runtime_error("TRALVIK_TEST_PG_CONNECT is not set");
    m_admin = std::make_unique<testodbc::Connection>(base);
    m_admin->Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    m_admin->Exec("CREATE SCHEMA " + m_schema);
    m_connect = base + ";ConnSettings=SET search_path TO " + m_schema;
    m_sql = std::make_unique<testodbc::Connection>(m_connect);
  }
  m_sql->ExecScript(SchemaScript(kind));
}

TestStore::~TestStore() {
  m_sql.reset();
  if (m_admin) {
    try {
      m_admin->Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    } catch (const std::exception&) {
      // Left behind in the test database; it is made afresh at every server start.
    }
  }
}

void TestStore::QueueHead(int id, const std::string& subject, double status) {
  m_sql->Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES (" + std::to_string(id) + ", " +
              Quote(subject) + ", " + Number(status) + ")");
}

void TestStore::AddDetail(int id, int idHead, double typ, const std::string& fname) {
  m_sql->Exec("INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (" + std::to_string(id) + ", " +
              std::to_string(idHead) + ", " + Number(typ) + ", " + Quote(fname) + ")");
}

std::string TestStore::Status(int id) {
  const auto rows = m_sql->Query("SELECT \"STATUS\" FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(id));
  if (rows.empty()) return "gone";
  if (!rows[0][0]) return "NULL";
  return Canonical(*rows[0][0]);
}

}  // namespace svctest
