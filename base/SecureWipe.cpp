#include "base/SecureWipe.h"

#include <cstring>

void wipeMemory(void* data, std::size_t size)
{
    if (size > 0) {
        explicit_bzero(data, size);
    }
}

// capacity() is zero for memory that Qt did not allocate (literals, raw data)
// and otherwise the size of the whole buffer that the data lies in. Writing
// through constData() leaves the buffer shared, so every copy sees the wipe;
// data() would detach first.

void wipe(QByteArray& bytes)
{
    if (bytes.capacity() > 0) {
        wipeMemory(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.capacity()));
    }
    bytes.clear();
}

void wipe(QString& text)
{
    if (text.capacity() > 0) {
        wipeMemory(const_cast<QChar*>(text.constData()), sizeof(QChar) * static_cast<std::size_t>(text.capacity()));
    }
    text.clear();
}

void wipe(std::u32string& text)
{
    // capacity() leaves out the room for the terminating null, which is there all the same.
    wipeMemory(text.data(), sizeof(char32_t) * (text.capacity() + 1));
    text.clear();
}
