/*
 * Checks both directions of the browser argument string: building it from a window's extra
 * arguments and proxy address, and reading back from it what the engine applies. browser_args
 * yields a string or an error, and engine_options picks a proxy and an autoplay flag out of such a
 * string. The last test chains the two, so a change to the format on one side must be matched on
 * the other.
 */
#include "app/browser_args.hpp"

#include <gtest/gtest.h>

namespace zunelo::app {
namespace {

// The expected strings with no extra arguments start with this text. Its autoplay switch is what
// engine_options reports as true, so changing it here affects the tests of both directions.
constexpr std::string_view kDefault =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// Rows that succeed leave out the last field; a refused proxy sets it to false and puts the error
// text in expected.
struct ArgsCase {
  const char* name;
  std::optional<std::string> additional;
  std::optional<std::string> proxy;
  std::string expected;  // the whole string, or the error text
  bool ok = true;
};

TEST(BrowserArgsTest, ComposesTheArgumentString) {
  const std::string base(kDefault);
  const ArgsCase cases[] = {
      {"nothing extra", {}, {}, base},
      {"extra args replace everything", "--foo --bar", {}, "--foo --bar"},
      {"extra args drop the proxy too", "--foo", "http://proxy:3128", "--foo"},
      {"extra args may be empty", "", "ftp://ignored", ""},
      {"http with port",
       {},
       "http://proxy.local:3128",
       base + " --proxy-server=http://proxy.local:3128"},
      {"http without port", {}, "http://proxy.local", base + " --proxy-server=http://proxy.local:"},
      {"http default port dropped",
       {},
       "http://proxy.local:80",
       base + " --proxy-server=http://proxy.local:"},
      {"http path ignored",
       {},
       "http://proxy.local:8080/some/path?q=1",
       base + " --proxy-server=http://proxy.local:8080"},
      {"http scheme and host case",
       {},
       "HTTP://Proxy.Local:8080",
       base + " --proxy-server=http://proxy.local:8080"},
      {"socks5 with port",
       {},
       "socks5://10.0.0.1:1080",
       base + " --proxy-server=socks5://10.0.0.1:1080"},
      {"socks5 keeps port 80", {}, "socks5://gate:80", base + " --proxy-server=socks5://gate:80"},
      {"socks5 without port", {}, "socks5://gate", base + " --proxy-server=socks5://gate:"},
      {"ipv6 host in brackets",
       {},
       "socks5://[::1]:1080",
       base + " --proxy-server=socks5://[::1]:1080"},
      {"ipv6 http default port",
       {},
       "http://[2001:db8::7]:80",
       base + " --proxy-server=http://[2001:db8::7]:"},
      {"https is refused", {}, "https://proxy:443", "Invalid proxy url", false},
      {"socks4 is refused", {}, "socks4://proxy:1080", "Invalid proxy url", false},
      {"not a url", {}, "proxy.local:3128x", "Invalid proxy url", false},
      {"no host", {}, "http:///path", "Invalid proxy url", false},
      {"empty", {}, "", "Invalid proxy url", false},
      {"port out of range", {}, "http://proxy:70000", "Invalid proxy url", false},
      {"injected switch", {}, "http://proxy:1 --no-sandbox", "Invalid proxy url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = browser_args(c.additional, c.proxy);
    // Stops at a wrong outcome and prints whichever side is held, before the text is compared.
    ASSERT_EQ(args.has_value(), c.ok) << (args ? *args : args.error().message);
    EXPECT_EQ(args ? *args : args.error().message, c.expected);
  }
}

TEST(BrowserArgsTest, ReadsTheWindowEntry) {
  WindowEntry entry;
  EXPECT_EQ(*browser_args(entry), kDefault);
  entry.proxy_url = "ftp://x";
  EXPECT_EQ(browser_args(entry).error().message, "Invalid proxy url");
  // The refused proxy is still in the entry, so success here shows that extra arguments keep it
  // from being looked at.
  entry.additional_browser_args = "--only";
  EXPECT_EQ(*browser_args(entry), "--only");
}

struct EngineCase {
  const char* name;
  std::string args;
  EngineOptions expected;
};

TEST(BrowserArgsTest, ExtractsWhatTheEngineApplies) {
  const std::string base(kDefault);
  const EngineCase cases[] = {
      {"default string", base, {{}, true}},
      {"http proxy", base + " --proxy-server=http://host:3128", {"http://host:3128", true}},
      {"empty port left out", base + " --proxy-server=http://host:", {"http://host", true}},
      {"socks5 ipv6", base + " --proxy-server=socks5://[::1]:1080", {"socks5://[::1]:1080", true}},
      {"extra args without autoplay", "--foo --bar", {{}, false}},
      {"empty", "", {{}, false}},
      {"extra whitespace", "  --autoplay-policy=no-user-gesture-required\t ", {{}, true}},
      {"other autoplay policy", "--autoplay-policy=user-gesture-required", {{}, false}},
      {"empty proxy switch", "--proxy-server=", {{}, false}},
      {"last proxy wins",
       "--proxy-server=http://a:1 --proxy-server=http://b:2",
       {"http://b:2", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_options(c.args), c.expected);
  }
}

// The colons inside an IPv6 address must not be mistaken for the one before the port. The true
// comes from the default string, kept because no extra arguments are given.
TEST(BrowserArgsTest, RoundTripsThroughTheEngineOptions) {
  auto args = browser_args(std::nullopt, "socks5://[fe80::1]:9050");
  ASSERT_TRUE(args);
  EXPECT_EQ(engine_options(*args), (EngineOptions{"socks5://[fe80::1]:9050", true}));
}

}  // namespace
}  // namespace zunelo::app
