#pragma once

#include "base/SecureWipe.h"

#include <QByteArray>

#include <utility>

// The one buffer for secret bytes (a key, a password, a decrypted text), in
// every layer: wiped when it goes, or when another secret is moved into it.
// Moved, never copied, so that exactly one owner wipes it.
class SecretBytes
{
public:
    SecretBytes() = default;
    // size zero bytes, to be filled in place.
    explicit SecretBytes(int size)
        : m_bytes(size, '\0')
    { }
    // Owns its buffer alone: a buffer that the caller still shares is copied,
    // so that wiping this one leaves the caller's bytes to the caller.
    explicit SecretBytes(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        m_bytes.detach();
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept
        : m_bytes(std::move(other.m_bytes))
    { }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_bytes = std::move(other.m_bytes);
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    QByteArray& bytes() { return m_bytes; }
    const QByteArray& bytes() const { return m_bytes; }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_bytes.data()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(m_bytes.constData()); }
    int size() const { return m_bytes.size(); }

    // As every wipe (base/SecureWipe.h): a copy taken of bytes() is wiped too.
    void wipe() { ::wipe(m_bytes); }

private:
    QByteArray m_bytes;
};
