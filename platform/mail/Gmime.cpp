#include "platform/mail/Gmime.h"

#include <libxml/parser.h>

#include <mutex>

namespace mailsys {
namespace {

std::once_flag g_once;
GMimeParserOptions* g_options = nullptr;

}  // namespace

void EnsureLibraries() {
  std::call_once(g_once, [] {
    g_mime_init();
    xmlInitParser();
    g_options = g_mime_parser_options_new();
    static const char* fallback[] = {"UTF-8", "ISO-8859-2", nullptr};
    g_mime_parser_options_set_fallback_charsets(g_options, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(g_options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(g_options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(g_options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_allow_addresses_without_domain(g_options, TRUE);
  });
}

GMimeParserOptions* ParserOptions() {
  EnsureLibraries();
  return g_options;
}

}  // namespace mailsys
