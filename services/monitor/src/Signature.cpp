/*
 * Checks a detached Ed25519 signature with OpenSSL and returns false from the first step that
 * fails; the deleters release the file, key and context on every one of those early returns.
 */
#include "Signature.hpp"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "log/Log.hpp"

namespace monitor {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct FileClose {
    void operator()(FILE *file) const { std::fclose(file); }
};

} // namespace

bool signature_verify(const std::string &keyPath, std::string_view data, std::string_view signature) {
    std::unique_ptr<FILE, FileClose> file(std::fopen(keyPath.c_str(), "rb"));
    if (!file) {
        log_error("update key unreadable: %s", keyPath.c_str());
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        log_error("update key is not an Ed25519 public key: %s", keyPath.c_str());
        return false;
    }
    // Tested after the key, so an unusable key is logged even when the signature has the wrong
    // length too. The length refusal itself logs nothing.
    if (signature.size() != 64)
        return false;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // The digest type stays null because Ed25519 does its own hashing.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; zero and negative results are both refusals.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
}

} // namespace monitor
