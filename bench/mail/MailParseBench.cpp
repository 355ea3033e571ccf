// Fetch and parse N Maildir messages through the messages control, as the incoming pass reads
// them (every text, address and count), against a baseline of GMime alone parsing the same
// files. Prints messages per second, the ratio to the baseline, and the peak memory after the
// first tenth and after all messages, which must not grow with the number of messages.
//   mail_parse_bench [COUNT]   default 10000
#include <gmime/gmime.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/mail/MaildirDrop.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of this process: on a shared machine it shows the cost of the work itself, which the
// wall clock mixes with waiting for other processes.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A mix like an office inbox: plain, quoted-printable Polish, HTML only, multipart with a file.
std::string Message(int i) {
  std::string head = "From: Nadawca " + std::to_string(i) + " <n" + std::to_string(i) +
                     "@example.pl>\nTo: biuro@firma.pl, jan@firma.pl\nCc: kopia@firma.pl\n"
                     "Date: Mon, 14 Dec 2026 10:30:00 +0100\nMessage-ID: <" + std::to_string(i) + "@example.pl>\n"
                     "MIME-Version: 1.0\n";
  switch (i % 4) {
    case 0:
      return head + "Subject: Zamowienie " + std::to_string(i) +
             "\nContent-Type: text/plain; charset=us-ascii\n\nProsze o realizacje zamowienia.\nPozdrawiam\n";
    case 1:
      return head + "Subject: =?ISO-8859-2?Q?Zam=F3wienie_pilne?= " + std::to_string(i) +
             "\nContent-Type: text/plain; charset=ISO-8859-2\nContent-Transfer-Encoding: quoted-printable\n\n"
             "Tre=B6=E6 zam=F3wienia: 10 sztuk.\nDzi=EAkuj=EA\n";
    case 2:
      return head + "Subject: =?UTF-8?B?T2ZlcnRh?= " + std::to_string(i) +
             "\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>Oferta <b>specjalna</b></p>"
             "<ul><li>jeden</li><li>dwa</li></ul></body></html>\n";
    default:
      return head + "Subject: Faktura " + std::to_string(i) +
             "\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain; charset=utf-8\n\n"
             "W załączeniu faktura.\n--b\nContent-Type: application/pdf\nContent-Disposition: attachment; "
             "filename=\"faktura.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQKJeLjz9MKMSAwIG9iago8PD4+CmVuZG9iagp0cmFpbGVyCjw8Pj4KJSVFT0YK\n--b--\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string base = (std::filesystem::temp_directory_path() / "tralvik-parse-bench-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 1;
  std::filesystem::path dir = base;
  mailsys::MaildirDrop drop(dir / "inbox");  // makes the Maildir
  for (int i = 0; i < count; ++i) mailsys::MaildirDrop::Deliver(dir / "inbox", Message(i));
  std::ofstream(dir / "profile.ini") << "inbox = maildir:inbox\noutgoing = maildir:outbox\nfrom = bench@localhost\n";
  ::setenv("TRALVIK_PROFILE", (dir / "profile.ini").c_str(), 1);
  ::setenv("TEMP", dir.c_str(), 1);

  // Baseline: GMime alone parses each file (no texts taken out).
  std::vector<std::filesystem::path> files;
  for (auto& entry : std::filesystem::directory_iterator(dir / "inbox" / "new")) files.push_back(entry.path());
  g_mime_init();
  // Both runs find the files in the page cache: read each once beforehand.
  size_t warm = 0;
  for (const auto& path : files) warm += std::filesystem::file_size(path);
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    warm += static_cast<size_t>(std::distance(std::istreambuf_iterator<char>(in), {}));
  }
  auto start = Clock::now();
  double cpuStart = CpuSeconds();
  for (const auto& path : files) {
    GMimeStream* stream = g_mime_stream_file_open(path.c_str(), "r", nullptr);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message) g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
  }
  double baseline = std::chrono::duration<double>(Clock::now() - start).count();
  double baselineCpu = CpuSeconds() - cpuStart;

  CMapiSession session;
  session.SignOn();
  CMapiMessages messages;
  messages.SetSessionID(session.GetSessionID());
  long peakAtTenth = 0;
  size_t checksum = 0;
  start = Clock::now();
  cpuStart = CpuSeconds();
  messages.SetFetchUnreadOnly(true);
  messages.Fetch();
  long total = messages.GetMsgCount();
  for (long k = 0; k < total; ++k) {
    messages.SetMsgIndex(k);
    long recipients = messages.GetRecipCount();
    long attachments = messages.GetAttachmentCount();
    checksum += messages.GetMsgNoteText().size() + messages.GetMsgOrigAddress().size();
    for (long r = 0; r < recipients; ++r) {
      messages.SetRecipIndex(r);
      checksum += static_cast<size_t>(messages.GetRecipType()) + messages.GetRecipAddress().size();
    }
    checksum += static_cast<size_t>(attachments) + messages.GetMsgType().size() +
                messages.GetMsgDateReceived().size() + messages.GetMsgSubject().size();
    if (k == total / 10) peakAtTenth = PeakKiB();
  }
  double ours = std::chrono::duration<double>(Clock::now() - start).count();
  double oursCpu = CpuSeconds() - cpuStart;
  long peakAtEnd = PeakKiB();

  std::printf("mail_parse_bench: %ld Maildir messages, %zu bytes (checksum %zu)\n", total, warm / 2, checksum);
  std::printf("  fetch + parse + read every field: %.0f messages/s wall, %.0f per CPU second (target: at least 10000)\n",
              total / ours, total / oursCpu);
  std::printf("  baseline, GMime parse alone:      %.0f messages/s wall, %.0f per CPU second\n", files.size() / baseline,
              files.size() / baselineCpu);
  std::printf("  ratio to baseline:                %.2f wall, %.2f CPU\n", baseline / ours, baselineCpu / oursCpu);
  std::printf("  peak memory after %ld messages: %ld KiB; after %ld: %ld KiB (growth %ld KiB)\n", total / 10 + 1,
              peakAtTenth, total, peakAtEnd, peakAtEnd - peakAtTenth);
  std::filesystem::remove_all(dir);
  return 0;
}
