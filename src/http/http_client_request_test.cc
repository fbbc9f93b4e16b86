// What the client sends and what it hands back for ordinary responses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "http/http_client_fixture.h"

namespace http {
namespace {

using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using HttpClientRequestTest = HttpClientFixture;

TEST_F(HttpClientRequestTest, OnlyA2xxAnswerGivesItsBody) {
  struct Case {
    int status;
    std::string error;  // after "Get URL: "; empty: the body comes back
    int requests = 1;
  };
  const Case cases[] = {
      {200, ""},
      {203, ""},
      {299, ""},
      {300, "300 Multiple Choices"},
      {304, "304 Not Modified"},
      {400, "400 Bad Request"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      // Over plain http a 407 is the proxy's, which the fake site also is.
      {407, "proxy " + site_.proxy_url() + ": 407 Proxy Authentication Required"},
      {410, "410 Gone"},
      {418, "status 418"},
      {501, "501 Not Implemented"},
      {599, "status 599"},
      // Passing faults are tried three times before they count; a 503 first
      // slows its host down to its slowest pace (it never answered), which
      // uses no try.
      {500, "500 Internal Server Error", 3},
      {503, "503 Service Unavailable", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A host of its own: the pace of one learns nothing from the others.
    std::string url = "http://status" + std::to_string(c.status) + ".example/";
    // A 304 answer has no body: one sent anyway would be read as the next
    // answer on the connection.
    site_.Page(url, c.status == 304 ? "" : "<p>page of " + std::to_string(c.status) + "</p>", c.status);
    Download download = client_.Get(url);
    EXPECT_EQ(download.status, c.status);
    if (c.error.empty()) {
      EXPECT_EQ(BodyOrError(download), "<p>page of " + std::to_string(c.status) + "</p>");
    } else {
      EXPECT_EQ(download.error.message(), "Get " + url + ": " + c.error);
      EXPECT_EQ(download.body, nullptr);
    }
    EXPECT_EQ(site_.RequestCount(url), c.requests);
  }
}

TEST_F(HttpClientRequestTest, UnknownPageIsNotFound) {
  Download download = client_.Get("http://clips.example/nowhere");
  EXPECT_EQ(download.error.message(), "Get http://clips.example/nowhere: 404 Not Found");
  EXPECT_EQ(download.status, 404);
}

TEST_F(HttpClientRequestTest, EmptyBodyIsEmptyTextNotNull) {
  for (int status : {200, 204}) {
    SCOPED_TRACE(status);
    site_.Page("http://clips.example/empty", "", status);
    Download download = client_.Get("http://clips.example/empty");
    EXPECT_TRUE(download.error.ok()) << download.error.message();
    ASSERT_NE(download.body, nullptr);
    EXPECT_EQ(*download.body, "");
  }
}

TEST_F(HttpClientRequestTest, SendsOnlyOurHeaders) {
  site_.Page("http://clips.example/", "home");
  ASSERT_EQ(BodyOrError(client_.Get("http://clips.example/")), "home");
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_THAT(requests[0].headers,
              UnorderedElementsAre(Pair("Host", "clips.example"), Pair("User-Agent", "clipcomb/1.0"),
                                   Pair("Accept-Encoding", "gzip")));
}

TEST_F(HttpClientRequestTest, SendsTheAddressAsGiven) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://clips.example/a/../b/./c", "http://clips.example/a/../b/./c"},
      {"http://clips.example/%7Euser/%zz/%2F?q=a%20b&r=%", "http://clips.example/%7Euser/%zz/%2F?q=a%20b&r=%"},
      {"http://clips.example/caf\xc3\xa9?\xc3\xa9", "http://clips.example/caf\xc3\xa9?\xc3\xa9"},
      {"http://clips.example/a\\b", "http://clips.example/a\\b"},
      {"http://clips.example/Mixed/CASE", "http://clips.example/Mixed/CASE"},
      {"http://clips.example/page#fragment", "http://clips.example/page"},
      {"http://clips.example", "http://clips.example/"},
      {"http://clips.example?x=1", "http://clips.example/?x=1"},
      {"http://clips.example:8080/x", "http://clips.example:8080/x"},
  };
  for (const auto& [url, sent] : cases) {
    SCOPED_TRACE(url);
    site_.Page(sent, "found");
    EXPECT_EQ(BodyOrError(client_.Get(url)), "found");
    EXPECT_EQ(site_.Requests().back().url, sent);
  }
}

TEST_F(HttpClientRequestTest, BadAddressesFailBeforeAnyRequest) {
  const std::pair<std::string, std::string> cases[] = {
      {"/video/x", "Get /video/x: unsupported protocol scheme \"\""},
      {"clips.example/x", "Get clips.example/x: unsupported protocol scheme \"\""},
      {"file:///etc/passwd", "Get file:///etc/passwd: unsupported protocol scheme \"file\""},
      {"ftp://clips.example/x", "Get ftp://clips.example/x: unsupported protocol scheme \"ftp\""},
      {"gopher://clips.example/", "Get gopher://clips.example/: unsupported protocol scheme \"gopher\""},
      {"dict://clips.example/", "Get dict://clips.example/: unsupported protocol scheme \"dict\""},
      {"http://clips.example/\r\nX: y", "parse http://clips.example/\r\nX: y: invalid control character in URL"},
      {"http://clips.example/a b", "parse http://clips.example/a b: invalid space in URL"},
      {"http://clips.example:65536/",
       "parse http://clips.example:65536/: Port number was not a decimal "
       "number between 0 and 65535"},
      {"http:///x", "parse http:///x: no host in URL"},
      {"http://[clips/", "parse http://[clips/: Bad IPv6 address"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(url);
    Download download = client_.Get(url);
    EXPECT_EQ(download.error.message(), error);
    EXPECT_EQ(download.body, nullptr);
  }
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(HttpClientRequestTest, DecodesGzipBodies) {
  FakeSite::Response response;
  response.body = std::string(100000, 'z') + "end";
  response.gzip = true;
  site_.Respond("http://clips.example/packed", response);
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/packed")), response.body);
}

TEST_F(HttpClientRequestTest, NeverStoresOrSendsCookies) {
  FakeSite::Response redirect;
  redirect.status = 302;
  redirect.headers = {{"Set-Cookie", "session=1; Path=/"}, {"Location", "/next"}};
  site_.Respond("http://clips.example/login", redirect);
  FakeSite::Response page;
  page.headers = {{"Set-Cookie", "other=2; Path=/"}};
  page.body = "next";
  site_.Respond("http://clips.example/next", page);

  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/login")), "next");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/next")), "next");
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const FakeSite::Request& request : requests) {
    EXPECT_EQ(request.Header("Cookie"), std::nullopt) << request.url;
  }
}

TEST_F(HttpClientRequestTest, ReusesOneConnectionForDownloadsInARow) {
  site_.Page("http://clips.example/1", "one");
  site_.Page("http://clips.example/2", "two");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/1")), "one");
  EXPECT_EQ(BodyOrError(client_.Get("http://clips.example/2")), "two");
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  EXPECT_EQ(site_.AcceptedConnections(), 1);
}

}  // namespace
}  // namespace http
