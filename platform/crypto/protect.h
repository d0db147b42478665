// Per-user protection of stored secrets, and file digests.
#pragma once

#include <string>

// "v1:" + base64(nonce | ciphertext | tag) under AES-256-GCM with the per-user
// key file "<config>/Tallowbrine/secret.key" (created 0600 when missing).
// Empty on failure.
std::string ProtectText(const std::string& plain);
// The plain text; false when the text is not protected by us, the key is
// missing or the text was altered.
bool UnprotectText(const std::string& protected_text, std::string* plain);
// Why the key file cannot be used ("missing", "a symbolic link", ...); empty
// when it is there and trusted.
std::string SecretKeyProblem();
// True when the text looks like ProtectText output.
bool IsProtectedText(const std::string& text);

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string Sha256File(const std::string& path);
