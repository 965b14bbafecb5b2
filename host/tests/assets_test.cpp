#include "assets/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "held.h"

namespace bf {
namespace {

using test::held;

// A small table of compressed assets, as the build would generate it.
class AssetTable {
 public:
  void add(std::string path, std::string content) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    size_t size = out.size();
    // `size` goes in as the buffer's capacity and comes back as the number of bytes written. A
    // failed assertion returns from add() only: the caller goes on with that entry missing.
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      out.data()));
    out.resize(size);
    paths_.push_back(std::move(path));
    blobs_.push_back(std::move(out));
    // Built from the stored copies, since both arguments have been moved from by now.
    entries_.push_back(
        {paths_.back(), mime_type_for(paths_.back()), blobs_.back().data(), blobs_.back().size()});
  }
  std::span<const EmbeddedAsset> span() const { return entries_; }

 private:
  // A deque leaves its existing elements where they are on push_back, so what earlier entries
  // refer to stays valid as more assets are added.
  std::deque<std::string> paths_;
  std::deque<std::vector<uint8_t>> blobs_;
  std::vector<EmbeddedAsset> entries_;
};

AssetTable pages() {
  AssetTable t;
  t.add("index.html", "<settings>");
  t.add("overlay.html", "<overlay>");
  t.add("assets/main-AbCd1234.js", "export const main = 1;");
  t.add("assets/main-AbCd1234.css", "body{}");
  // The length is explicit because the data holds a zero byte, where a plain C string would end:
  // eight signature bytes, then 0 and 1.
  t.add("characters/plane-zevo.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  t.add("docs/index.html", "<docs>");
  t.add("a b.js", "spaced");
  return t;
}

struct LookupCase {
  const char* request;
  const char* served_path;
  const char* mime;
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ServesTheExpectedEntry) {
  const AssetTable table = pages();
  auto served = lookup_asset(table.span(), GetParam().request);
  ASSERT_TRUE(served);
  EXPECT_EQ(held(served).path, GetParam().served_path);
  EXPECT_EQ(held(served).mime_type, GetParam().mime);
}

// "/docs" shows the later steps: neither "docs" nor "docs.html" is in the table, so
// "docs/index.html" answers. A path that matches nothing gets the settings page with that page's
// own type, so a missing ".js" is served as text/html.
INSTANTIATE_TEST_SUITE_P(
    Steps, AssetLookup,
    testing::Values(
        LookupCase{"/", "index.html", "text/html"},                // root
        LookupCase{"", "index.html", "text/html"},                 // empty path
        LookupCase{"/overlay.html", "overlay.html", "text/html"},  // exact
        LookupCase{"/overlay", "overlay.html", "text/html"},       // + ".html"
        LookupCase{"/overlay/", "overlay.html", "text/html"},      // trailing "/" dropped
        LookupCase{"/docs", "docs/index.html", "text/html"},       // + "/index.html"
        LookupCase{"/assets/main-AbCd1234.js", "assets/main-AbCd1234.js", "text/javascript"},
        LookupCase{"/assets/main-AbCd1234.css", "assets/main-AbCd1234.css", "text/css"},
        LookupCase{"/characters/plane-zevo.png", "characters/plane-zevo.png", "image/png"},
        LookupCase{"/a%20b.js", "a b.js", "text/javascript"},              // percent-decoded
        LookupCase{"/%6Fverlay", "overlay.html", "text/html"},             // escape, then ".html"
        LookupCase{"/assets/missing-XXXX.js", "index.html", "text/html"},  // last resort
        LookupCase{"/bad%zzescape", "index.html", "text/html"}));          // stray "%" kept

TEST(AssetLookup, DecompressesTheStoredBytes) {
  const AssetTable table = pages();
  auto png = lookup_asset(table.span(), "/characters/plane-zevo.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(held(png).bytes, std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  EXPECT_EQ(held(lookup_asset(table.span(), "/overlay")).bytes, "<overlay>");
}

TEST(AssetLookup, OnlyOneTrailingSlashIsDropped) {
  const AssetTable table = pages();
  // "/overlay//" keeps one "/" after dropping one: "overlay/" names nothing,
  // nor do "overlay/.html" and "overlay//index.html", so the settings page answers.
  EXPECT_EQ(held(lookup_asset(table.span(), "/overlay//")).path, "index.html");
}

// The last resort is itself a table entry: without "index.html" an unknown path gives an empty
// result, while the ".html" step still works.
TEST(AssetLookup, NothingWithoutAnIndexPage) {
  AssetTable table;
  table.add("overlay.html", "<overlay>");
  EXPECT_FALSE(lookup_asset(table.span(), "/missing"));
  EXPECT_TRUE(lookup_asset(table.span(), "/overlay"));
}

TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("x.html"), "text/html");
  EXPECT_EQ(mime_type_for("x.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("x.css"), "text/css");
  EXPECT_EQ(mime_type_for("x.png"), "image/png");
  EXPECT_EQ(mime_type_for("x.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace bf
