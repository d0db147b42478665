/*
 * Tests the text protection and file hashing helpers. ProtectText output must be recognised by
 * IsProtectedText, must not contain the clear text and must differ between calls. UnprotectText
 * must give the text back only with the key file found under XDG_CONFIG_HOME, and must refuse
 * altered, plain or foreign input without touching its output. Sha256File must give a lowercase
 * hex digest, or an empty string for a missing file.
 */
#include "platform/crypto/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_env.h"

TEST(ProtectText, RoundTripIsNotClearAndKeyFileIsPrivate) {
  const std::string secret = "AIzaSy-test-key-\xC3\xA9";
  const std::string stored = ProtectText(secret);
  ASSERT_TRUE(IsProtectedText(stored));
  EXPECT_EQ(stored.find("AIzaSy"), std::string::npos);
  // A fresh nonce each time: two protections of one text differ.
  EXPECT_NE(ProtectText(secret), stored);
  std::string back;
  ASSERT_TRUE(UnprotectText(stored, &back));
  EXPECT_EQ(back, secret);
  struct stat st;
  // The key file's location follows XDG_CONFIG_HOME, so the test environment must set that
  // variable before ProtectText runs.
  const std::string key = std::string(getenv("XDG_CONFIG_HOME")) + "/Tallowbrine/secret.key";
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProtectText, AlteredForeignOrPlainTextsAreRefused) {
  const std::string stored = ProtectText("secret");
  std::string tampered = stored;
  // Swapping between 'A' and 'B' always changes the character, whatever it was.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';  // inside the nonce: every bit counts
  // Preset so that each refusal below can be shown to leave the output as it was.
  std::string out = "untouched";
  EXPECT_FALSE(UnprotectText(tampered, &out));
  EXPECT_FALSE(UnprotectText("plain-key", &out));
  EXPECT_FALSE(UnprotectText("v1:!!!!", &out));
  EXPECT_EQ(out, "untouched");
  // Another user's (or machine's) key cannot read it.
  const std::string other = testenv::MakeTempDir("cfg");
  // For this scope the lookup goes to a fresh empty folder, so the key that protected the text is
  // not the one found.
  testenv::ScopedEnv env("XDG_CONFIG_HOME", other.c_str());
  EXPECT_FALSE(UnprotectText(stored, &out));
}

TEST(Sha256File, KnownDigest) {
  const std::string p = testenv::MakeTempDir("sha") + "/abc";
  testenv::WriteFile(p, "abc");
  // The well-known SHA-256 digest of the three bytes abc.
  EXPECT_EQ(Sha256File(p), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256File(p + ".missing"), "");
}
