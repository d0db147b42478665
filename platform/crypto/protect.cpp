/*
 * Encrypts short secrets with AES-256-GCM under a 32-byte per-user key file, decrypts them again,
 * reports why that key file cannot be used, and hashes files with SHA-256. Every entry point that
 * needs libcrypto first asks Crypto() for the function table and fails (empty string or false)
 * when it is null. ProtectText loads or creates the key through LoadKey. UnprotectText only loads
 * the key, so decrypting never creates one. The text form is the prefix followed by base64 of
 * nonce, ciphertext and tag.
 */
#include "platform/crypto/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <vector>

#include "base/fd_io.h"
#include "base/shared_library.h"
#include "platform/desktop/folders.h"

namespace {

// libcrypto is opened at the first call that needs it, not linked: it is the
// biggest library the program would load at every start, for calls made
// later, if at all. Its headers give the types only.
#define TB_CRYPTO_FUNCTIONS(X)                                                                                 \
  X(EVP_CIPHER_CTX_ctrl) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) X(EVP_DecodeBlock) X(EVP_DecryptFinal_ex) \
  X(EVP_DecryptInit_ex) X(EVP_DecryptUpdate) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate)     \
  X(EVP_EncodeBlock) X(EVP_EncryptFinal_ex) X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate) X(EVP_MD_CTX_free)       \
  X(EVP_MD_CTX_new) X(EVP_aes_256_gcm) X(EVP_sha256) X(RAND_bytes)

// One function-pointer slot for each name in TB_CRYPTO_FUNCTIONS, made by TB_LIBRARY_SLOT; calls
// go through these slots, never through linked symbols.
struct CryptoFunctions {
  TB_CRYPTO_FUNCTIONS(TB_LIBRARY_SLOT)
};

TB_DEFINE_LIBRARY_TABLE(Crypto, CryptoFunctions, TB_CRYPTO_FUNCTIONS, TB_SONAME_CRYPTO, "INIT")

constexpr std::size_t kKeySize = 32;
// The stored blob is nonce (12) | ciphertext | tag (16), and GCM ciphertext is as long as the
// plain text. For 5 plain bytes the blob is 33 bytes, its base64 is 4*((33+2)/3) = 44 characters,
// and the result is 47 characters with the prefix.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Stripped with sizeof(kPrefix) - 1 = 3, so the terminating NUL is not counted.
constexpr char kPrefix[] = "v1:";

// Serialises key loading and creation within this process, so a second caller reads the file the
// first one wrote instead of meeting O_EXCL and failing.
std::mutex g_key_mutex;

// Empty when there is no configuration folder; callers then fail.
std::string KeyPath() {
  const std::string base = desktop::RoamingDataFolder();
  if (base.empty()) return {};
  return base + "/Tallowbrine/secret.key";
}

// Loops over short reads. It is false on a read error, or on end of file (r == 0) before all n
// bytes arrived.
bool ReadExact(int fd, unsigned char* buf, std::size_t n) {
  std::size_t off = 0;
  while (off < n) {
    const ssize_t r = read(fd, buf + off, n - off);
    if (r <= 0) return false;
    off += static_cast<std::size_t>(r);
  }
  return true;
}

// The per-user key; created on first use when `create` is set. The file must
// be ours and unreadable by others, or it is not trusted.
bool LoadKey(bool create, std::array<unsigned char, kKeySize>* key) {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  const std::string path = KeyPath();
  if (path.empty()) return false;
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link is neither read nor replaced by a
  // new key.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st;
    // All of these must hold: a regular file, owned by the real user, with no group or other
    // permission bits, and exactly 32 bytes long. A 33-byte file is refused, not truncated.
    const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
                         (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize);
    const bool ok = trusted && ReadExact(fd, key->data(), kKeySize);
    close(fd);
    return ok;
  }
  if (!create) return false;
  const CryptoFunctions* c = Crypto();
  if (!c) return false;
  // The result is not checked: if the folder could not be made, the open below fails and the call
  // returns false.
  desktop::MakeDirs(path.substr(0, path.find_last_of('/')), 0700);
  if (c->RAND_bytes(key->data(), static_cast<int>(kKeySize)) != 1) return false;
  // O_EXCL never overwrites a key that appeared since the open above; that case returns false.
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The key must be fully written and synced before it counts as made.
  const bool ok = WriteAllToFd(fd, reinterpret_cast<const char*>(key->data()), kKeySize) && fsync(fd) == 0;
  close(fd);
  // A partly written file is removed so later loads do not keep failing its size check.
  if (!ok) unlink(path.c_str());
  return ok;
}

