// One ODBC connection through the unixODBC driver manager.
//
// Owns its environment and connection handles. Opened on the main thread at start-up and then
// used by the service thread only; it is not safe to use from two threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/odbc/CDBException.h"

// What the second, prompting attempt of OpenEx asks the user for. Linux drivers do not prompt,
// so the program supplies its own dialog through this interface.
struct DbCredentials {
  std::string user;
  std::string password;  // never logged, shown or stored
};

class LoginPrompt {
 public:
  virtual ~LoginPrompt() = default;
  // Asks for a user name and password for the data source; nullopt when the user cancels.
  virtual std::optional<DbCredentials> Ask(const std::string& dataSource) = 0;
};

class CDatabase {
 public:
  enum OpenOptions : unsigned {
    openReadOnly = 0x0002,
    useCursorLib = 0x0004,
    noOdbcDialog = 0x0008,
    forceOdbcDialog = 0x0010,
  };

  CDatabase();
  virtual ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  // Connects with the whole connect string (an optional leading "ODBC;" is dropped). With
  // noOdbcDialog the driver manager is called without any prompt. Without it, the installed
  // LoginPrompt is asked for a user name and password, which replace any login in the connect
  // string (braced where needed so that they cannot add keywords); a cancelled prompt, or no
  // prompt installed, returns false. Raises CDBException when the driver manager or the driver
  // refuses. An open connection is closed first, with its record sets. Learns the quote
  // character, how the source folds names and whether it is read-only, once.
  virtual bool OpenEx(const std::string& connect, unsigned options = 0);
  virtual void Close();
  bool IsOpen() const;

  // Closes the connection and opens it again as the last successful OpenEx did, with the same
  // connect string and the login given at its prompt, if any: that login is kept in memory for
  // this alone, never written anywhere, and wiped when the object goes. Record sets built over
  // the connection stay usable (they are closed, as by Close). False when no OpenEx succeeded
  // yet. Raises CDBException as OpenEx does; the connection is then closed.
  bool Reopen();

  // Runs one statement outside every record set and returns the first column of its first row
  // as text; empty when there is no row or the value is NULL. Raises CDBException.
  std::string ExecuteScalar(const std::string& sql);

  // The product name of the data source as its driver gives it ("PostgreSQL", "SQLite"),
  // learnt at open; empty while closed.
  std::string GetDBMSName() const;

  // The connect string as given, never with a password in it.
  std::string GetConnect() const;

  // Learnt once at open: the identifier quote character ('\0' when the source has none).
  char GetIdentifierQuoteChar() const;

  // The prompt that the second attempt uses; not owned. Null: attempts that would prompt fail.
  static void SetLoginPrompt(LoginPrompt* prompt);

  // One transaction on the connection: BeginTrans turns autocommit off; CommitTrans or Rollback
  // ends the transaction and turns it on again. Raises CDBException when the driver refuses;
  // BeginTrans raises when a transaction is already open. Record sets need no closing between.
  // After a statement inside a transaction fails, roll the transaction back: what it wrote before
  // may already be gone (psqlODBC is asked at connect to end the whole transaction on a failed
  // statement, rather than wrap each statement in a savepoint) or may still be there (SQLite).
  bool BeginTrans();
  bool CommitTrans();
  bool Rollback();

  // Tests: act as a source without an identifier quote character ('\0'), as some sources are.
  void SetIdentifierQuoteCharForTesting(char quote);
  // Tests: called with each statement just before the record sets execute it, so that another
  // writer can change a row between a read and the write-back. Empty: no call.
  void SetBeforeExecuteForTesting(std::function<void(const std::string&)> hook);
  // Tests: every row that the record sets fetch from the source adds one to *counter. Null: none.
  void SetFetchCounterForTesting(long* counter);

  unsigned m_dwLoginTimeout = 15;  // seconds
  unsigned m_dwQueryTimeout = 15;  // seconds

  // For the record sets built over this connection.
  struct Impl;
  Impl& impl() const { return *m_impl; }

 private:
  // Connects with forDriver (which may hold a password) and learns what the record sets need.
  // forDriver becomes the connect string actually used (settings the layer adds for the driver
  // included), so that Reopen connects once.
  void Connect(std::string& forDriver, std::string shown, unsigned options);

  std::unique_ptr<Impl> m_impl;
};
