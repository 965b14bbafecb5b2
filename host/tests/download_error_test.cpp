#include "net/download_error.h"

#include <gtest/gtest.h>

#include <string>

namespace bf {
namespace {

TEST(DownloadError, EachCommonLibcurlFailureHasItsItalianReason) {
  const std::string tls = "connessione sicura non riuscita (certificato)";
  const std::string cut = "connessione interrotta dal server";
  const struct {
    CURLcode code;
    bool proxied;
    std::string reason;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, false, "server non raggiungibile"},
      {CURLE_COULDNT_CONNECT, true, "proxy non raggiungibile"},
      {CURLE_COULDNT_RESOLVE_HOST, false, "nome del server sconosciuto"},
      {CURLE_COULDNT_RESOLVE_PROXY, true, "nome del proxy sconosciuto"},
      {CURLE_PROXY, true, "errore del proxy"},
      {CURLE_OPERATION_TIMEDOUT, false, "nessuna risposta dal server"},
      {CURLE_SSL_CONNECT_ERROR, false, tls},
      {CURLE_PEER_FAILED_VERIFICATION, false, tls},
      {CURLE_SSL_CERTPROBLEM, false, tls},
      {CURLE_SSL_CIPHER, false, tls},
      {CURLE_SSL_CACERT_BADFILE, false, tls},
      {CURLE_SSL_ISSUER_ERROR, false, tls},
      {CURLE_SSL_PINNEDPUBKEYNOTMATCH, false, tls},
      {CURLE_SSL_INVALIDCERTSTATUS, false, tls},
      {CURLE_SSL_CRL_BADFILE, false, tls},
      {CURLE_TOO_MANY_REDIRECTS, false, "troppi reindirizzamenti"},
      {CURLE_URL_MALFORMAT, false, "indirizzo non valido"},
      {CURLE_UNSUPPORTED_PROTOCOL, false, "indirizzo non valido"},
      {CURLE_GOT_NOTHING, false, cut},
      {CURLE_SEND_ERROR, false, cut},
      {CURLE_RECV_ERROR, false, cut},
      {CURLE_PARTIAL_FILE, false, cut},
      {CURLE_WEIRD_SERVER_REPLY, false, "risposta del server non valida"},
      {CURLE_BAD_CONTENT_ENCODING, false, "contenuto compresso non valido"},
      {CURLE_OUT_OF_MEMORY, false, "memoria insufficiente"},
      // A rare failure still reads as Italian; its detail follows it.
      {CURLE_FILESIZE_EXCEEDED, false, "download non riuscito"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl_failure_reason(c.code, c.proxied, 0), c.reason)
        << curl_easy_strerror(c.code) << (c.proxied ? " (proxy)" : "");
  }
}

TEST(DownloadError, AProxyThatRefusesTheTunnelIsNamed) {
  // libcurl reports a refused CONNECT as a receive error.
  for (const long status : {403L, 407L, 502L}) {
    EXPECT_EQ(curl_failure_reason(CURLE_RECV_ERROR, true, status),
              "il proxy ha rifiutato la connessione")
        << status;
  }
  EXPECT_EQ(curl_failure_reason(CURLE_RECV_ERROR, true, 200), "connessione interrotta dal server");
}

}  // namespace
}  // namespace bf
