#include "crypto/SecureWipe.h"

#include <openssl/crypto.h>

// capacity() is zero for memory that Qt did not allocate (literals, raw data)
// and otherwise the size of the whole buffer that the data lies in. Writing
// through constData() leaves the buffer shared, so every copy sees the wipe;
// data() would detach first.

void wipe(QByteArray& bytes)
{
    if (bytes.capacity() > 0) {
        OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.capacity()));
    }
    bytes.clear();
}

void wipe(QString& text)
{
    if (text.capacity() > 0) {
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), sizeof(QChar) * static_cast<size_t>(text.capacity()));
    }
    text.clear();
}

void wipe(std::u32string& text)
{
    // capacity() leaves out the room for the terminating null, which is there all the same.
    OPENSSL_cleanse(text.data(), sizeof(char32_t) * (text.capacity() + 1));
    text.clear();
}
