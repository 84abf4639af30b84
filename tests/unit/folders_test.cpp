/*
 * Checks where the platform folder lookups point: the fixture's XDG data and state folders and
 * TMPDIR when they are usable, otherwise HOME's .local/share and .local/state, and /tmp for
 * temporary files. Each test changes the environment with setenv and unsetenv before calling the
 * lookups, so results are read from the environment at call time.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace bm::platform {
namespace {

class Folders : public ::testing::Test {
 protected:
  testing::TempFolders env;
};

TEST_F(Folders, TheXdgVariablesWin) {
  EXPECT_EQ(roaming_data_dir(), env.data_home());
  EXPECT_EQ(app_data_dir(), env.data_home() / "com.billowmere.app");
  EXPECT_EQ(local_data_dir(), env.state_home());
  EXPECT_EQ(temp_dir(), env.tmp());
}

TEST_F(Folders, HomeServesWhenAVariableIsUnsetEmptyRelativeOrNotUtf8) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir", "/bad/\xff"}) {
    if (value) {
      setenv("XDG_DATA_HOME", value, 1);
      setenv("XDG_STATE_HOME", value, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
      unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(roaming_data_dir(), env.home() / ".local/share") << (value ? value : "unset");
    EXPECT_EQ(local_data_dir(), env.home() / ".local/state") << (value ? value : "unset");
  }
}

// A HOME that is not valid UTF-8 is as unusable as none. The roaming lookups then fail with
// "unknown path", while local_data_dir answers an empty optional.
TEST_F(Folders, NeitherUsableIsUnknown) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", "/home/\xc3", 1);
  EXPECT_EQ(roaming_data_dir().error(), "unknown path");
  EXPECT_EQ(app_data_dir().error(), "unknown path");
  EXPECT_EQ(local_data_dir(), std::nullopt);
  unsetenv("HOME");
  EXPECT_EQ(roaming_data_dir().error(), "unknown path");
  EXPECT_EQ(local_data_dir(), std::nullopt);
}

TEST_F(Folders, TemporaryFolderDefaultsToTmp) {
  unsetenv("TMPDIR");
  EXPECT_EQ(temp_dir(), "/tmp");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(temp_dir(), "/tmp");
}

}  // namespace
}  // namespace bm::platform
