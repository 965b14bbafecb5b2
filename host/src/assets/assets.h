// The embedded pages: a table of Brotli-compressed files keyed by path, and
// the lookup that serves a request path from it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bf {

struct EmbeddedAsset {
  std::string_view path;  // without the leading "/", e.g. "assets/main-AbC.js"
  std::string_view mime_type;
  const unsigned char* brotli;  // compressed bytes
  std::size_t brotli_size;
};

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string mime_type;
  std::string bytes;  // decompressed
};

// The table compiled into the program (generated from dist/).
std::span<const EmbeddedAsset> embedded_assets();

// MIME type for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

// The asset lookup for a request path: drops one trailing "/", decodes
// percent-escapes, then tries the path, path + ".html", path + "/index.html",
// and finally "index.html". Empty when not even "index.html" exists.
std::optional<ServedAsset> lookup_asset(std::span<const EmbeddedAsset> table,
                                        std::string_view request_path);

}  // namespace bf
