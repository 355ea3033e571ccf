// A throwaway program for the leak check's own test: it makes one GMime message through the mail
// system's set-up and, with "fault", drops it without releasing it; otherwise it releases it.
// Then it exits normally, so that the sanitizer's leak check runs.
#include <cstring>

#include "platform/mail/Gmime.h"

int main(int argc, char** argv) {
  const bool leak = argc > 1 && std::strcmp(argv[1], "fault") == 0;
  mailsys::EnsureLibraries();
  mailsys::GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  g_mime_message_set_subject(message.get(), "Zgubiona wiadomość", "UTF-8");
  if (leak) (void)message.release();
  return 0;
}
