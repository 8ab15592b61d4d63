// Preloaded (LD_PRELOAD) into sealwise-cli by tst_cli: OpenSSL's secure random
// source and its key generation fail, as on a system that cannot give random
// bytes, so that every command's answer to that failure can be seen through
// the built program. The program calls these through the dynamic linker, which
// takes a preloaded definition first.

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

extern "C" {

// The system's generator, which the envelope's IV comes from.
ssize_t getrandom(void*, size_t, unsigned int)
{
    errno = EIO;
    return -1;
}

int RAND_bytes(unsigned char*, int)
{
    return 0;
}

int RAND_priv_bytes(unsigned char*, int)
{
    return 0;
}

int EVP_PKEY_generate(void*, void**)
{
    return 0;
}

int EVP_PKEY_keygen(void*, void**)
{
    return 0;
}

// OpenSSL draws the random bytes of PKCS#1 padding inside its own encryption,
// from its internal generator, past any preloaded RAND_bytes: the encryption
// itself fails, as it does when that generator cannot be seeded.
int EVP_PKEY_encrypt(void*, unsigned char*, unsigned long*, const unsigned char*, unsigned long)
{
    return 0;
}

} // extern "C"
