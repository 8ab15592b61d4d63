#pragma once

#include "base/Result.h"
#include "base/SecretBytes.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"
#include "storage/AtomicFileWriter.h"
#include "storage/FileError.h"
#include "storage/FilePath.h"

#include <QByteArray>

#include <functional>
#include <vector>

// Key files, for the window and the command line alike: reading a key from
// one, and the set of files that a generated pair is saved as. What to do
// with a set that is only partly written is the caller's to decide.

// No key text comes near this; a larger file is not a key file, and is not
// read whole into memory.
constexpr qint64 kMaximumKeyFileSize = 1024 * 1024;

// The key in a key file's bytes, read one character per byte: a DER key is
// binary, PEM and OpenSSH lines are ASCII, which this leaves as they are.
// The bytes are wiped, and so is the text made of them.
Result<RsaKeyValue, KeyTextError> keyFromFileBytes(QByteArray& bytes);

// Why a key file gave no key.
struct KeyFileError
{
    enum class Kind
    {
        Unreadable, // the file could not be read; `file` says why
        NotAKey, // read, but holds no key of the forms accepted
    };
    Kind kind = Kind::NotAKey;
    FileError file; // for Unreadable: TooLarge over kMaximumKeyFileSize,
                    // NotRegularFile for a folder, a device or a FIFO
};

// Reads the key in the file at `path`: a regular file only (opened without
// waiting on a FIFO), of kMaximumKeyFileSize bytes at the most.
Result<RsaKeyValue, KeyFileError> readKeyFile(const FilePath& path);

// One file of a generated pair's set.
struct KeyFile
{
    enum class Kind
    {
        PrivateKey, // PKCS#1 PEM, readable and writable by its owner only
        PublicKey, // SubjectPublicKeyInfo PEM, readable by all
        OpenSshPublicKey, // the public key as one OpenSSH line, readable by all
    };
    Kind kind;
    FilePath path;
    FilePermissions permissions;
};

// The files a pair is saved as, in the order they are written: in `folder`,
// named by `prefix` (the name's bytes, used as they are: an empty prefix gives
// names that begin with the underscore) followed by "_private_key.PEM",
// "_public_key.PEM" and, with `withOpenSsh`, "_pub_id_rsa.pub".
std::vector<KeyFile> keyFileSet(const FilePath& folder, const QByteArray& prefix, bool withOpenSsh);

// What a pair's files hold. The private key's text is wiped when this goes.
struct KeyFileTexts
{
    explicit KeyFileTexts(const RsaKeyValue& pair);
    const QByteArray& of(KeyFile::Kind kind) const;

    SecretBytes privatePem;
    QByteArray publicPem;
    QByteArray openSshLine;
};

// Why a set was not written whole.
struct KeyFileSetError
{
    enum class Step
    {
        Create, // the file's temporary could not be made, or its name is taken
        Write, // the bytes could not be written or put in place
    };
    std::size_t failed = 0; // the index in the set of the file not written
    Step step = Step::Create;
    FileError error;
    // The files before it, one a file in the set's order, which are in place:
    // the caller keeps them or removes them (removeOwnFile), as its own rules say.
    std::vector<FileIdentity> written;
};

// Writes the set's files one after another, each whole or not at all, and
// stops at the first that fails. Special files (a device, a FIFO, a socket)
// at a name are never written into. With Existing::Keep no file at a name is
// replaced, even one that appears while its key is being written, so that of
// two writers of one set the first to take a name keeps it. The watcher, if
// any, is told of each temporary (see AtomicFileWriter::watchTemporary).
Result<std::vector<FileIdentity>, KeyFileSetError> writeKeyFiles(const std::vector<KeyFile>& set,
    const KeyFileTexts& texts, WriteOptions::Existing existing,
    const std::function<void(const TemporaryFile&)>& watcher = {});
