// Plain ODBC for the service tests: sets up and reads back a store behind the back of the
// record-set layer, so that what the service wrote is checked by code it does not share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace svctest {

using Row = std::vector<std::optional<std::string>>;

class RawConnection {
 public:
  explicit RawConnection(const std::string& connect);  // raises std::runtime_error
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Exec(const std::string& sql);
  // Every statement of a schema file, split at the ";" that end its lines; "--" lines dropped.
  void ExecScript(const std::string& script);
  std::vector<Row> Query(const std::string& sql);

 private:
  void* m_env = nullptr;
  void* m_dbc = nullptr;
  bool m_connected = false;
};

}  // namespace svctest
