// The metrics' exposition text: the poller group's series appear only once
// the group sets them, so an instance outside a group shows none.
#include <gtest/gtest.h>

#include "support/metrics.h"

namespace {

TEST(Metrics, GroupSeriesAppearOnlyOnceSet) {
  ServiceMetrics m;
  EXPECT_EQ(MetricsExposition(m).find("tresk_group_"), std::string::npos);
  m.groupMember = 1;
  m.groupOwnedElements = 0;
  m.groupLiveMembers = 3;
  const std::string text = MetricsExposition(m);
  EXPECT_NE(text.find("# TYPE tresk_group_member gauge\ntresk_group_member 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("tresk_group_owned_elements 0\n"), std::string::npos);
  EXPECT_NE(text.find("tresk_group_live_members 3\n"), std::string::npos);
}

TEST(Metrics, BuildInfoCarriesTheVersionAsALabel) {
  const std::string text = MetricsExposition(ServiceMetrics{});
  EXPECT_NE(text.find("\ntresk_build_info{version=\"" TRESK_PROJECT_VERSION "\"} 1\n"),
            std::string::npos)
      << text;
}

}  // namespace
