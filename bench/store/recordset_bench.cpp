// Edits of STATUS and AddRow inserts through the record sets, beside the same statements run
// with raw prepared ODBC calls on the same driver in the same run.
//   recordset_bench [--count N] [--driver sqlite|postgresql|all]    (full size: --count 10000)
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "BenchStore.h"
#include "store/CTableHead.h"

using testdb::Driver;
using testdb::TestStore;

namespace {

void Seed(TestStore& store, int count) {
  store.other().Exec("DELETE FROM \"SRVHEAD\"");
  store.other().Exec("BEGIN");
  for (int first = 1; first <= count; first += 500) {
    std::string sql = "INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES ";
    for (int id = first; id < std::min(first + 500, count + 1); ++id)
      sql += (id == first ? "" : ",") + std::string("(") + std::to_string(id) + ",'subject " + std::to_string(id) + "',0)";
    store.other().Exec(sql);
  }
  store.other().Exec("COMMIT");
}

// The layer: open the queued heads, then edit each one's STATUS to 1.
double LayerEdits(CDatabase& db) {
  CTableHead head(&db);
  head.m_strFilter = "STATUS = ?";
  head.m_THIS_STATUS = 0;
  auto start = std::chrono::steady_clock::now();
  head.Open();
  int edits = 0;
  for (; !head.IsEOF(); head.MoveNext()) {
    head.Edit();
    head.m_STATUS = 1;
    head.Update();
    ++edits;
  }
  head.Close();
  return edits / bench::Seconds(start);
}

// The same statements that the layer sends, prepared once and run with raw ODBC calls: the
// open's select (keys, and the first row's values), then each further row by key, and an
// UPDATE guarded by the old values for every row.
double RawEdits(testdb::RawConnection& raw) {
  testdb::RawStatement open(raw, "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\"  FROM \"SRVHEAD\" WHERE \"STATUS\" = ?");
  testdb::RawStatement row(raw, "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\"  FROM \"SRVHEAD\" WHERE \"ID\"=?");
  testdb::RawStatement update(raw,
                      "UPDATE \"SRVHEAD\" SET \"STATUS\"=?  WHERE \"ID\"=? AND \"TEMAT\"=? AND \"TYP\" IS NULL AND "
                      "\"STATUS\"=? AND \"DATA\" IS NULL");
  double filter = 0, key = 0, id = 0, status = 0, newStatus = 1;
  char temat[256], typ[256], data[256];
  SQLLEN idLength, tematLength, typLength, statusLength, dataLength;
  for (testdb::RawStatement* select : {&open, &row}) {
    SQLHSTMT stmt = select->get();
    SQLBindCol(stmt, 1, SQL_C_DOUBLE, &id, 0, &idLength);
    SQLBindCol(stmt, 2, SQL_C_CHAR, temat, sizeof temat, &tematLength);
    SQLBindCol(stmt, 3, SQL_C_CHAR, typ, sizeof typ, &typLength);
    SQLBindCol(stmt, 4, SQL_C_DOUBLE, &status, 0, &statusLength);
    SQLBindCol(stmt, 5, SQL_C_CHAR, data, sizeof data, &dataLength);
  }
  open.BindDouble(1, &filter);
  row.BindDouble(1, &key);
  update.BindDouble(1, &newStatus);
  update.BindDouble(2, &key);
  update.BindText(3, temat, &tematLength);
  update.BindDouble(4, &status);

  auto start = std::chrono::steady_clock::now();
  std::vector<double> ids;
  std::string firstTemat;
  double firstStatus = 0;
  open.Execute();
  while (open.Fetch()) {
    if (ids.empty()) {
      firstTemat.assign(temat, tematLength);
      firstStatus = status;
    }
    ids.push_back(id);
  }
  open.Close();
  for (size_t i = 0; i < ids.size(); ++i) {
    key = ids[i];
    if (i == 0) {
      tematLength = static_cast<SQLLEN>(firstTemat.size());
      std::memcpy(temat, firstTemat.data(), firstTemat.size());
      status = firstStatus;
    } else {
      row.Execute();
      if (!row.Fetch()) throw std::runtime_error("row vanished");
      row.Close();
    }
    update.Execute();
    if (update.RowCount() != 1) throw std::runtime_error("update conflict in the baseline");
  }
  return ids.size() / bench::Seconds(start);
}

// For scale only: the least a client could send, one UPDATE by key per row.
double RawPlainUpdates(testdb::RawConnection& raw, int count) {
  testdb::RawStatement update(raw, "UPDATE \"SRVHEAD\" SET \"STATUS\"=? WHERE \"ID\"=?");
  double status = 1, key = 0;
  update.BindDouble(1, &status);
  update.BindDouble(2, &key);
  auto start = std::chrono::steady_clock::now();
  for (int id = 1; id <= count; ++id) {
    key = id;
    update.Execute();
  }
  return count / bench::Seconds(start);
}

double LayerInserts(CDatabase& db, int count) {
  CTableHead head(&db);
  head.m_strFilter = "STATUS = ?";
  head.m_THIS_STATUS = 99;  // an empty selection: the record set is only appended to
  head.Open();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    head.AddRow(1000000 + i, 2, "subject " + std::to_string(i), "2024/01/02 03:04", "IPM.Note");
  double rate = count / bench::Seconds(start);
  head.Close();
  return rate;
}

double RawInserts(testdb::RawConnection& raw, int count) {
  testdb::RawStatement insert(raw,
                      "INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\") VALUES (?,?,?,?,?)");
  double id = 0, status = 2;
  char temat[256], typ[] = "IPM.Note", data[] = "2024/01/02 03:04";
  SQLLEN tematLength = 0, typLength = SQL_NTS, dataLength = SQL_NTS;
  insert.BindDouble(1, &id);
  insert.BindText(2, temat, &tematLength);
  insert.BindText(3, typ, &typLength);
  insert.BindDouble(4, &status);
  insert.BindText(5, data, &dataLength);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    id = 1000000 + i;
    tematLength = std::snprintf(temat, sizeof temat, "subject %d", i);
    insert.Execute();
  }
  return count / bench::Seconds(start);
}

