// The short Italian texts that tell the user why a download failed. The
// error text of a failed download is "{reason} — {technical detail}", so the
// reason reads first and the detail stays for whoever needs it.
#pragma once

#include <curl/curl.h>

#include <string_view>

namespace bf {

// What the user reads for libcurl's `code`. `proxied`: the request went to
// a proxy, so a refused connection is the proxy's; `tunnel_status`: the
// proxy's answer to CONNECT (0 when there was none).
std::string_view curl_failure_reason(CURLcode code, bool proxied, long tunnel_status);

// Reasons for failures the download notices itself.
inline constexpr std::string_view kReasonBadAddress = "indirizzo non valido";
inline constexpr std::string_view kReasonTimedOut = "nessuna risposta dal server";
inline constexpr std::string_view kReasonRedirects = "troppi reindirizzamenti";
inline constexpr std::string_view kReasonBodyCut = "connessione interrotta durante il download";
inline constexpr std::string_view kReasonTooLarge = "calendario troppo grande";
inline constexpr std::string_view kReasonCancelled = "download annullato";

}  // namespace bf
