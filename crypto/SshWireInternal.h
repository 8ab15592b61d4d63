#pragma once

// Internal to crypto/: reading the SSH wire encoding (RFC 4251 section 5) that
// OpenSSH's public key blob and its private key file are made of.

#include "crypto/OpenSslInternal.h"

#include <QByteArray>

#include <cstddef>
#include <optional>

class SshWireReader
{
public:
    // A view of the bytes, which must outlive the reader.
    SshWireReader(const unsigned char* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    { }
    explicit SshWireReader(const SecretBytes& bytes)
        : SshWireReader(bytes.data(), static_cast<std::size_t>(bytes.size()))
    { }

    struct Field
    {
        const unsigned char* data;
        std::size_t size;
    };

    std::optional<quint32> uint32()
    {
        if (m_size - m_offset < 4) {
            return std::nullopt;
        }
        const unsigned char* p = m_data + m_offset;
        m_offset += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }

    // A string's bytes where they lie: a 4-byte big-endian length, then the bytes.
    std::optional<Field> field()
    {
        const std::optional<quint32> length = uint32();
        if (!length || m_size - m_offset < *length) {
            return std::nullopt;
        }
        const Field result {m_data + m_offset, *length};
        m_offset += *length;
        return result;
    }

    // A string that holds nothing secret (a type name, a cipher's name).
    std::optional<QByteArray> string()
    {
        const std::optional<Field> bytes = field();
        if (!bytes) {
            return std::nullopt;
        }
        return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<int>(bytes->size));
    }

    // A positive mpint; negative numbers and zero are no RSA parameter. A
    // secret one is made in OpenSSL's secure memory, which is wiped when freed.
    SecretBignumPtr positiveMpint(bool secret = false)
    {
        const std::optional<Field> bytes = field();
        if (!bytes || bytes->size == 0 || (bytes->data[0] & 0x80) != 0) {
            return nullptr;
        }
        SecretBignumPtr number(secret ? BN_secure_new() : BN_new());
        if (!number || !BN_bin2bn(bytes->data, static_cast<int>(bytes->size), number.get())
            || BN_is_zero(number.get())) {
            return nullptr;
        }
        return number;
    }

    std::size_t remaining() const { return m_size - m_offset; }
    const unsigned char* position() const { return m_data + m_offset; }
    bool atEnd() const { return m_offset == m_size; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};