void Run(Driver driver, int count) {
  TestStore store(driver);
  CDatabase db;
  db.OpenEx(store.connect(), CDatabase::noOdbcDialog);
  testdb::RawConnection raw(store.connect());
  std::string name = testdb::DriverName(driver);
  std::printf("== %s, %d rows\n", name.c_str(), count);

  // Each side runs three times, taking turns at going first, and keeps its best run: a run
  // pays for the cache it finds and the write-ahead log that the run before it left.
  double layer = 0, baseline = 0;
  for (int round = 0; round < 3; ++round) {
    for (int side = 0; side < 2; ++side) {
      Seed(store, count);
      if ((side + round) % 2 == 0)
        baseline = std::max(baseline, RawEdits(raw));
      else
        layer = std::max(layer, LayerEdits(db));
    }
  }
  bench::PrintRates(name + " edits of STATUS, record set", layer, "same statements, raw ODBC", baseline);
  Seed(store, count);
  double plain = RawPlainUpdates(raw, count);
  std::printf("%-44s %9s     %-34s %9.0f/s   ratio %.2f\n", "", "", "(for scale: UPDATE ... WHERE ID=?)", plain,
              layer / plain);

  layer = baseline = 0;
  for (int round = 0; round < 3; ++round) {
    for (int side = 0; side < 2; ++side) {
      store.other().Exec("DELETE FROM \"SRVHEAD\"");
      if ((side + round) % 2 == 0)
        baseline = std::max(baseline, RawInserts(raw, count));
      else
        layer = std::max(layer, LayerInserts(db, count));
    }
  }
  bench::PrintRates(name + " AddRow inserts, record set", layer, "same INSERT, raw ODBC", baseline);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, 2000);
  try {
    for (Driver driver : options.drivers) Run(driver, options.count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recordset_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
