#include "update/update_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform_tags.hpp"

namespace zorvik {
namespace {

TEST(OSArch, NamesTheCompilersTarget) {
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(OSArch(), "linux_amd64");
#elif defined(__APPLE__) && defined(__x86_64__)
    EXPECT_EQ(OSArch(), "darwin_amd64");
#else
    GTEST_SKIP() << "no expectation for this target";
#endif
}

bool eligible(std::vector<std::string> ifos) {
    UpdateStep step;
    step.IfOS = std::move(ifos);
    return step.IsEligible();
}

TEST(UpdateStep, IsEligibleWhenATagOfThisBuildMatches) {
    const std::vector<std::string>& tags = platformTags.at(OSArch());
    EXPECT_TRUE(eligible({}));
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(eligible({tag}));
        EXPECT_TRUE(eligible({"windows", "nowhere", tag}));
    }
    // Other platforms' tags, platform keys and other cases or lengths match nothing.
    std::vector<std::string> others;
    for (const auto& [key, keyTags] : platformTags) {
        others.push_back(key);
        for (const std::string& tag : keyTags)
            if (std::ranges::find(tags, tag) == tags.end()) others.push_back(tag);
    }
    for (const std::string& tag : tags) {
        std::string upper = tag;
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        others.insert(others.end(), {upper, tag + " ", tag.substr(0, tag.size() - 1), ""});
    }
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(eligible({other}));
    }
    EXPECT_FALSE(eligible(others));
}

TEST(UpdateStep, IsInstallNeedsSourceAndDestination) {
    struct Case {
        const char* src;
        const char* dst;
        bool want;
    };
    for (const Case c : {Case{"https://h/p", "%INSTALLDIR%/p", true}, Case{" ", " ", true},
                         Case{"https://h/p", "", false}, Case{"", "p", false}, Case{"", "", false}}) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        UpdateStep step;
        step.Src = c.src;
        step.Dst = c.dst;
        EXPECT_EQ(step.IsInstall(), c.want);
    }
}

}  // namespace
}  // namespace zorvik
