/*
 * Turns a request path into the bytes of an embedded page. lookup_asset normalises the path, tries
 * a few spellings of it against the table and decompresses the entry that matches. Nothing is
 * cached, so each request decompresses again, and the result owns copies of its strings and bytes.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace bf {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the input, so "a%4" keeps its "%".
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, which is "/". The digits are then skipped and the result
        // is not decoded again, so "%2541" ends as "%41".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const EmbeddedAsset& a) { return a.path == path; });
  return it == table.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  size_t available_in = asset.brotli_size;
  const uint8_t* next_in = asset.brotli;
  std::array<uint8_t, std::size_t{64} * 1024> buffer;
  BrotliDecoderResult result;
  do {
    // The output window starts afresh each round, while next_in and available_in carry on where
    // the decoder stopped. An asset of 150,000 bytes takes three rounds: 65,536 twice, then
    // 18,928.
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // The whole input was offered at once, so a decoder still asking for more means truncated data,
  // which fails like corrupt data.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".txt", "text/plain"},        {".wasm", "application/wasm"},
  };
  for (const auto& [ext, type] : kTypes) {
    // The match is case-sensitive, so "a.PNG" falls through to the generic type.
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table,
                                        std::string_view request_path) {
  std::string_view raw = request_path;
  // Done before decoding, so an escaped slash at the end is kept. "/settings/" becomes "settings",
  // and "/" becomes empty and then "index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  const EmbeddedAsset* asset = find(table, path);
  if (!asset) asset = find(table, path + ".html");
  if (!asset) asset = find(table, path + "/index.html");
  // An unknown path gets the start page instead of a failure; the returned path tells which entry
  // answered.
  if (!asset) asset = find(table, "index.html");
  if (!asset) return std::nullopt;

  auto bytes = decompress(*asset);
  if (!bytes) return std::nullopt;
  return ServedAsset{std::string(asset->path), std::string(asset->mime_type), std::move(*bytes)};
}

}  // namespace bf
