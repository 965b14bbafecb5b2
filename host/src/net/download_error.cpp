/*
 * Maps a libcurl result to one fixed Italian phrase, looking at the proxy's CONNECT answer before
 * the code itself. Each return is a string literal or a constant, so the view stays valid after
 * the call.
 */
#include "net/download_error.h"

namespace bf {

// A CONNECT answer of 407 gives the refusal text whatever `code` is; 200 or 0 goes on to the
// switch.
std::string_view curl_failure_reason(CURLcode code, bool proxied, long tunnel_status) {
  // A proxy that refused the tunnel makes libcurl report a plain receive error.
  if (tunnel_status >= 300) return "il proxy ha rifiutato la connessione";
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return proxied ? "proxy non raggiungibile" : "server non raggiungibile";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "nome del server sconosciuto";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "nome del proxy sconosciuto";
    case CURLE_PROXY:
      return "errore del proxy";
    case CURLE_OPERATION_TIMEDOUT:
      return kReasonTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return "connessione sicura non riuscita (certificato)";
    case CURLE_TOO_MANY_REDIRECTS:
      return kReasonRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kReasonBadAddress;
    // fetch_feed also passes CURLE_GOT_NOTHING when libcurl reported success without a final head.
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return "connessione interrotta dal server";
    // The one code fetch_feed still looks up here after the head; others then become
    // kReasonBodyCut.
    case CURLE_BAD_CONTENT_ENCODING:
      return "contenuto compresso non valido";
    case CURLE_WEIRD_SERVER_REPLY:
      return "risposta del server non valida";
    case CURLE_OUT_OF_MEMORY:
      return "memoria insufficiente";
    default:
      return "download non riuscito";
  }
}

}  // namespace bf
