// Ed25519 signatures of descriptions with keys made here by OpenSSL.
#include <gtest/gtest.h>

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Signature.hpp"
#include "TestRoot.hpp"
#include "log/testing/LogCapture.hpp"

using monitor::signature_verify;
using orvex::log::testing::LogCapture;

namespace {

// Owns one generated key pair and frees it at the end of its scope. It must not be copied, as both
// copies would free the same pointer.
struct Key {
    explicit Key(const char *type) : pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, type)) {}
    // OpenSSL reads the RSA size from a variable argument list as a size_t. The parameter type
    // makes sure that a plain 2048 arrives in that width.
    Key(const char *type, size_t bits) : pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, type, bits)) {}
    ~Key() { EVP_PKEY_free(pkey); }
    // Returns the path it was given, so that the call can stand directly in the argument of
    // signature_verify().
    std::string writePublic(const std::string &path) const {
        FILE *file = std::fopen(path.c_str(), "wb");
        PEM_write_PUBKEY(file, pkey);
        std::fclose(file);
        return path;
    }
    // Ed25519 does its own hashing, so no digest is named and the whole text goes through one
    // call. The 64 byte buffer is exactly one Ed25519 signature; an RSA key of 2048 bits would
    // need 256.
    std::string sign(const std::string &data) const {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char *>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        return std::string(reinterpret_cast<char *>(sig), len);
    }
    EVP_PKEY *pkey;
};

} // namespace

TEST(Signature, OnlyTheExactBytesSignedByTheKeyPass) {
    LogCapture log;
    const std::string dir = monitortest::freshFolder("signature");
    Key key("ED25519");
    Key other("ED25519");
    const std::string pem = key.writePublic(dir + "/key.pem");
    const std::string text = "{\"release\":\"2.0.0\"}";
    const std::string sig = key.sign(text);
    ASSERT_EQ(sig.size(), 64u);

    EXPECT_TRUE(signature_verify(pem, text, sig));
    std::string changed = text;
    // Flips the lowest bit of the first e in release, making it a d: same length, one bit of
    // difference.
    changed[3] ^= 1;
    EXPECT_FALSE(signature_verify(pem, changed, sig));
    EXPECT_FALSE(signature_verify(pem, text + " ", sig));
    // A valid signature of the same text, but by a key other than the one in the file.
    EXPECT_FALSE(signature_verify(pem, text, other.sign(text)));
    EXPECT_FALSE(signature_verify(pem, text, sig.substr(0, 63)));
    EXPECT_FALSE(signature_verify(pem, text, ""));
    EXPECT_EQ(log.count(3), 0u);

    // From here on the key file is at fault, not the signature: the wrong kind of key, then no
    // file at all. Both have to be refused with a message of their own.
    Key rsa("RSA", 2048);
    EXPECT_FALSE(signature_verify(rsa.writePublic(dir + "/rsa.pem"), text, sig));
    EXPECT_TRUE(log.contains("not an Ed25519 public key"));
    EXPECT_FALSE(signature_verify(dir + "/missing.pem", text, sig));
    EXPECT_TRUE(log.contains("update key unreadable"));
}
