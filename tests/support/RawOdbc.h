// Plain ODBC for tests: sets up and reads back a store behind the back of the record-set layer,
// so that what the code under test wrote is checked by code it does not share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testodbc {

// One fetched row, a column per entry; nullopt for SQL NULL.
using Row = std::vector<std::optional<std::string>>;

class Connection {
 public:
  // A SQLDriverConnect string. Raises std::runtime_error with the driver's diagnostics.
  explicit Connection(const std::string& connect);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const std::string& sql);
  // Every statement of a schema file, split at the ";" that end its lines; "--" lines dropped.
  void ExecScript(const std::string& script);
  // Every row of a result, each column read as text.
  std::vector<Row> Query(const std::string& sql);
  // The first column of the first row as a whole number; 0 when there is none or it is NULL.
  long long Number(const std::string& sql);

 private:
  struct HandleFree {
    short type;
    void operator()(void* handle) const;
  };
  using Handle = std::unique_ptr<void, HandleFree>;

  Handle Run(const std::string& sql);

  Handle m_env;
  Handle m_dbc;  // declared after m_env: freed before it
  bool m_connected = false;
};

}  // namespace testodbc
