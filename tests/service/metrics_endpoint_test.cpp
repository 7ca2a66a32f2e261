// METRICS_LISTEN: which texts reach the HTTP server, and the warning of one
// that does not.
#include <gtest/gtest.h>

#include "service/metrics_endpoint.h"

namespace {

TEST(MetricsListen, OnlyOneNumericAddressWithAPortIsTaken) {
  // Only one literal address with a port reaches the HTTP library: option
  // syntaxes of HTTP libraries (lists, "s" for TLS, "r" for redirects) and
  // names are refused.
  const struct {
    const char* text;
    std::optional<std::string> value;
  } listen[] = {{"", ""},
                {" 127.0.0.1:9464 ", "127.0.0.1:9464"},
                {"0.0.0.0:1", "0.0.0.0:1"},
                {"[::1]:9464", "[::1]:9464"},
                {"[::]:9464", "[::]:9464"},
                {"127.0.0.1:65536", std::nullopt},
                {"127.0.0.1:0", std::nullopt},
                {"127.0.0.256:9464", std::nullopt},
                {"127.0.0:9464", std::nullopt},
                {"127.0.0. 1:9464", std::nullopt},
                {"127.0.0.1: 9464", std::nullopt},
                {"9464", std::nullopt},
                {":9464", std::nullopt},
                {"localhost:9464", std::nullopt},
                {"127.0.0.1:9464s", std::nullopt},
                {"127.0.0.1:9464,127.0.0.1:9465", std::nullopt},
                {"[::1]:", std::nullopt},
                {"[]:9464", std::nullopt},
                {"::1:9464", std::nullopt}};
  for (const auto& c : listen) EXPECT_EQ(ParseMetricsListen(c.text), c.value) << c.text;

  const auto read = [](const char* value) {
    return ReadMetricsListen([value](const std::string& key) {
      return key == "METRICS_LISTEN" ? std::string(value) : std::string();
    });
  };
  EXPECT_EQ(read(" [::1]:9465").address, "[::1]:9465");
  EXPECT_EQ(read(" [::1]:9465").warning, "");
  EXPECT_EQ(read("").address, "");
  EXPECT_EQ(read("").warning, "");
  EXPECT_EQ(read("host:1").address, "");
  EXPECT_EQ(read("host:1").warning,
            "setup.ini [SERVICE] METRICS_LISTEN=host:1 is not ADDRESS:PORT with a numeric "
            "address; no metrics are served");
}

}  // namespace