std::string Base64(const CryptoFunctions* c, const std::vector<unsigned char>& data) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes. The resize drops that NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = c->EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool Unbase64(const CryptoFunctions* c, const std::string& text, std::vector<unsigned char>* out) {
  // Empty text or a length that is not a multiple of four is refused before decoding.
  if (text.empty() || text.size() % 4 != 0) return false;
  out->assign(3 * text.size() / 4 + 1, 0);
  const int n = c->EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  std::size_t len = static_cast<std::size_t>(n);
  // DecodeBlock counts the padding as zero bytes.
  if (text.size() >= 1 && text[text.size() - 1] == '=') --len;
  // Eight characters ending in "==" decode as 6 counted bytes, trimmed here to 4.
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out->resize(len);
  return true;
}

}  // namespace

// Repeats LoadKey's checks in order and names the first that fails. lstat reports a symbolic link
// instead of following it. The final access check catches a file that passes the mode checks yet
// cannot be read.
std::string SecretKeyProblem() {
  const std::string path = KeyPath();
  if (path.empty()) return "no configuration folder";
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != getuid()) return "owned by another user";
  if ((st.st_mode & 077) != 0) return "readable or writable by others";
  if (st.st_size != static_cast<off_t>(kKeySize)) return "of the wrong size";
  if (access(path.c_str(), R_OK) != 0) return "unreadable";
  return {};
}

// A starts-with test on the prefix only; the rest of the text is not checked.
bool IsProtectedText(const std::string& text) { return text.rfind(kPrefix, 0) == 0; }

std::string ProtectText(const std::string& plain) {
  const CryptoFunctions* c = Crypto();
  if (!c) return {};
  std::array<unsigned char, kKeySize> key{};
  if (!LoadKey(true, &key)) return {};
  // The nonce is drawn into the blob's first 12 bytes and used from there, so it travels with the
  // ciphertext.
  std::vector<unsigned char> blob(kNonceSize + plain.size() + kTagSize);
  if (c->RAND_bytes(blob.data(), static_cast<int>(kNonceSize)) != 1) return {};
  EVP_CIPHER_CTX* ctx = c->EVP_CIPHER_CTX_new();
  if (!ctx) return {};
  int len = 0;
  bool ok = c->EVP_EncryptInit_ex(ctx, c->EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
            c->EVP_EncryptUpdate(ctx, blob.data() + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            c->EVP_EncryptFinal_ex(ctx, blob.data() + kNonceSize + len, &len) == 1 &&
            c->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                blob.data() + kNonceSize + plain.size()) == 1;
  c->EVP_CIPHER_CTX_free(ctx);
  // A success always carries the prefix, so the empty string on failure cannot be confused with
  // it.
  return ok ? std::string(kPrefix) + Base64(c, blob) : std::string();
}

bool UnprotectText(const std::string& protected_text, std::string* plain) {
  if (!IsProtectedText(protected_text)) return false;
  const CryptoFunctions* c = Crypto();
  if (!c) return false;
  std::vector<unsigned char> blob;
  // A blob under 28 bytes cannot hold a nonce and a tag.
  if (!Unbase64(c, protected_text.substr(sizeof(kPrefix) - 1), &blob) || blob.size() < kNonceSize + kTagSize) return false;
  std::array<unsigned char, kKeySize> key{};
  if (!LoadKey(false, &key)) return false;
  const std::size_t textLen = blob.size() - kNonceSize - kTagSize;
  std::string out(textLen, '\0');
  EVP_CIPHER_CTX* ctx = c->EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int len = 0;
  bool ok = c->EVP_DecryptInit_ex(ctx, c->EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
            c->EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, blob.data() + kNonceSize,
                              static_cast<int>(textLen)) == 1 &&
            c->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                blob.data() + kNonceSize + textLen) == 1 &&
            c->EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
  c->EVP_CIPHER_CTX_free(ctx);
  if (!ok) return false;
  *plain = std::move(out);
  return true;
}

std::string Sha256File(const std::string& path) {
  const CryptoFunctions* c = Crypto();
  if (!c) return {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  EVP_MD_CTX* ctx = c->EVP_MD_CTX_new();
  // A null context leaves ok false, so the loop is skipped and DigestFinal_ex is never called on
  // it.
  bool ok = ctx && c->EVP_DigestInit_ex(ctx, c->EVP_sha256(), nullptr) == 1;
  unsigned char buf[65536];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A read error fails the hash; end of file (0) ends the loop normally, so an empty file hashes
    // as empty input.
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = c->EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(n)) == 1;
  }
  close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  ok = ok && c->EVP_DigestFinal_ex(ctx, digest, &dlen) == 1;
  c->EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Two lower-case hex digits per byte, high nibble first: byte 0xa7 becomes "a7", and a 32-byte
  // digest gives 64 characters.
  for (unsigned int i = 0; i < dlen; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}
