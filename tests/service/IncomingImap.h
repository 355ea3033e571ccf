// A mailbox of its own on the Dovecot test server for one test: created at the start, filled by
// APPEND as a delivery would fill it, deleted at the end.
#pragma once

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/TestEnv.h"

namespace incoming {

class ImapMailbox {
 public:
  ImapMailbox() = default;
  ImapMailbox(const ImapMailbox&) = delete;
  ImapMailbox& operator=(const ImapMailbox&) = delete;
  ~ImapMailbox() {
    if (!m_mailbox.empty()) {
      try {
        Command("DELETE " + m_mailbox);
      } catch (const std::exception&) {
        // The server went away; its state directory goes with the test run.
      }
    }
  }

  // False, with the missing variable in `skip`, when the test server is not up.
  bool Start(const std::filesystem::path&, std::string& skip) {
    for (const char* var : {"TRALVIK_TEST_IMAP_HOST", "TRALVIK_TEST_IMAP_PORT", "TRALVIK_TEST_IMAP_USER",
                            "TRALVIK_TEST_IMAP_PASSWORD_FILE", "TRALVIK_TEST_IMAP_CA"})
      if (testenv::Get(var).empty()) return skip = var, false;
    m_host = testenv::Get("TRALVIK_TEST_IMAP_HOST");
    m_port = testenv::Get("TRALVIK_TEST_IMAP_PORT");
    m_user = testenv::Get("TRALVIK_TEST_IMAP_USER");
    m_passwordFile = testenv::Get("TRALVIK_TEST_IMAP_PASSWORD_FILE");
    m_ca = testenv::Get("TRALVIK_TEST_IMAP_CA");
    std::ifstream in(m_passwordFile);
    std::getline(in, m_password);
    if (m_password.empty()) throw std::runtime_error("cannot read " + m_passwordFile.string());
    static std::atomic<int> counter{0};
    m_mailbox = "incoming-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Command("CREATE " + m_mailbox);
    return true;
  }

  std::string InboxUrl() const { return "imap://" + m_user + "@" + m_host + ":" + m_port + "/" + m_mailbox; }

  std::string ProfileLines() const {
    if (m_mailbox.empty()) return "";
    return "password_file = " + m_passwordFile.string() + "\nca_file = " + m_ca + "\n";
  }

  void Deliver(const std::string& message) {
    Curl curl = Open("imap://" + m_host + ":" + m_port + "/" + m_mailbox);
    Upload upload{message, 0};
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, &Upload::Read);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE, static_cast<long>(message.size()));
    Perform(curl, "APPEND");
    // libcurl appends with the \\Seen flag; a delivered message is unread. The message just
    // appended is the highest sequence number.
    Command("STORE * -FLAGS.SILENT (\\Seen)", m_mailbox);
  }

 private:
  using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

  struct Upload {
    const std::string& data;
    std::size_t offset;
    static std::size_t Read(char* buffer, std::size_t size, std::size_t n, void* self) {
      auto* u = static_cast<Upload*>(self);
      const std::size_t take = std::min(size * n, u->data.size() - u->offset);
      std::memcpy(buffer, u->data.data() + u->offset, take);
      u->offset += take;
      return take;
    }
  };

  static std::size_t Discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

  Curl Open(const std::string& url) {
    Curl curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, m_user.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, m_password.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Discard);
    // The server takes logins only over TLS (STARTTLS here).
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, m_ca.c_str());
    return curl;
  }

  void Perform(Curl& curl, const std::string& what) {
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) throw std::runtime_error("IMAP " + what + ": " + curl_easy_strerror(rc));
  }

  // A command on the server, or on `mailbox` (which libcurl selects first) when one is given.
  void Command(const std::string& command, const std::string& mailbox = "") {
    Curl curl = Open("imap://" + m_host + ":" + m_port + "/" + mailbox);
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, command.c_str());
    Perform(curl, command);
  }

  std::string m_host, m_port, m_user, m_password, m_ca, m_mailbox;
  std::filesystem::path m_passwordFile;
};

}  // namespace incoming
