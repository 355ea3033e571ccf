#include "support/TestStore.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testdb {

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

std::string ServerConnect() {
  const std::string base = testenv::Get("TRALVIK_TEST_PG_CONNECT");
  if (base.empty()) throw std::runtime_error("TRALVIK_TEST_PG_CONNECT is not set: start scripts/test-servers.sh");
  return base;
}

}  // namespace

std::string DriverName(Driver driver) { return driver == Driver::SQLite ? "SQLite" : "PostgreSQL"; }

std::vector<Driver> AllDrivers() { return {Driver::SQLite, Driver::PostgreSQL}; }

std::string DriverParamName(const testing::TestParamInfo<Driver>& info) { return DriverName(info.param); }

std::vector<std::string> SchemaStatements(Driver driver) {
  const std::string file = std::string(TRALVIK_SOURCE_DIR) + "/store/schema/" +
                           (driver == Driver::SQLite ? "sqlite.sql" : "postgresql.sql");
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<std::string> statements;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (!line.empty() && line.back() == ';') {
      current.resize(current.size() - 2);  // the ';' and the newline
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

TestStore::TestStore(Driver driver, const StoreOptions& options) : m_driver(driver) {
  if (driver == Driver::SQLite) {
    m_dir = std::make_unique<testenv::ScratchDir>();
    m_connect = "Driver=Tralvik SQLite3;Database=" + (m_dir->path() / "ostrenda.db").string() +
                ";JournalMode=WAL;SyncPragma=NORMAL;Timeout=" + std::to_string(options.sqliteTimeoutMs);
  } else {
    static std::atomic<int> counter{0};
    const std::string base = ServerConnect();
    m_schema = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    RawConnection admin(base);
    admin.Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    admin.Exec("CREATE SCHEMA " + m_schema);
    // Braced: a connect-string value may hold ';' or '=' only inside braces.
    m_connect = base + ";ConnSettings={SET search_path TO " + m_schema + "}";
  }
  m_other = std::make_unique<RawConnection>(m_connect);
  for (const std::string& statement : SchemaStatements(driver)) m_other->Exec(statement);
  if (!options.withMaxyRow) m_other->Exec("DELETE FROM \"MAXY\"");
}

TestStore::~TestStore() {
  m_other.reset();
  if (m_schema.empty()) return;
  try {
    RawConnection admin(ServerConnect());
    admin.Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
  } catch (const std::exception&) {
    // A schema left behind only costs space in the test server, which is made afresh at every start.
  }
}

void TestStore::DropPrimaryKeys() {
  for (const char* table : {"SRVHEAD", "SRVDET", "MAXY"}) {
    const std::string t = std::string("\"") + table + "\"";
    m_other->Exec("CREATE TABLE \"OLD\" AS SELECT * FROM " + t);
    m_other->Exec("DROP TABLE " + t);
    m_other->Exec("ALTER TABLE \"OLD\" RENAME TO " + t);
  }
}

void TestStore::QueueHead(int id, const std::string& subject, double status) {
  m_other->Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES (" + std::to_string(id) + ", " +
                Quote(subject) + ", " + Number(status) + ")");
}

void TestStore::AddDetail(int id, int idHead, double typ, const std::string& fname) {
  m_other->Exec("INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (" + std::to_string(id) +
                ", " + std::to_string(idHead) + ", " + Number(typ) + ", " + Quote(fname) + ")");
}

std::string TestStore::Status(int id) {
  const auto rows = m_other->Rows("SELECT \"STATUS\" FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(id));
  if (rows.empty()) return "gone";
  if (!rows[0][0]) return "NULL";
  // Numbers come back as "1", "1.0" or "1.0000000000000000" depending on the driver.
  const double value = std::stod(*rows[0][0]);
  return value == std::floor(value) ? std::to_string(static_cast<long long>(value)) : Number(value);
}

}  // namespace testdb
