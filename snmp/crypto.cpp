// libgcrypt behind the small crypto interface: library start-up once per
// process, digests, HMAC, and DES/triple-DES CBC and AES CFB.
#include "snmp/crypto.h"

#include <gcrypt.h>

#include <mutex>

namespace crypto {
namespace {

// libgcrypt must be initialised once before any other call; the secure-memory
// pool is not used because the keys live in ordinary strings anyway.
bool Ready() {
  static std::once_flag once;
  static bool ok = false;
  // call_once makes concurrent first callers wait until start-up has ended, so ok is written once
  // and only read afterwards. A failed start-up is remembered too: every later call returns false
  // without another try.
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      // This call also starts the library, so it must precede the two controls below. It returns
      // null when the library loaded is older than the header compiled against, and ok then stays
      // false.
      if (!gcry_check_version(GCRYPT_VERSION)) return;
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    ok = true;
  });
  return ok;
}

// SHA1 shares the return after the switch, so a value outside the enum also maps to SHA-1.
int MdId(DigestAlgo algo) {
  switch (algo) {
    case DigestAlgo::MD5:
      return GCRY_MD_MD5;
    case DigestAlgo::SHA224:
      return GCRY_MD_SHA224;
    case DigestAlgo::SHA256:
      return GCRY_MD_SHA256;
    case DigestAlgo::SHA384:
      return GCRY_MD_SHA384;
    case DigestAlgo::SHA512:
      return GCRY_MD_SHA512;
    case DigestAlgo::SHA1:
      break;
  }
  return GCRY_MD_SHA1;
}

// What libgcrypt needs to open a cipher, plus the exact key and IV lengths in octets that Crypt
// insists on.
struct CipherShape {
  int algo;
  int mode;
  size_t key_len;
  size_t iv_len;
  bool whole_blocks;
};

CipherShape ShapeOf(CipherAlgo algo) {
  switch (algo) {
    case CipherAlgo::DES_CBC:
      return {GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, 8, 8, true};
    case CipherAlgo::TDES_EDE_CBC:
      return {GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, 24, 8, true};
    case CipherAlgo::AES192_CFB:
      return {GCRY_CIPHER_AES192, GCRY_CIPHER_MODE_CFB, 24, 16, false};
    case CipherAlgo::AES256_CFB:
      return {GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CFB, 32, 16, false};
    case CipherAlgo::AES128_CFB:
      break;
  }
  return {GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CFB, 16, 16, false};
}

// Both directions share this path. out is emptied before the input is read, so key, iv and in must
// not view out's own storage.
bool Crypt(bool encrypt, CipherAlgo algo, std::string_view key, std::string_view iv,
           std::string_view in, std::string& out) {
  out.clear();
  const CipherShape shape = ShapeOf(algo);
  // Lengths must match exactly, with no cutting or filling: for AES-128 a 20-octet digest is
  // refused until the caller shortens it to 16.
  if (!Ready() || key.size() != shape.key_len || iv.size() != shape.iv_len) return false;
  // No padding is added here: 20 octets leave a remainder of 4 and fail, while 16 or 0 pass.
  if (shape.whole_blocks && in.size() % 8 != 0) return false;
  gcry_cipher_hd_t hd = nullptr;
  if (gcry_cipher_open(&hd, shape.algo, shape.mode, 0) != 0) return false;
  // Keys come from a digest; a peer accepts a weak DES key as any other, so must we.
  gcry_cipher_ctl(hd, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
  gcry_error_t err = gcry_cipher_setkey(hd, key.data(), key.size());
  // The library may still report a weak key although the control above made it load the key, so
  // that code counts as success.
  bool ok = err == 0 || gcry_err_code(err) == GPG_ERR_WEAK_KEY;
  ok = ok && gcry_cipher_setiv(hd, iv.data(), iv.size()) == 0;
  if (ok) {
    out.resize(in.size());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    if (in.empty()) {
      // nothing to transform
    } else if (encrypt) {
      ok = gcry_cipher_encrypt(hd, dst, out.size(), in.data(), in.size()) == 0;
    } else {
      ok = gcry_cipher_decrypt(hd, dst, out.size(), in.data(), in.size()) == 0;
    }
  }
  gcry_cipher_close(hd);
  // A transform that failed midway may have left octets in out; the caller gets none of them.
  if (!ok) out.clear();
  return ok;
}

}  // namespace

size_t DigestLength(DigestAlgo algo) { return gcry_md_get_algo_dlen(MdId(algo)); }

DigestStream::DigestStream(DigestAlgo algo) {
  gcry_md_hd_t hd = nullptr;
  // A constructor has no result to return, so a failure leaves handle_ null and Write and Final
  // report it.
  if (Ready() && gcry_md_open(&hd, MdId(algo), 0) == 0) handle_ = hd;
}

DigestStream::~DigestStream() {
  if (handle_) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

bool DigestStream::Write(const void* data, size_t length) {
  if (!handle_) return false;
  gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, length);
  return true;
}

bool DigestStream::Final(std::string& out) {
  out.clear();
  if (!handle_) return false;
  auto hd = static_cast<gcry_md_hd_t>(handle_);
  const int algo = gcry_md_get_algo(hd);
  // Reading finalises the digest, so every Write must come before it. The octets belong to the
  // handle and are copied out below.
  const unsigned char* digest = gcry_md_read(hd, algo);
  if (!digest) return false;
  out.assign(reinterpret_cast<const char*>(digest), gcry_md_get_algo_dlen(algo));
  return true;
}

bool Digest(DigestAlgo algo, std::string_view data, std::string& out) {
  DigestStream stream(algo);
  return stream.Write(data.data(), data.size()) && stream.Final(out);
}

bool Hmac(DigestAlgo algo, std::string_view key, std::string_view data, std::string& out) {
  out.clear();
  if (!Ready()) return false;
  gcry_md_hd_t hd = nullptr;
  if (gcry_md_open(&hd, MdId(algo), GCRY_MD_FLAG_HMAC) != 0) return false;
  // The key has to be set before any data is written, since HMAC hashes the key block first.
  bool ok = gcry_md_setkey(hd, key.data(), key.size()) == 0;
  if (ok) {
    gcry_md_write(hd, data.data(), data.size());
    const unsigned char* mac = gcry_md_read(hd, MdId(algo));
    ok = mac != nullptr;
    if (ok) out.assign(reinterpret_cast<const char*>(mac), DigestLength(algo));
  }
  gcry_md_close(hd);
  return ok;
}

bool Encrypt(CipherAlgo algo, std::string_view key, std::string_view iv, std::string_view plain,
             std::string& out) {
  return Crypt(true, algo, key, iv, plain, out);
}

// True means only that the cipher ran: a wrong key of the right length also gives true, with
// meaningless octets in out.
bool Decrypt(CipherAlgo algo, std::string_view key, std::string_view iv, std::string_view cipher,
             std::string& out) {
  return Crypt(false, algo, key, iv, cipher, out);
}

}  // namespace crypto
