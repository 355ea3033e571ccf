// Owners for libcurl handles, its one-time global set-up, and the translation of its results into
// the mail system's errors.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/mail/MailError.h"
#include "platform/mail/Profile.h"

namespace mailsys {

struct CurlEasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlSlistFree>;

// A new easy handle after the process-wide curl_global_init.
CurlEasy NewCurl();

// Sets what every mail connection shares: the time-outs (connect and TLS handshake, each server
// response, a stalled transfer), certificate checks with the profile's CA file, no signals, and
// the login when `user` is not empty. `requireTls` refuses to go on without TLS (STARTTLS).
void SetCommonOptions(CURL* curl, const Profile& profile, const std::string& user, const std::string& password,
                      bool requireTls);

// The kind of error that a failed curl result stands for, apart from a server's refusal.
ErrorKind KindOf(CURLcode code);

}  // namespace mailsys
