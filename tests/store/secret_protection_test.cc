#include "store/secret_protection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/file_mode.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

using testing::mode_of;

TEST(SecretProtection, KeyFileIsPrivateAndOutsideTheDataDirectory) {
  testing::TestEnvironment env;
  const auto path = secret_key_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, env.config_home() / "corvanite" / "secret.key");
  EXPECT_FALSE(std::filesystem::exists(*path)) << "made on first use only";

  const auto sealed = seal_secret("lin_api_123");
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_TRUE(sealed->starts_with("protected:v1:"));
  EXPECT_EQ(sealed->find("lin_api_123"), std::string::npos);
  EXPECT_EQ(mode_of(*path), 0600u);
  EXPECT_EQ(mode_of(path->parent_path()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(*path), 32u);
  EXPECT_EQ(*unseal_secret(*sealed), "lin_api_123");
  EXPECT_NE(*seal_secret("lin_api_123"), *sealed) << "a fresh nonce every time";
}

TEST(SecretProtection, DefaultFolderAndLooseFolderTightened) {
  testing::TestEnvironment env;
  env.set("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(*secret_key_path(), env.home() / ".config" / "corvanite" / "secret.key");
  std::filesystem::create_directories(env.home() / ".config" / "corvanite");
  ::chmod((env.home() / ".config" / "corvanite").c_str(), 0755);
  ASSERT_TRUE(seal_secret("x"));
  EXPECT_EQ(mode_of(env.home() / ".config" / "corvanite"), 0700u);
}

TEST(SecretProtection, PlainAndEmptyValuesReadBackAsStored) {
  testing::TestEnvironment env;
  EXPECT_EQ(*unseal_secret("sk-ant-plain"), "sk-ant-plain");
  EXPECT_EQ(*unseal_secret(""), "");
  EXPECT_EQ(*seal_secret(""), "");
  EXPECT_FALSE(std::filesystem::exists(*secret_key_path())) << "nothing sealed, no key made";
}

TEST(SecretProtection, SealedValuesThatCannotBeOpenedAreErrors) {
  testing::TestEnvironment env;
  const std::string sealed = *seal_secret("tok_SECRET");
  std::string flipped = sealed;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  const std::vector<std::string> damaged = {flipped, "protected:v1:", "protected:v1:zz", sealed.substr(0, 40)};
  for (const std::string& value : damaged) {
    const auto result = unseal_secret(value);
    ASSERT_FALSE(result) << value;
    EXPECT_EQ(result.error().kind(), Error::Kind::Database);
    EXPECT_EQ(result.error().message().find("SECRET"), std::string::npos);
  }
  // Another user's key (or a lost one) cannot open the value, and never yields the stored text.
  std::filesystem::remove(*secret_key_path());
  EXPECT_FALSE(unseal_secret(sealed));
  ASSERT_TRUE(seal_secret("other"));
  const auto with_new_key = unseal_secret(sealed);
  ASSERT_FALSE(with_new_key);
  EXPECT_TRUE(with_new_key.error().message().starts_with("database error: a protected value cannot be decrypted"));
}

TEST(SecretProtection, DamagedKeyFileIsRefusedNotReplaced) {
  testing::TestEnvironment env;
  testing::write_file(*secret_key_path(), "short");
  const auto sealed = seal_secret("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().kind(), Error::Kind::Io);
  EXPECT_EQ(testing::read_file(*secret_key_path()), "short");
}

TEST(SecretProtection, ConcurrentFirstUsesShareOneKey) {
  testing::TestEnvironment env;
  constexpr int kThreads = 8;
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { sealed[i] = seal_secret("value " + std::to_string(i)).value_or(""); });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(unseal_secret(sealed[i]).value_or("?"), "value " + std::to_string(i));
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(secret_key_path()->parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "no temporary key file left behind";
}

}  // namespace
}  // namespace corvanite
